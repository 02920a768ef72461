#include "avi/dv_frame_damage.h"

#include "avi/avi_format.h"
#include "avi/dv_frame_info.h"

#include <cstring>

namespace dvclip {

namespace {

enum Section : std::uint8_t { kHeader = 0, kSubcode = 1, kVaux = 2, kAudio = 3, kVideo = 4 };

constexpr std::uint8_t kAudioSourcePack = 0x50;
constexpr std::size_t kAudioPackOffset = 3;
constexpr std::size_t kAudioSamplesOffset = 8;

// What belongs at each place of a DIF sequence: its section and its block number there.
struct Place {
    std::uint8_t section;
    std::uint8_t number;
};

// The first four bytes of each block of sequence 0 as a little-endian word, masked to the
// section type, the sequence number, the block number and, for video blocks, the STA: a block
// in place (and a sound one, for video) has its word equal to expected | sequence << 12.
struct SequenceLayout {
    Place places[kDifBlocksPerSequence];
    std::uint32_t mask[kDifBlocksPerSequence];
    std::uint32_t expected[kDifBlocksPerSequence];
    SequenceLayout() {
        for (std::uint32_t b = 0; b < kDifBlocksPerSequence; ++b) {
            if (b == 0)
                places[b] = {kHeader, 0};
            else if (b < 3)
                places[b] = {kSubcode, std::uint8_t(b - 1)};
            else if (b < 6)
                places[b] = {kVaux, std::uint8_t(b - 3)};
            else if ((b - 6) % 16 == 0)
                places[b] = {kAudio, std::uint8_t((b - 6) / 16)};
            else
                places[b] = {kVideo, std::uint8_t(b - 7 - (b - 6) / 16)};
            mask[b] = places[b].section == kVideo ? 0xF0FFF0E0u : 0x00FFF0E0u;
            expected[b] = std::uint32_t(places[b].section) << 5 | std::uint32_t(places[b].number) << 16;
        }
    }
};

std::uint32_t Word(const std::uint8_t* at) {
    std::uint32_t word;
    std::memcpy(&word, at, sizeof word);
    return word;  // little-endian on every target this builds for
}

const SequenceLayout kLayout;

const std::uint8_t kZeroBlock[kDifBlockSize] = {};
const struct FfBlock {
    std::uint8_t bytes[kDifBlockSize];
    FfBlock() { std::memset(bytes, 0xFF, sizeof bytes); }
} kFfBlock;

bool Blank(const std::uint8_t* block) {
    return (block[0] == 0 && std::memcmp(block, kZeroBlock, kDifBlockSize) == 0) ||
           (block[0] == 0xFF && std::memcmp(block, kFfBlock.bytes, kDifBlockSize) == 0);
}

// The slots of the source, source control, date and time packs: audio blocks 3-6 of an even
// DIF sequence, 0-3 of an odd one.
bool IsMainPackSlot(std::uint32_t sequence, std::uint32_t audioBlock) {
    const std::uint32_t first = sequence % 2 == 0 ? 3 : 0;
    return audioBlock >= first && audioBlock < first + 4;
}

bool PackIsBlank(const std::uint8_t* pack) {
    return pack[0] == 0xFF && pack[1] == 0xFF && pack[2] == 0xFF && pack[3] == 0xFF && pack[4] == 0xFF;
}

// The quantisation of the frame's sound, from the first audio source pack in its place: true
// for 12-bit samples (three bytes hold two), false for 16-bit ones (and when no pack tells).
bool TwelveBitSound(const std::uint8_t* frame, std::uint32_t sequences) {
    for (std::uint32_t s = 0; s < sequences; ++s) {
        for (std::uint32_t a = 0; a < kAudioBlocksPerSequence; ++a) {
            const std::uint8_t* block = frame + s * kDifSequenceSize + (6 + a * 16) * kDifBlockSize;
            if ((block[0] >> 5) == kAudio && block[kAudioPackOffset] == kAudioSourcePack)
                return (block[kAudioPackOffset + 4] & 0x07) == 1;
        }
    }
    return false;
}

// Error samples among an audio block's 72 bytes of samples.
std::uint32_t ErrorSamples(const std::uint8_t* samples, bool twelveBit) {
    std::uint32_t errors = 0;
    const std::uint32_t bytes = kDifBlockSize - kAudioSamplesOffset;
    if (twelveBit) {
        // Two samples in three bytes: the top 8 bits of each, then their low nibbles.
        for (std::uint32_t i = 0; i + 3 <= bytes; i += 3) {
            errors += samples[i] == 0x80 && (samples[i + 2] >> 4) == 0;
            errors += samples[i + 1] == 0x80 && (samples[i + 2] & 0x0F) == 0;
        }
    } else {
        // Most significant byte first: 0x8000 is 0x80 then 0x00, a little-endian 0x0080. Nine
        // words of four samples each tell first whether any sample is one (the 16-bit lanes
        // of word ^ 0x0080... that are zero), as almost none is.
        std::uint64_t any = 0;
        for (std::uint32_t i = 0; i < bytes; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, samples + i, sizeof word);
            word ^= 0x0080008000800080ull;
            any |= (word - 0x0001000100010001ull) & ~word & 0x8000800080008000ull;
        }
        if (any == 0) return 0;
        for (std::uint32_t i = 0; i + 2 <= bytes; i += 2) {
            std::uint16_t sample;
            std::memcpy(&sample, samples + i, sizeof sample);
            errors += sample == 0x0080;
        }
    }
    return errors;
}

// Counts an audio block's error samples, and the block under one kind when it is damaged.
bool AudioBlockDamaged(const std::uint8_t* block, std::uint32_t sequence, std::uint32_t audioBlock, bool twelveBit,
                       DvFrameDamage* damage) {
    const std::uint32_t errors = ErrorSamples(block + kAudioSamplesOffset, twelveBit);
    damage->audioErrorSamples += errors;
    if (IsMainPackSlot(sequence, audioBlock) && PackIsBlank(block + kAudioPackOffset)) {
        ++damage->audioNoPackBlocks;
        return true;
    }
    if (errors != 0) {
        ++damage->audioErrorBlocks;
        return true;
    }
    return false;
}

}  // namespace

