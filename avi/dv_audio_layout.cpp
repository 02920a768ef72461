#include "avi/dv_audio_layout.h"

#include "avi/avi_format.h"

#include <array>

namespace dvclip {

namespace {

constexpr std::uint32_t kSamplesPerAudioBlock = 36;
constexpr std::uint32_t kPairsPerAudioBlock = 24;  // of 12-bit samples, three bytes each
// The 12-bit scale: codes below kLinearCodes are the samples themselves; each further 256 codes
// cover twice the range of the last, up to the largest positive code.
constexpr std::uint16_t kLinearCodes = 512;
constexpr std::uint16_t kLargestPositiveCode = 0x7FF;
constexpr std::uint16_t kErrorCode = 0x800;
constexpr std::uint16_t kAllCodes = 0xFFF;
constexpr std::uint32_t kAudioDataOffset = 8;  // after the 3 ID bytes and the AAUX pack
constexpr std::uint32_t kAauxPackOffset = 3;
constexpr std::uint8_t kAudioSection = 3;

constexpr std::uint8_t kAauxSourcePack = 0x50;
constexpr std::uint8_t kAauxControlPack = 0x51;
constexpr std::uint8_t kNoAudioMode = 0x0F;  // AUDIO MODE "no information"

// Frames of a five-frame 525/60 group at locked 48 kHz.
constexpr std::uint32_t kLockedNtscGroup = 5;
constexpr std::uint32_t kLockedNtscGroupSamples = 8008;
constexpr std::uint32_t kLockedNtscFirst = 1600;
constexpr std::uint32_t kLockedNtscOthers = 1602;

std::uint32_t SequencesOf(DvSystem system) { return TraitsOf(system).frameSize / kDifSequenceSize; }

std::uint32_t AudioBlockOffset(std::uint32_t sequence, std::uint32_t audioBlock) {
    return sequence * kDifSequenceSize + (kFirstAudioBlock + audioBlock * kAudioBlockSpacing) * kDifBlockSize;
}

// The shuffle of one channel's samples over its half of the sequences, worked out once: the
// frame offset of each sample, and the first sample of each audio block. A block's slots hold
// the samples of one residue modulo a row of 9 S, one row apart, so that writing them runs
// through the frame and through the stream with a fixed stride each, and no table a sample.
template <std::uint32_t kSequences>
struct Shuffle {
    static constexpr std::uint32_t kRow = kAudioBlocksPerSequence * kSequences;
    static constexpr std::uint32_t kSamples = kRow * kSamplesPerAudioBlock;
    std::array<std::uint32_t, kSamples> offsets{};
    std::array<std::uint32_t, kRow> blockFirstSample{};  // sequence 0, block 0 first

    Shuffle() {
        for (std::uint32_t k = 0; k < kSamples; ++k) {
            const std::uint32_t sequence = (k / 3 + 2 * (k % 3)) % kSequences;
            const std::uint32_t block = 3 * (k % 3) + (k % kRow) / (3 * kSequences);
            const std::uint32_t slot = k / kRow;
            offsets[k] = AudioBlockOffset(sequence, block) + kAudioDataOffset + 2 * slot;
            if (slot == 0) blockFirstSample[sequence * kAudioBlocksPerSequence + block] = k;
        }
    }

    // Reading goes sample by sample: the stream's order is the one that must come out whole.
    void Read(const std::uint8_t* frame, std::uint8_t* pcm, std::uint32_t samples) const {
        const std::uint32_t secondHalf = kSequences * kDifSequenceSize;
        for (std::uint32_t k = 0; k < samples; ++k, pcm += 4) {
            const std::uint8_t* left = frame + offsets[k];
            pcm[0] = left[1];
            pcm[1] = left[0];
            pcm[2] = left[secondHalf + 1];
            pcm[3] = left[secondHalf];
        }
    }

