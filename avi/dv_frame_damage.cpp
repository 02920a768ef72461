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
constexpr std::size_t kAudioBlocksPerSequence = 9;

// What belongs at each place of a DIF sequence: its section and its block number there.
struct Place {
    std::uint8_t section;
    std::uint8_t number;
};

struct SequenceLayout {
    Place places[kDifBlocksPerSequence];
    SequenceLayout() {
        for (std::uint32_t b = 0; b < kDifBlocksPerSequence; ++b) {
            if (b == 0) places[b] = {kHeader, 0};
            else if (b < 3) places[b] = {kSubcode, std::uint8_t(b - 1)};
            else if (b < 6) places[b] = {kVaux, std::uint8_t(b - 3)};
            else if ((b - 6) % 16 == 0) places[b] = {kAudio, std::uint8_t((b - 6) / 16)};
            else places[b] = {kVideo, std::uint8_t(b - 7 - (b - 6) / 16)};
        }
    }
};

const SequenceLayout kLayout;

bool Filled(const std::uint8_t* block, std::uint8_t value) {
    for (std::uint32_t i = 0; i < kDifBlockSize; ++i)
        if (block[i] != value) return false;
    return true;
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
        // Most significant byte first: 0x8000 is 0x80 then 0x00.
        for (std::uint32_t i = 0; i + 2 <= bytes; i += 2) errors += samples[i] == 0x80 && samples[i + 1] == 0;
    }
    return errors;
}

}  // namespace

bool DvStaIsConcealed(unsigned sta) { return sta != 0 && sta % 2 == 0 && sta != 8; }

bool ScanDvFrameDamage(const std::uint8_t* frame, std::size_t size, DvFrameDamage* damage,
                       std::uint8_t* damagedBlocks) {
    *damage = DvFrameDamage();
    DvSystem system;
    if (size > 0xFFFFFFFFu || !DetectDvSystem(frame, static_cast<std::uint32_t>(size), &system)) {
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
    for (std::uint32_t s = 0; s < sequences; ++s) {
        const std::uint8_t* sequence = frame + s * kDifSequenceSize;
        for (std::uint32_t b = 0; b < kDifBlocksPerSequence; ++b) {
            const std::uint8_t* block = sequence + b * kDifBlockSize;
            const Place place = kLayout.places[b];
            bool damaged = false;
            if ((block[0] >> 5) != place.section || (block[1] >> 4) != s || block[2] != place.number) {
                ++damage->misplacedBlocks;
                damage->blankBlocks += Filled(block, 0) || Filled(block, 0xFF);
                damaged = true;
            } else if (place.section == kVideo) {
                const unsigned sta = block[3] >> 4;
                ++bySta[sta];
                damaged = sta != 0;
            } else if (place.section == kAudio) {
                const std::uint32_t errors = ErrorSamples(block + kAudioSamplesOffset, twelveBit);
                damage->audioErrorSamples += errors;
                if (IsMainPackSlot(s, place.number) && PackIsBlank(block + kAudioPackOffset)) {
                    ++damage->audioNoPackBlocks;
                    damaged = true;
                } else if (errors != 0) {
                    ++damage->audioErrorBlocks;
                    damaged = true;
                }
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