bool DvStaIsConcealed(unsigned sta) { return sta != 0 && sta % 2 == 0 && sta != 8; }

bool ScanDvFrameDamage(const std::uint8_t* frame, std::size_t size, DvFrameDamage* damage,
                       std::uint8_t* damagedBlocks) {
    *damage = DvFrameDamage();
    DvSystem system;
    if (size > 0xFFFFFFFFu || !DvSystemOfFrame(frame, static_cast<std::uint32_t>(size), &system)) {
        if (damagedBlocks != nullptr) {
            const std::size_t blocks = size / kDifBlockSize;
            std::memset(damagedBlocks, 1, blocks < kDvMaxFrameBlocks ? blocks : kDvMaxFrameBlocks);
        }
        return false;
    }
    damage->dv = true;
    const std::uint32_t sequences = TraitsOf(system).frameSize / kDifSequenceSize;
    const bool twelveBit = TwelveBitSound(frame, sequences);
    std::uint32_t* bySta = damage->videoBlocksBySta;
    if (damagedBlocks != nullptr) std::memset(damagedBlocks, 0, sequences * kDifBlocksPerSequence);
    for (std::uint32_t s = 0; s < sequences; ++s) {
        const std::uint8_t* sequence = frame + s * kDifSequenceSize;
        // Most sequences of most frames have every block in place and every video block sound:
        // one look at each block's first word tells, and then only the sound is left.
        std::uint32_t mismatch = 0;
        for (std::uint32_t b = 0; b < kDifBlocksPerSequence; ++b)
            mismatch |= (Word(sequence + b * kDifBlockSize) & kLayout.mask[b]) ^ (kLayout.expected[b] | s << 12);
        if (mismatch == 0) {
            bySta[0] += kVideoBlocksPerSequence;
            for (std::uint32_t a = 0; a < kAudioBlocksPerSequence; ++a) {
                const std::uint32_t b = 6 + a * 16;
                if (AudioBlockDamaged(sequence + b * kDifBlockSize, s, a, twelveBit, damage) &&
                    damagedBlocks != nullptr)
                    damagedBlocks[s * kDifBlocksPerSequence + b] = 1;
            }
            continue;
        }
        for (std::uint32_t b = 0; b < kDifBlocksPerSequence; ++b) {
            const std::uint8_t* block = sequence + b * kDifBlockSize;
            const Place place = kLayout.places[b];
            bool damaged = false;
            if ((block[0] >> 5) != place.section || (block[1] >> 4) != s || block[2] != place.number) {
                ++damage->misplacedBlocks;
                damage->blankBlocks += Blank(block);
                damaged = true;
            } else if (place.section == kVideo) {
                const unsigned sta = block[3] >> 4;
                ++bySta[sta];
                damaged = sta != 0;
            } else if (place.section == kAudio) {
                damaged = AudioBlockDamaged(block, s, place.number, twelveBit, damage);
            }
            if (damagedBlocks != nullptr) damagedBlocks[s * kDifBlocksPerSequence + b] = damaged;
        }
    }
    for (unsigned sta = 1; sta < 16; ++sta) {
        if (DvStaIsConcealed(sta))
            damage->videoConcealedBlocks += bySta[sta];
        else
            damage->videoErrorBlocks += bySta[sta];
    }
    return true;
}

}  // namespace dvclip
