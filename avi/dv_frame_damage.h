// The damage a DV frame (SD, 25 Mbit/s) carries in its own bytes: the marks a deck writes where
// it could not read the tape, and blocks that are not where the frame's structure puts them.
// Platform-independent, so it also builds natively for the fuzzer.
//
// - Video blocks: byte 3's top nibble is the error status (STA). 0 is a sound block; 2, 4, 6,
//   A, C and E mean the deck concealed an error (copied the area from another frame or
//   otherwise); F, the other odd values and the unassigned 8 mean an error left as it was.
// - Audio blocks: a sample of the format's error code (0x8000 at 16 bits, 0x800 at 12 bits),
//   or no pack where every recorder writes one: the source, source control, recording date and
//   recording time packs stand in audio blocks 3-6 of the even DIF sequences and 0-3 of the odd
//   ones, and a deck that lost the sound leaves those slots 0xFF.
// - Any block whose 3-byte ID does not name the section, DIF sequence and block number of its
//   place (the deck lost sync), among them blocks of zeros or of 0xFF bytes.
// - A frame that is not DV at all: its first block is not the header block of sequence 0, or
//   its size is not that of the system the header names.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dvclip {

// Blocks of one frame at most (625/50: 12 DIF sequences of 150 blocks).
constexpr std::size_t kDvMaxFrameBlocks = 12 * 150;

struct DvFrameDamage {
    bool dv = false;  // false: the bytes are not a DV frame; nothing else is counted then
    std::uint32_t videoConcealedBlocks = 0;
    std::uint32_t videoErrorBlocks = 0;
    std::uint32_t audioErrorSamples = 0;
    std::uint32_t audioErrorBlocks = 0;       // audio blocks holding at least one error sample
    std::uint32_t audioNoPackBlocks = 0;      // audio blocks blank where a pack belongs
    std::uint32_t misplacedBlocks = 0;        // blocks whose ID does not match their place...
    std::uint32_t blankBlocks = 0;            // ...of them, blocks of zeros or of 0xFF bytes
    std::uint32_t videoBlocksBySta[16] = {};  // the video blocks in place, by STA value

    // Blocks with any damage, each counted once under one kind (a frame that is not DV has
    // none counted: it is damaged whole).
    std::uint32_t DamagedBlocks() const {
        return videoConcealedBlocks + videoErrorBlocks + audioErrorBlocks + audioNoPackBlocks + misplacedBlocks;
    }
    bool AudioDamaged() const { return audioErrorBlocks + audioNoPackBlocks != 0; }
    bool Any() const { return !dv || DamagedBlocks() != 0; }
};

// Scans the frame of size bytes. damagedBlocks: null, or room for kDvMaxFrameBlocks flags, set
// to 1 for each damaged block and 0 for each sound one, by block index in the frame (for a frame
// that is not DV, every block of its size is damaged). Returns damage->dv.
bool ScanDvFrameDamage(const std::uint8_t* frame, std::size_t size, DvFrameDamage* damage,
                       std::uint8_t* damagedBlocks = nullptr);

// Whether a video block's STA value means the deck concealed the error.
bool DvStaIsConcealed(unsigned sta);

}  // namespace dvclip
