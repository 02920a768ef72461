// The sound of type-2 clips as the filter delivers it in a real graph: frames that carry no
// sound get their AVI's PCM stream written into them, sample for sample in the frames that a
// cut plays; frames with sound of their own, and frames whose stream DV cannot carry, arrive as
// the file holds them.
#include "avi/dv_audio_layout.h"
#include "avi/dv_frame_packs.h"

#include "tests/filter/clip_filter_harness.h"
#include "tests/support/fixture_mutator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace dvclip;

namespace {

constexpr DWORD kWaitMs = 15000;

struct SoundCase {
    dvclip::DvSystem system;
    DvAudioRate rate;
    const char* stem;  // the test data files sound-STEM.avi and .pcm: 12 frames, a longer stream
};

const SoundCase kCases[] = {
    {dvclip::DvSystem::Pal625, DvAudioRate::Hz48000, "pal-48000"},
    {dvclip::DvSystem::Pal625, DvAudioRate::Hz44100, "pal-44100"},
    {dvclip::DvSystem::Pal625, DvAudioRate::Hz32000, "pal-32000"},
    {dvclip::DvSystem::Ntsc525, DvAudioRate::Hz48000, "ntsc-48000"},
    {dvclip::DvSystem::Ntsc525, DvAudioRate::Hz44100, "ntsc-44100"},
    {dvclip::DvSystem::Ntsc525, DvAudioRate::Hz32000, "ntsc-32000"},
};

class SoundGraph : public dvtest::ClipFilterTest {
protected:
    void TearDown() override {
        graph.reset();
        ClipFilterTest::TearDown();
    }

    // Plays the ranges of the file, each (first, count), through a Sample Grabber.
    std::vector<dvtest::GrabbedSample> Play(const std::string& path,
                                            std::initializer_list<std::pair<DWORD, DWORD>> ranges) {
        for (const auto& range : ranges)
            EXPECT_EQ(S_OK, clip.control->AddClip(path.c_str(), range.first, range.second));
        graph = std::make_unique<dvtest::GrabberGraph>();
        EXPECT_EQ(S_OK, graph->Build(clip.filter.Get(), L"DV clips"));
        EXPECT_TRUE(graph->RunToCompletion(kWaitMs)) << "the graph did not complete";
        EXPECT_EQ(S_OK, graph->Control()->Stop());
        EXPECT_EQ(0u, graph->CountEvents(EC_ERRORABORT));
        return graph->Recorder().Samples();
    }

    DVINFO OfferedDvInfo() {
        MediaTypeValue type;
        EXPECT_EQ(S_OK, graph->GrabberInput()->ConnectionMediaType(&type));
        DVINFO info = {};
        if (type.cbFormat == sizeof info) std::memcpy(&info, type.pbFormat, sizeof info);
        return info;
    }

