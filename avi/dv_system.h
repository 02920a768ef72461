// The two systems of SD DV (25 Mbit/s) and the one rule that tells which of them a frame is of.
// Every reader of the project asks this header: the clip admission, the stream type offered, the
// DVINFO built from a frame, the frame packs, dvseq's checks and reports, dvwrap.
//
// A frame says its system in every frame, whatever it carries besides: the DSF bit of its header
// block, and the 50/60 bit of its VAUX source pack where the frame has one. The audio packs do
// not count: a frame recorded without sound carries none (its AAUX area is blank), and a DVINFO
// built from such a frame holds audio words of 0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dvclip {

enum class DvSystem { Ntsc525, Pal625 };

struct DvSystemTraits {
    std::uint32_t frameSize;  // bytes of one frame: 120,000 or 144,000
    std::uint32_t sequences;  // DIF sequences of a frame: 10 or 12
    std::uint32_t scale;      // frame rate = rate / scale: 30000/1001 or 25/1
    std::uint32_t rate;
    std::uint32_t height;            // picture lines
    std::uint32_t microSecPerFrame;  // rounded
};

const DvSystemTraits& TraitsOf(DvSystem system);

// The bit of an AAUX or VAUX source pack's payload, as a DVINFO word holds it (PC3 bit 5), that
// is set for 625/50 and clear for 525/60.
constexpr std::uint32_t kDvSourcePack50Bit = 0x00200000;

// The system a frame's first DIF block names (its DSF bit), when that block is the header block
// of DIF sequence 0 of a 25 Mbit/s frame (its first channel). At least 80 bytes at block. Enough
// to tell where a file's frames end before a whole frame is at hand.
bool DvSystemOfHeaderBlock(const std::uint8_t* block, DvSystem* system);

// The system of a whole frame of size bytes: the one its header block names, when size is that
// system's frame size and the frame's VAUX source pack, where one is whole in the first DIF
// sequence, agrees. False, with *system untouched, for anything else (a torn or foreign buffer,
// a frame contradicting itself).
bool DvSystemOfFrame(const std::uint8_t* frame, std::size_t size, DvSystem* system);

}  // namespace dvclip