    // Four channels as two 12-bit pairs: the first pair in the first half of the sequences.
    void Write12(std::uint8_t* frame, const std::uint8_t* pcm, std::uint32_t samples) const {
        const std::uint32_t secondHalf = kSequences * kDifSequenceSize;
        ForEachSlot<3, 8>(frame, pcm, samples, [secondHalf](std::uint8_t* at, const std::uint8_t* from) {
            WritePair(at, from);
            WritePair(at + secondHalf, from + 4);
        });
    }

    void Read12(const std::uint8_t* frame, std::uint8_t* pcm, std::uint32_t samples) const {
        const std::uint32_t secondHalf = kSequences * kDifSequenceSize;
        for (std::uint32_t k = 0; k < samples; ++k, pcm += 8) {
            const std::uint32_t sequence = (k / 3 + 2 * (k % 3)) % kSequences;
            const std::uint32_t block = 3 * (k % 3) + (k % kRow) / (3 * kSequences);
            const std::uint8_t* at = frame + AudioBlockOffset(sequence, block) + kAudioDataOffset + 3 * (k / kRow);
            ReadPair(at, pcm);
            ReadPair(at + secondHalf, pcm + 4);
        }
    }

    static void WritePair(std::uint8_t* at, const std::uint8_t* pcm) {
        const std::uint16_t first = Dv12BitCode(static_cast<std::int16_t>(pcm[0] | pcm[1] << 8));
        const std::uint16_t second = Dv12BitCode(static_cast<std::int16_t>(pcm[2] | pcm[3] << 8));
        at[0] = static_cast<std::uint8_t>(first >> 4);
        at[1] = static_cast<std::uint8_t>(second >> 4);
        at[2] = static_cast<std::uint8_t>((first & 0x0F) << 4 | (second & 0x0F));
    }

    static void ReadPair(const std::uint8_t* at, std::uint8_t* pcm) {
        const auto first =
            static_cast<std::uint16_t>(DvSampleOf12BitCode(static_cast<std::uint16_t>(at[0] << 4 | at[2] >> 4)));
        const auto second =
            static_cast<std::uint16_t>(DvSampleOf12BitCode(static_cast<std::uint16_t>(at[1] << 4 | (at[2] & 0x0F))));
        pcm[0] = static_cast<std::uint8_t>(first);
        pcm[1] = static_cast<std::uint8_t>(first >> 8);
        pcm[2] = static_cast<std::uint8_t>(second);
        pcm[3] = static_cast<std::uint8_t>(second >> 8);
    }

    void Write(std::uint8_t* frame, const std::uint8_t* pcm, std::uint32_t samples) const {
        const std::uint32_t secondHalf = kSequences * kDifSequenceSize;
        ForEachSlot<2, 4>(frame, pcm, samples, [secondHalf](std::uint8_t* left, const std::uint8_t* from) {
            left[0] = from[1];
            left[1] = from[0];
            left[secondHalf] = from[3];
            left[secondHalf + 1] = from[2];
        });
    }

