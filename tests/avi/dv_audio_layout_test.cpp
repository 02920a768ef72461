#include "avi/dv_audio_layout.h"
#include "avi/avi_format.h"
#include "avi/dv_frame_packs.h"

#include "tests/support/dv_avi_fixture.h"
#include "tests/support/fixture_mutator.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace dvclip;

namespace {

struct SoundCase {
    DvSystem system;
    DvAudioRate rate;
    const char* stem;  // the test data files sound-STEM.avi, .pcm and, where ffmpeg writes it, -ref.dv
};

const SoundCase kCases[] = {
    {DvSystem::Pal625, DvAudioRate::Hz48000, "pal-48000"},   {DvSystem::Pal625, DvAudioRate::Hz44100, "pal-44100"},
    {DvSystem::Pal625, DvAudioRate::Hz32000, "pal-32000"},   {DvSystem::Ntsc525, DvAudioRate::Hz48000, "ntsc-48000"},
    {DvSystem::Ntsc525, DvAudioRate::Hz44100, "ntsc-44100"}, {DvSystem::Ntsc525, DvAudioRate::Hz32000, "ntsc-32000"},
};

// ffmpeg's DV writer takes 44.1 and 32 kHz only for 625/50.
bool FfmpegWritesDv(const SoundCase& c) { return c.system == DvSystem::Pal625 || c.rate == DvAudioRate::Hz48000; }

std::string NameOf(const testing::TestParamInfo<SoundCase>& info) {
    std::string name = info.param.stem;
    name[name.find('-')] = '_';
    return name;
}

constexpr std::uint32_t kAudioBlocks = 9;

std::uint32_t SequencesOf(DvSystem system) { return TraitsOf(system).frameSize / kDifSequenceSize; }

std::uint8_t* AudioBlock(std::uint8_t* frame, std::uint32_t sequence, std::uint32_t block) {
    return frame + sequence * kDifSequenceSize + (6 + 16 * block) * kDifBlockSize;
}

// The frame's audio blocks as a DV encoder given no sound leaves them: ID bytes, then 0xFF.
void BlankAudio(std::vector<std::uint8_t>* frame, DvSystem system) {
    for (std::uint32_t sequence = 0; sequence < SequencesOf(system); ++sequence)
        for (std::uint32_t block = 0; block < kAudioBlocks; ++block)
            std::memset(AudioBlock(frame->data(), sequence, block) + 3, 0xFF, kDifBlockSize - 3);
}

// The first AAUX source pack of the frame's channel half.
const std::uint8_t* SourcePack(std::vector<std::uint8_t>& frame, DvSystem system, std::uint32_t half) {
    const std::uint32_t sequences = SequencesOf(system);
    for (std::uint32_t sequence = half * sequences / 2; sequence < (half + 1) * sequences / 2; ++sequence)
        for (std::uint32_t block = 0; block < kAudioBlocks; ++block)
            if (AudioBlock(frame.data(), sequence, block)[3] == 0x50)
                return AudioBlock(frame.data(), sequence, block) + 3;
    return nullptr;
}

std::uint32_t SamplesOfFrame(const SoundCase& c, std::uint64_t frame) {
    return static_cast<std::uint32_t>(DvAudioFrameStart(c.system, c.rate, frame + 1) -
                                      DvAudioFrameStart(c.system, c.rate, frame));
}

class DvAudioLayout : public testing::TestWithParam<SoundCase> {};

// The cases ffmpeg's DV writer takes, with its frames and the stream's samples they were made
// from (the test data made by tests/CMakeLists.txt).
class DvAudioLayoutAgainstFfmpeg : public DvAudioLayout {
protected:
    void SetUp() override {
        const SoundCase& c = GetParam();
        if (!FfmpegWritesDv(c)) GTEST_SKIP() << "ffmpeg's DV writer does not take this rate for this system";
        frames = dvtest::FramesOfDataFile(std::string("sound-") + c.stem + "-ref.dv", c.system);
        pcm = dvtest::ReadWholeFile(dvtest::DataFile(std::string("sound-") + c.stem + ".pcm"));
        ASSERT_EQ(12u, frames.size()) << "the ffmpeg data files are missing";
    }