    std::unique_ptr<dvtest::GrabberGraph> graph;
};

class StreamSound : public SoundGraph, public testing::WithParamInterface<SoundCase> {};

// A cut deep in the file, then the file's start: every frame holds the stream's samples from
// DvAudioFrameStart(its frame) on, read back at the format's places, and packs that say so; the
// offered type's DVINFO is the one the file's first frame now carries.
TEST_P(StreamSound, EveryFrameOfACutCarriesTheStreamsSamplesForThatFrame) {
    const SoundCase& c = GetParam();
    const std::string path = dvtest::DataFile(std::string("sound-") + c.stem + ".avi");
    const std::vector<BYTE> pcm = dvtest::ReadWholeFile(dvtest::DataFile(std::string("sound-") + c.stem + ".pcm"));
    ASSERT_FALSE(pcm.empty()) << "the ffmpeg data files are missing";
    const std::vector<dvtest::GrabbedSample> samples = Play(path, {{7, 5}, {0, 3}});
    const DWORD frames[] = {7, 8, 9, 10, 11, 0, 1, 2};
    ASSERT_EQ(std::size(frames), samples.size());

    for (size_t i = 0; i < samples.size(); ++i) {
        const std::vector<BYTE>& frame = samples[i].data;
        ASSERT_EQ(TraitsOf(c.system).frameSize, frame.size());
        const std::uint64_t start = DvAudioFrameStart(c.system, c.rate, frames[i]);
        const std::uint32_t count =
            static_cast<std::uint32_t>(DvAudioFrameStart(c.system, c.rate, frames[i] + 1) - start);
        int wrong = 0;
        for (std::uint32_t k = 0; k < count; ++k) {
            for (std::uint32_t channel = 0; channel < 2; ++channel) {
                const BYTE* at = &frame[DvAudioSampleOffset(c.system, channel, k)];
                const BYTE* expected = &pcm[static_cast<size_t>((start + k) * 4 + channel * 2)];
                if (at[0] != expected[1] || at[1] != expected[0]) ++wrong;
            }
        }
        EXPECT_EQ(0, wrong) << "frame " << frames[i];
        DvFramePacks packs;
        ASSERT_TRUE(ReadDvFramePacks(frame.data(), frame.size(), &packs));
        EXPECT_TRUE(packs.hasAudio);
        EXPECT_EQ(SamplesPerSecond(c.rate), packs.audio.sampleRate);
        EXPECT_EQ(2, packs.audio.channels);
        EXPECT_EQ(16, packs.audio.bits);
    }

    const DVINFO offered = OfferedDvInfo();
    const DvInfoWords fromFrame = DvInfoFromFrame(samples[5].data.data(), c.system);
    EXPECT_EQ(fromFrame.aauxSource, offered.dwDVAAuxSrc);
    EXPECT_EQ(fromFrame.aauxControl, offered.dwDVAAuxCtl);
    EXPECT_EQ(fromFrame.aauxSource1, offered.dwDVAAuxSrc1);
    EXPECT_EQ(fromFrame.aauxControl1, offered.dwDVAAuxCtl1);
    EXPECT_EQ(fromFrame.vauxSource, offered.dwDVVAuxSrc);
    EXPECT_EQ(fromFrame.vauxControl, offered.dwDVVAuxCtl);
}

INSTANTIATE_TEST_SUITE_P(SystemsAndRates, StreamSound, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SoundCase>& info) {
                             std::string name = info.param.stem;
                             name[name.find('-')] = '_';
                             return name;
                         });

// Frames that carry sound of their own beside a stream DV could carry (real DV frames in a
// type-2 fixture, its PCM stream 48 kHz stereo), and frames beside a stream DV cannot carry
// (ffmpeg's files of 22.05 kHz or one channel): every frame arrives as the file holds it.
TEST_F(SoundGraph, FramesWithTheirOwnSoundOrAStreamDvCannotCarryArriveByteForByte) {
    dvtest::FixtureRecipe recipe;
    recipe.kind = dvtest::FileKind::Type2Avi;
    recipe.source = dvtest::FrameSource::RealDv;
    recipe.frameCount = 6;
    const std::string own = dir.File("own-sound.avi");
    ASSERT_EQ(S_OK, dvtest::WriteDvAvi(own, recipe));
    std::vector<std::vector<BYTE>> ownFrames;
    for (DWORD n = 0; n < recipe.frameCount; ++n) ownFrames.push_back(dvtest::ExpectedFrame(recipe, n));

    struct Case {
        std::string path;
        std::vector<std::vector<BYTE>> frames;
    };
    const Case cases[] = {
        {own, ownFrames},
        {dvtest::DataFile("sound-pal-22050.avi"),
         dvtest::FramesOfDataFile("sound-pal-22050-frames.dv", DvSystem::Pal625)},
        {dvtest::DataFile("sound-pal-mono.avi"),
         dvtest::FramesOfDataFile("sound-pal-mono-frames.dv", DvSystem::Pal625)},
    };
    for (const Case& c : cases) {
        ASSERT_GE(c.frames.size(), 5u) << c.path;
        clip = dvtest::ClipFilter();
        ASSERT_EQ(S_OK, dvtest::CreateClipFilter(&clip));
        graph.reset();
        const std::vector<dvtest::GrabbedSample> samples = Play(c.path, {{1, 4}});
        ASSERT_EQ(4u, samples.size()) << c.path;
        for (size_t i = 0; i < samples.size(); ++i)
            EXPECT_TRUE(samples[i].data == c.frames[1 + i]) << c.path << " frame " << 1 + i;
        graph.reset();
    }
}

}  // namespace