    // The walk of every writer, block by block: each audio block's slots from its first sample on,
    // a row of the shuffle apart in the stream, up to the frame's last sample. put(slot, samples)
    // fills one slot of slotBytes in the first half of the sequences (and its twin in the second)
    // from the stream's samples of sampleBytes each.
    template <std::uint32_t slotBytes, std::uint32_t sampleBytes, typename PutSlot>
    void ForEachSlot(std::uint8_t* frame, const std::uint8_t* pcm, std::uint32_t samples, PutSlot put) const {
        const std::uint32_t* first = blockFirstSample.data();
        for (std::uint32_t sequence = 0; sequence < kSequences; ++sequence) {
            for (std::uint32_t block = 0; block < kAudioBlocksPerSequence; ++block, ++first) {
                if (*first >= samples) continue;
                const std::uint32_t slots = (samples - *first + kRow - 1) / kRow;
                std::uint8_t* at = frame + AudioBlockOffset(sequence, block) + kAudioDataOffset;
                const std::uint8_t* from = pcm + sampleBytes * *first;
                for (std::uint32_t slot = 0; slot < slots; ++slot, at += slotBytes, from += sampleBytes * kRow)
                    put(at, from);
            }
        }
    }
};

const Shuffle<6>& PalShuffle() {
    static const Shuffle<6> shuffle;
    return shuffle;
}

const Shuffle<5>& NtscShuffle() {
    static const Shuffle<5> shuffle;
    return shuffle;
}

// The first byte of the payload of a pack word: PC1 in the low byte.
std::uint8_t PayloadByte(std::uint32_t payload, int n) { return static_cast<std::uint8_t>(payload >> (8 * n)); }

void WritePack(std::uint8_t* at, std::uint8_t id, std::uint32_t payload) {
    at[0] = id;
    for (int n = 0; n < 4; ++n) at[1 + n] = PayloadByte(payload, n);
}

bool SourceNamesSound(std::uint32_t payload) {
    return payload != 0 && (PayloadByte(payload, 1) & 0x0F) != kNoAudioMode;
}

}  // namespace

bool DvAudioRateOf(std::uint32_t samplesPerSecond, DvAudioRate* rate) {
    switch (samplesPerSecond) {
    case 48000: *rate = DvAudioRate::Hz48000; return true;
    case 44100: *rate = DvAudioRate::Hz44100; return true;
    case 32000: *rate = DvAudioRate::Hz32000; return true;
    default: return false;
    }
}

std::uint32_t SamplesPerSecond(DvAudioRate rate) {
    switch (rate) {
    case DvAudioRate::Hz44100: return 44100;
    case DvAudioRate::Hz32000: return 32000;
    default: return 48000;
    }
}

std::uint32_t DvAudioMostSamples(DvSystem system) {
    return SequencesOf(system) / 2 * kAudioBlocksPerSequence * kSamplesPerAudioBlock;
}

std::uint32_t DvAudioFewestSamples(DvSystem system, DvAudioRate rate) {
    static const std::uint32_t kPal[] = {1896, 1742, 1264};
    static const std::uint32_t kNtsc[] = {1580, 1452, 1053};
    const auto code = static_cast<std::uint8_t>(rate);
    return system == DvSystem::Pal625 ? kPal[code] : kNtsc[code];
}

bool DvAudioIsLocked(DvAudioRate rate) { return rate == DvAudioRate::Hz48000; }

std::uint32_t DvAudioChannels(DvAudioQuantisation quantisation) {
    return quantisation == DvAudioQuantisation::Bits12 ? 4 : 2;
}

std::uint16_t Dv12BitCode(std::int16_t sample) {
    if (sample < 0) {
        const std::uint16_t mirrored = Dv12BitCode(static_cast<std::int16_t>(-1 - sample));
        return mirrored == kLargestPositiveCode ? kErrorCode + 1 : static_cast<std::uint16_t>(kAllCodes - mirrored);
    }
    const auto magnitude = static_cast<std::uint16_t>(sample);
    if (magnitude < kLinearCodes) return magnitude;
    // Range r (1 to 6) holds [256 << r, 512 << r) in steps of 1 << r, from code 256 (r + 1) on.
    std::uint16_t range = 1;
    while (magnitude >= (kLinearCodes << range)) ++range;
    return static_cast<std::uint16_t>((magnitude >> range) + 256 * range);
}

std::int16_t DvSampleOf12BitCode(std::uint16_t code) {
    code &= kAllCodes;
    if (code > kLargestPositiveCode)
        return static_cast<std::int16_t>(-1 - DvSampleOf12BitCode(static_cast<std::uint16_t>(kAllCodes - code)));
    const std::uint16_t range = code >> 8;
    if (range < 2) return static_cast<std::int16_t>(code);
    return static_cast<std::int16_t>((code - 256 * (range - 1)) << (range - 1));
}

std::uint64_t DvAudioFrameStart(DvSystem system, DvAudioRate rate, std::uint64_t frame) {
    if (system == DvSystem::Ntsc525 && DvAudioIsLocked(rate)) {
        const std::uint64_t inGroup = frame % kLockedNtscGroup;
        const std::uint64_t start = frame / kLockedNtscGroup * kLockedNtscGroupSamples;
        return inGroup == 0 ? start : start + kLockedNtscFirst + (inGroup - 1) * kLockedNtscOthers;
    }
    // frame x samples a second x scale / rate, rounded half up, in 64 bits.
    const DvSystemTraits& traits = TraitsOf(system);
    const std::uint64_t numerator = frame * SamplesPerSecond(rate) * traits.scale;
    return (2 * numerator + traits.rate) / (2 * std::uint64_t{traits.rate});
}

std::uint32_t DvAudioSampleOffset(DvSystem system, std::uint32_t channel, std::uint32_t k) {
    const std::uint32_t offset = system == DvSystem::Pal625 ? PalShuffle().offsets[k] : NtscShuffle().offsets[k];
    return offset + channel * (SequencesOf(system) / 2) * kDifSequenceSize;
}

void WriteDvAudioSamples(std::uint8_t* frame, DvSystem system, const std::uint8_t* pcm, std::uint32_t samples) {
    if (system == DvSystem::Pal625) {
        PalShuffle().Write(frame, pcm, samples);
    } else {
        NtscShuffle().Write(frame, pcm, samples);
    }
}

void WriteDvAudio12BitSamples(std::uint8_t* frame, DvSystem system, const std::uint8_t* pcm, std::uint32_t samples) {
    if (system == DvSystem::Pal625) {
        PalShuffle().Write12(frame, pcm, samples);
    } else {
        NtscShuffle().Write12(frame, pcm, samples);
    }
}

void ReadDvAudio12BitSamples(const std::uint8_t* frame, DvSystem system, std::uint8_t* pcm, std::uint32_t samples) {
    if (system == DvSystem::Pal625) {
        PalShuffle().Read12(frame, pcm, samples);
    } else {
        NtscShuffle().Read12(frame, pcm, samples);
    }
}

bool DvFrameSound(const std::uint8_t* frame, DvSystem system, DvAudioRate* rate, std::uint32_t* samples) {
    const std::uint32_t sequences = SequencesOf(system);
    for (std::uint32_t sequence = 0; sequence < sequences / 2; ++sequence) {
        for (std::uint32_t block = 0; block < kAudioBlocksPerSequence; ++block) {
            const std::uint8_t* at = frame + AudioBlockOffset(sequence, block);
            const std::uint8_t* pack = at + kAauxPackOffset;
            if ((at[0] >> 5) != kAudioSection || pack[0] != kAauxSourcePack) continue;
            // PC2 AUDIO MODE, PC3 STYPE (0: two channels of SD), PC4 SMP and QU (0: 16-bit).
            const std::uint8_t smp = (pack[4] >> 3) & 0x07;
            if ((pack[2] & 0x0F) == kNoAudioMode || (pack[3] & 0x1F) != 0 || (pack[4] & 0x07) != 0 || smp > 2)
                return false;
            const auto read = static_cast<DvAudioRate>(smp);
            const std::uint32_t count = DvAudioFewestSamples(system, read) + (pack[1] & 0x3F);
            if (count > DvAudioMostSamples(system)) return false;
            *rate = read;
            *samples = count;
            return true;
        }
    }
    return false;
}

void ReadDvAudioSamples(const std::uint8_t* frame, DvSystem system, std::uint8_t* pcm, std::uint32_t samples) {
    if (system == DvSystem::Pal625) {
        PalShuffle().Read(frame, pcm, samples);
    } else {
        NtscShuffle().Read(frame, pcm, samples);
    }
}

std::uint32_t DvAudioSourcePayload(DvSystem system, DvAudioRate rate, std::uint32_t samples, std::uint32_t half,
                                   DvAudioQuantisation quantisation) {
    // PC1: LF (0 locked), a reserved 1, AF SIZE. PC2: SM 0, CHN 0 (one channel a block) or, for
    // 12-bit pairs, 1 (two), PA 0 (a pair), AUDIO MODE 0 or 1 (the pair's first or second
    // channel; of 12-bit pairs, the first or second pair). PC3: ML 1 (no multi-language), a
    // reserved 1, 50/60, STYPE 0 (two-channel SD). PC4: EF 1 (emphasis off), TC 0, SMP, QU.
    const std::uint32_t lf = DvAudioIsLocked(rate) ? 0x00 : 0x80;
    const std::uint32_t pc1 = lf | 0x40 | ((samples - DvAudioFewestSamples(system, rate)) & 0x3F);
    const std::uint32_t pc2 = (quantisation == DvAudioQuantisation::Bits12 ? 0x20 : 0x00) | half;
    const std::uint32_t pc3 = 0xC0 | (system == DvSystem::Pal625 ? 0x20 : 0x00);
    const std::uint32_t pc4 =
        0x80 | (std::uint32_t{static_cast<std::uint8_t>(rate)} << 3) | static_cast<std::uint8_t>(quantisation);
    return pc1 | (pc2 << 8) | (pc3 << 16) | (pc4 << 24);
}

std::uint32_t DvAudioControlPayload(DvSystem system) {
    // PC1: CGMS 0 (copying free), ISR, CMP and SS "no information". PC2: not a recording's start
    // or end, REC MODE original, INSERT CH "no information". PC3: DRF forward, SPEED normal
    // (its code differs by system). PC4: no genre.
    const std::uint32_t speed = system == DvSystem::Pal625 ? 0x20 : 0x78;
    return 0x3Fu | (0xCFu << 8) | ((0x80u | speed) << 16) | (0xFFu << 24);
}

void WriteDvAudioPacks(std::uint8_t* frame, DvSystem system, DvAudioRate rate, std::uint32_t samples,
                       DvAudioQuantisation quantisation) {
    const std::uint32_t sequences = SequencesOf(system);
    const std::uint32_t control = DvAudioControlPayload(system);
    for (std::uint32_t sequence = 0; sequence < sequences; ++sequence) {
        const std::uint32_t half = sequence < sequences / 2 ? 0 : 1;
        const std::uint32_t first = sequence % 2 == 0 ? 3 : 0;
        WritePack(frame + AudioBlockOffset(sequence, first) + kAauxPackOffset, kAauxSourcePack,
                  DvAudioSourcePayload(system, rate, samples, half, quantisation));
        WritePack(frame + AudioBlockOffset(sequence, first + 1) + kAauxPackOffset, kAauxControlPack, control);
    }
}

bool DvFrameCarriesSound(const std::uint8_t* frame, DvSystem system) {
    const std::uint32_t sequences = SequencesOf(system);
    for (std::uint32_t sequence = 0; sequence < sequences; ++sequence) {
        for (std::uint32_t block = 0; block < kAudioBlocksPerSequence; ++block) {
            const std::uint8_t* at = frame + AudioBlockOffset(sequence, block);
            if ((at[0] >> 5) == kAudioSection && at[kAauxPackOffset] == kAauxSourcePack &&
                (at[kAauxPackOffset + 2] & 0x0F) != kNoAudioMode) {
                return true;
            }
        }
    }
    return false;
}

bool DvInfoNamesSound(const DvInfoWords& info) {
    return SourceNamesSound(info.aauxSource) || SourceNamesSound(info.aauxSource1);
}

DvInfoWords DvInfoWithSound(const DvInfoWords& info, DvSystem system, DvAudioRate rate,
                            DvAudioQuantisation quantisation) {
    const std::uint32_t samples =
        static_cast<std::uint32_t>(DvAudioFrameStart(system, rate, 1) - DvAudioFrameStart(system, rate, 0));
    DvInfoWords sound = info;
    sound.aauxSource = DvAudioSourcePayload(system, rate, samples, 0, quantisation);
    sound.aauxControl = DvAudioControlPayload(system);
    sound.aauxSource1 = DvAudioSourcePayload(system, rate, samples, 1, quantisation);
    sound.aauxControl1 = sound.aauxControl;
    return sound;
}

}  // namespace dvclip