    std::vector<std::vector<BYTE>> frames;
    std::vector<BYTE> pcm;
};

// Where ffmpeg's DV writer put every sample of the stream: the shuffle and the frames' shares of
// the stream are the ones this layout gives, and its source pack counts the same samples.
TEST_P(DvAudioLayoutAgainstFfmpeg, FindsEverySampleWhereFfmpegsDvWriterPutIt) {
    const SoundCase& c = GetParam();
    for (std::uint32_t n = 0; n < frames.size(); ++n) {
        std::vector<std::uint8_t> frame = frames[n];
        const std::uint64_t start = DvAudioFrameStart(c.system, c.rate, n);
        const std::uint32_t samples = SamplesOfFrame(c, n);
        ASSERT_LE((start + samples) * 4, pcm.size());
        for (std::uint32_t half = 0; half < 2; ++half) {
            const std::uint8_t* pack = SourcePack(frame, c.system, half);
            ASSERT_NE(nullptr, pack) << "frame " << n;
            EXPECT_EQ(samples, (pack[1] & 0x3F) + DvAudioFewestSamples(c.system, c.rate)) << "frame " << n;
        }
        int misplaced = 0;
        for (std::uint32_t k = 0; k < samples; ++k) {
            for (std::uint32_t channel = 0; channel < 2; ++channel) {
                const std::uint8_t* at = frame.data() + DvAudioSampleOffset(c.system, channel, k);
                const std::uint8_t* sample = &pcm[static_cast<std::size_t>((start + k) * 4 + channel * 2)];
                if (at[0] != sample[1] || at[1] != sample[0]) ++misplaced;
            }
        }
        EXPECT_EQ(0, misplaced) << "frame " << n;
    }
}

// Sound written into frames whose audio blocks are blank gives ffmpeg's frames byte for byte
// outside the packs, and source packs that say what ffmpeg's say (ffmpeg marks every rate
// unlocked; 48 kHz runs locked to the frames).
TEST_P(DvAudioLayoutAgainstFfmpeg, WritesTheFramesFfmpegsDvWriterWrites) {
    const SoundCase& c = GetParam();
    for (std::uint32_t n = 0; n < frames.size(); ++n) {
        std::vector<std::uint8_t> reference = frames[n];
        std::vector<std::uint8_t> written = reference;
        BlankAudio(&written, c.system);
        const std::uint32_t samples = SamplesOfFrame(c, n);
        WriteDvAudioSamples(written.data(), c.system,
                            &pcm[static_cast<std::size_t>(DvAudioFrameStart(c.system, c.rate, n) * 4)], samples);
        WriteDvAudioPacks(written.data(), c.system, c.rate, samples);

        for (std::uint32_t half = 0; half < 2; ++half) {
            const std::uint8_t* ours = SourcePack(written, c.system, half);
            const std::uint8_t* theirs = SourcePack(reference, c.system, half);
            ASSERT_TRUE(ours && theirs);
            EXPECT_EQ(theirs[1] & 0x7F, ours[1] & 0x7F) << "frame " << n << " AF SIZE";
            EXPECT_EQ(DvAudioIsLocked(c.rate) ? 0x00 : 0x80, ours[1] & 0x80) << "frame " << n << " LF";
            EXPECT_EQ(0, std::memcmp(theirs + 2, ours + 2, 3)) << "frame " << n << " PC2-PC4";
        }
        // The packs aside, every byte is ffmpeg's.
        for (std::uint32_t sequence = 0; sequence < SequencesOf(c.system); ++sequence) {
            for (std::uint32_t block = 0; block < kAudioBlocks; ++block) {
                std::memset(AudioBlock(written.data(), sequence, block) + 3, 0, 5);
                std::memset(AudioBlock(reference.data(), sequence, block) + 3, 0, 5);
            }
        }
        EXPECT_TRUE(written == reference) << "frame " << n;
    }
}

// The sound of ffmpeg's frames read back out of them: the rate and count their packs name and the
// stream's own samples, in the stream's byte order; a frame with blank audio has none.
TEST_P(DvAudioLayoutAgainstFfmpeg, ReadsBackTheSoundFfmpegsDvWriterPutIn) {
    const SoundCase& c = GetParam();
    for (std::uint32_t n = 0; n < frames.size(); ++n) {
        DvAudioRate rate = DvAudioRate::Hz48000;
        std::uint32_t samples = 0;
        ASSERT_TRUE(DvFrameSound(frames[n].data(), c.system, &rate, &samples)) << "frame " << n;
        EXPECT_EQ(c.rate, rate);
        ASSERT_EQ(SamplesOfFrame(c, n), samples) << "frame " << n;
        std::vector<std::uint8_t> read(samples * 4);
        ReadDvAudioSamples(frames[n].data(), c.system, read.data(), samples);
        EXPECT_EQ(0,
                  std::memcmp(read.data(), &pcm[static_cast<std::size_t>(DvAudioFrameStart(c.system, c.rate, n) * 4)],
                              read.size()))
            << "frame " << n;
        std::vector<std::uint8_t> silent = frames[n];
        BlankAudio(&silent, c.system);
        EXPECT_FALSE(DvFrameSound(silent.data(), c.system, &rate, &samples)) << "frame " << n;
    }
}

// Every frame's count lies in what AF SIZE can say and the frame can hold, and the starts stay
// exact over long streams (one second of the system, and far into a 32-bit frame count).
TEST_P(DvAudioLayout, CountsFitThePacksAndStayExactOverLongStreams) {
    const SoundCase& c = GetParam();
    const std::uint32_t fewest = DvAudioFewestSamples(c.system, c.rate);
    for (std::uint64_t n = 0; n < 3000; ++n) {
        const std::uint32_t samples = SamplesOfFrame(c, n);
        ASSERT_GE(samples, fewest) << "frame " << n;
        ASSERT_LE(samples, fewest + 63) << "frame " << n;
        ASSERT_LE(samples, DvAudioMostSamples(c.system)) << "frame " << n;
    }
    const std::uint64_t rate = SamplesPerSecond(c.rate);
    const bool pal = c.system == DvSystem::Pal625;
    // 25 frames a second, or 30000 frames every 1001 seconds.
    const std::uint64_t framesPerPeriod = pal ? 25 : 30000;
    const std::uint64_t samplesPerPeriod = pal ? rate : 1001 * rate;
    for (std::uint64_t periods : {std::uint64_t{1}, std::uint64_t{7}, std::uint64_t{4000000000} / framesPerPeriod}) {
        EXPECT_EQ(periods * samplesPerPeriod, DvAudioFrameStart(c.system, c.rate, periods * framesPerPeriod));
    }
}

INSTANTIATE_TEST_SUITE_P(SystemsAndRates, DvAudioLayout, testing::ValuesIn(kCases), NameOf);
INSTANTIATE_TEST_SUITE_P(SystemsAndRates, DvAudioLayoutAgainstFfmpeg, testing::ValuesIn(kCases), NameOf);

TEST(DvAudioLayoutCounts, LockedFortyEightKilohertzRepeatsItsPattern) {
    for (std::uint64_t n = 0; n < 10; ++n) {
        EXPECT_EQ(1920u, DvAudioFrameStart(DvSystem::Pal625, DvAudioRate::Hz48000, n + 1) -
                             DvAudioFrameStart(DvSystem::Pal625, DvAudioRate::Hz48000, n));
    }
    const std::uint32_t pattern[] = {1600, 1602, 1602, 1602, 1602};
    for (std::uint64_t n = 0; n < 15; ++n) {
        EXPECT_EQ(pattern[n % 5], DvAudioFrameStart(DvSystem::Ntsc525, DvAudioRate::Hz48000, n + 1) -
                                      DvAudioFrameStart(DvSystem::Ntsc525, DvAudioRate::Hz48000, n))
            << "frame " << n;
    }
}

// A frame is told to carry sound by its packs: frames that ffmpeg's encoder made without sound
// do not, a camcorder-like frame does, and so does a frame once sound is written into it, whose
// packs then read as the sound written and build the DVINFO the stream is offered with.
TEST(DvAudioLayoutPacks, TellFramesWithSoundAndNameTheSoundWritten) {
    const auto camcorder = dvtest::RealFrames(DvSystem::Pal625);
    ASSERT_FALSE(camcorder.empty());
    EXPECT_TRUE(DvFrameCarriesSound(camcorder.front().data(), DvSystem::Pal625));
    EXPECT_TRUE(DvInfoNamesSound(DvInfoFromFrame(camcorder.front().data(), DvSystem::Pal625)));

    for (const SoundCase& c : kCases) {
        if (!FfmpegWritesDv(c)) continue;
        auto frames = dvtest::FramesOfDataFile(std::string("sound-") + c.stem + "-ref.dv", c.system);
        ASSERT_FALSE(frames.empty());
        std::vector<std::uint8_t> frame = frames.front();
        BlankAudio(&frame, c.system);
        EXPECT_FALSE(DvFrameCarriesSound(frame.data(), c.system)) << c.stem;
        const DvInfoWords silent = DvInfoFromFrame(frame.data(), c.system);
        EXPECT_FALSE(DvInfoNamesSound(silent)) << c.stem;

        WriteDvAudioPacks(frame.data(), c.system, c.rate, SamplesOfFrame(c, 0));
        EXPECT_TRUE(DvFrameCarriesSound(frame.data(), c.system)) << c.stem;
        const DvInfoWords built = DvInfoFromFrame(frame.data(), c.system);
        const DvInfoWords named = DvInfoWithSound(silent, c.system, c.rate);
        EXPECT_EQ(0, std::memcmp(&built, &named, sizeof built)) << c.stem;
        EXPECT_TRUE(DvInfoNamesSound(named)) << c.stem;

        DvFramePacks packs;
        ASSERT_TRUE(ReadDvFramePacks(frame.data(), frame.size(), &packs));
        ASSERT_TRUE(packs.hasAudio) << c.stem;
        EXPECT_EQ(SamplesPerSecond(c.rate), packs.audio.sampleRate) << c.stem;
        EXPECT_EQ(2, packs.audio.channels) << c.stem;
        EXPECT_EQ(16, packs.audio.bits) << c.stem;
    }
}

// The 12-bit scale, by ffmpeg's decode of frames that carry these codes: the 512 smallest are
// the samples themselves, each further 256 codes step twice as far, and the negative codes
// mirror the positive ones (0xFFF - code for -1 - sample). 0x800 is the error code.
TEST(DvAudio12Bit, CodesTurnIntoTheSamplesFfmpegDecodesThemAs) {
    struct Code {
        std::uint16_t code;
        std::int16_t sample;
    };
    const Code codes[] = {
        {0x000, 0},     {0x001, 1},      {0x1FF, 511},    {0x200, 512},    {0x201, 514},   {0x2FF, 1022},
        {0x300, 1024},  {0x301, 1028},   {0x401, 2056},   {0x501, 4112},   {0x601, 8224},  {0x701, 16448},
        {0x7FF, 32704}, {0x801, -32641}, {0x802, -32577}, {0x900, -16353}, {0xA00, -8177}, {0xB00, -4089},
        {0xC00, -2045}, {0xD00, -1023},  {0xE00, -512},   {0xFFF, -1},
    };
    for (const Code& c : codes) {
        EXPECT_EQ(c.sample, DvSampleOf12BitCode(c.code)) << std::hex << c.code;
        EXPECT_EQ(c.code, Dv12BitCode(c.sample)) << c.sample;
    }
    // Every code but the error code is the code of the sample it turns into; every sample gets
    // the code of the nearest sample toward zero that has one (toward -1 below zero), never the
    // error code.
    for (std::uint32_t code = 0; code <= 0xFFF; ++code) {
        if (code == 0x800) continue;
        EXPECT_EQ(code, Dv12BitCode(DvSampleOf12BitCode(static_cast<std::uint16_t>(code)))) << code;
    }
    std::int32_t below = 0;  // the sample of the last code met going up from zero
    for (std::int32_t sample = 0; sample <= 32767; ++sample) {
        const std::uint16_t code = Dv12BitCode(static_cast<std::int16_t>(sample));
        const std::int32_t back = DvSampleOf12BitCode(code);
        if (back == sample) below = sample;
        ASSERT_EQ(below, back) << sample;
        const std::uint16_t mirrored = Dv12BitCode(static_cast<std::int16_t>(-1 - sample));
        ASSERT_EQ(code == 0x7FF ? 0x801 : 0xFFF - code, mirrored) << sample;
    }
}

// Four channels of 32 kHz: two pairs of 12-bit samples read back as the codes keep them, the
// first pair from the first half of the sequences; the packs name 12-bit sound of 4 channels.
TEST(DvAudio12Bit, FourChannelsReadBackAtTheCodesPrecisionAndThePacksNameThem) {
    for (const DvSystem system : {DvSystem::Pal625, DvSystem::Ntsc525}) {
        const std::uint32_t samples = static_cast<std::uint32_t>(DvAudioFrameStart(system, DvAudioRate::Hz32000, 2) -
                                                                 DvAudioFrameStart(system, DvAudioRate::Hz32000, 1));
        std::vector<std::uint8_t> frame = dvtest::RealFrames(system).front();
        BlankAudio(&frame, system);
        std::vector<std::uint8_t> pcm(samples * 8), back(samples * 8);
        for (size_t n = 0; n < pcm.size(); n += 2) {
            const auto sample = static_cast<std::uint16_t>(n * 2654435761u >> 7);
            pcm[n] = static_cast<std::uint8_t>(sample);
            pcm[n + 1] = static_cast<std::uint8_t>(sample >> 8);
        }
        WriteDvAudio12BitSamples(frame.data(), system, pcm.data(), samples);
        WriteDvAudioPacks(frame.data(), system, DvAudioRate::Hz32000, samples, DvAudioQuantisation::Bits12);
        ReadDvAudio12BitSamples(frame.data(), system, back.data(), samples);
        int wrong = 0;
        for (size_t n = 0; n < pcm.size(); n += 2) {
            const auto sample = static_cast<std::int16_t>(pcm[n] | pcm[n + 1] << 8);
            const auto kept = static_cast<std::uint16_t>(DvSampleOf12BitCode(Dv12BitCode(sample)));
            if (back[n] != static_cast<std::uint8_t>(kept) || back[n + 1] != static_cast<std::uint8_t>(kept >> 8))
                ++wrong;
        }
        EXPECT_EQ(0, wrong);
        DvFramePacks packs;
        ASSERT_TRUE(ReadDvFramePacks(frame.data(), frame.size(), &packs));
        ASSERT_TRUE(packs.hasAudio);
        EXPECT_EQ(32000u, packs.audio.sampleRate);
        EXPECT_EQ(4, packs.audio.channels);
        EXPECT_EQ(12, packs.audio.bits);
        EXPECT_TRUE(DvFrameCarriesSound(frame.data(), system));
        const DvInfoWords built = DvInfoFromFrame(frame.data(), system);
        EXPECT_EQ(DvAudioSourcePayload(system, DvAudioRate::Hz32000, samples, 1, DvAudioQuantisation::Bits12),
                  built.aauxSource1);
    }
}

}  // namespace
