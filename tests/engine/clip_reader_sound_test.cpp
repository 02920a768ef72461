// The clip reader's frames of type-2 files whose sound it takes from the file's PCM stream: each
// frame holds the stream's samples for it, and the sound costs the walk no system call of its
// own where the stream's chunks lie among the frames (ffmpeg's files, interleaving writers).
#include "engine/clip_reader.h"

#include "avi/dv_audio_layout.h"
#include "tests/support/dv_avi_fixture.h"
#include "tests/support/fixture_mutator.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace dvclip;

namespace {

// The system calls since the reader was opened.
DWORD Calls(const ClipReader& reader) { return reader.AccessCounts().reads + reader.AccessCounts().seeks; }

// A copy of a type-2 file whose sound stream's format tag (in the second strf of its header
// list: PCM, or extensible for four channels) names ADPCM, which DV does not carry: the same
// chunks, walked the same way, with the frames passed through as the file holds them.
bool WriteTwinWithUncarriedSound(const std::string& path, const std::string& twin) {
    std::vector<BYTE> bytes = dvtest::ReadWholeFile(path);
    const BYTE strf[] = {'s', 't', 'r', 'f'};
    const auto end = bytes.begin() + std::min<size_t>(bytes.size(), 64 * 1024);
    const auto first = std::search(bytes.begin(), end, std::begin(strf), std::end(strf));
    if (first == end) return false;
    const auto second = std::search(first + 4, end, std::begin(strf), std::end(strf));
    if (second == end || !((second[8] == 1 && second[9] == 0) || (second[8] == 0xFE && second[9] == 0xFF)))
        return false;
    second[8] = 2;
    second[9] = 0;
    return dvtest::WriteWholeFile(twin, bytes) == S_OK;
}

struct Range {
    DWORD first;
    DWORD count;
};

// Reads the range's frames; the system calls it took.
DWORD ReadRange(const std::string& path, const Range& range, DvSystem system, std::vector<std::vector<BYTE>>* frames,
                bool* writesSound) {
    ClipReader reader;
    ClipFormat format;
    EXPECT_EQ(S_OK, reader.Open(dvtest::Wide(path).c_str(), range.first, &format)) << path;
    *writesSound = reader.WritesStreamSound();
    const DWORD frameSize = TraitsOf(system).frameSize;
    const DWORD opened = Calls(reader);
    for (DWORD n = 0; n < range.count; ++n) {
        std::vector<BYTE> buffer(frameSize + ClipReader::kChunkHeaderRoom);
        EXPECT_EQ(S_OK, reader.ReadFrame(buffer.data(), static_cast<DWORD>(buffer.size())))
            << path << " frame " << range.first + n;
        buffer.resize(frameSize);
        frames->push_back(std::move(buffer));
    }
    return Calls(reader) - opened;
}

// A type-2 file whose frames carry no sound, and the sound stream its frames play.
struct SoundFile {
    std::string name;
    std::string path;
    DvSystem system;
    DvAudioRate rate;
    std::vector<BYTE> stream;                                        // the stream's bytes from its first sample on
    DvAudioQuantisation quantisation = DvAudioQuantisation::Bits16;  // 12-bit: four channels
    // The stream headers' dwStart: the DV stream's in frames, the sound stream's in samples.
    DWORD videoStart = 0;
    DWORD soundStart = 0;
    // Reads a frame of its own the sound may take: 0 where the stream's chunks lie beside or
    // ahead of the frames they play with, 1 where they lie behind them (after frames they do not
    // play with): the walk has not come to them yet.
    DWORD ownReadsPerFrame = 0;
};

// file, written to path with the stream headers' dwStart values of `starts` (the first strh is
// the DV stream's, the second the sound stream's; both count in their own units: frames, and
// samples for ffmpeg's and the fixture's sound headers).
SoundFile WithStarts(SoundFile file, const std::string& path, DWORD videoStart, DWORD soundStart,
                     DWORD ownReadsPerFrame = 0) {
    std::vector<BYTE> bytes = dvtest::ReadWholeFile(file.path);
    const BYTE strh[] = {'s', 't', 'r', 'h'};
    constexpr size_t kStartOffset = 8 + 28;  // past the chunk header: type, handler, flags, ..., scale, rate
    auto at = bytes.begin();
    for (const DWORD start : {videoStart, soundStart}) {
        at = std::search(at + 1, bytes.end(), std::begin(strh), std::end(strh));
        EXPECT_TRUE(at != bytes.end()) << file.name;
        if (at == bytes.end()) return file;
        std::memcpy(&*at + kStartOffset, &start, sizeof start);
    }
    EXPECT_EQ(S_OK, dvtest::WriteWholeFile(path, bytes));
    file.name += " starting at frame " + std::to_string(videoStart) + " and sample " + std::to_string(soundStart);
    file.path = path;
    file.videoStart = videoStart;
    file.soundStart = soundStart;
    file.ownReadsPerFrame = ownReadsPerFrame;
    return file;
}

// ffmpeg's files (12 frames, a longer stream of 1,024-sample chunks among them), with ffmpeg's
// own decode of their stream.
std::vector<SoundFile> FfmpegFiles() {
    struct Case {
        DvSystem system;
        DvAudioRate rate;
        const char* stem;
        DvAudioQuantisation quantisation;
    };
    constexpr DvAudioQuantisation k16 = DvAudioQuantisation::Bits16;
    const Case cases[] = {
        {DvSystem::Pal625, DvAudioRate::Hz48000, "pal-48000", k16},
        {DvSystem::Pal625, DvAudioRate::Hz44100, "pal-44100", k16},
        {DvSystem::Pal625, DvAudioRate::Hz32000, "pal-32000", k16},
        {DvSystem::Ntsc525, DvAudioRate::Hz48000, "ntsc-48000", k16},
        {DvSystem::Ntsc525, DvAudioRate::Hz44100, "ntsc-44100", k16},
        {DvSystem::Ntsc525, DvAudioRate::Hz32000, "ntsc-32000", k16},
        {DvSystem::Pal625, DvAudioRate::Hz32000, "pal-32000-4ch", DvAudioQuantisation::Bits12},
        {DvSystem::Ntsc525, DvAudioRate::Hz32000, "ntsc-32000-4ch", DvAudioQuantisation::Bits12},
    };
    std::vector<SoundFile> files;
    for (const Case& c : cases) {
        SoundFile file{std::string("ffmpeg ") + c.stem, dvtest::DataFile(std::string("sound-") + c.stem + ".avi"),
                       c.system, c.rate,
                       dvtest::ReadWholeFile(dvtest::DataFile(std::string("sound-") + c.stem + ".pcm"))};
        file.quantisation = c.quantisation;
        files.push_back(file);
    }
    return files;
}

// The fixture's layouts of frames without sound and a 48 kHz stream (a chunk after every frame;
// NTSC's chunks of 1,601 samples drift against the frames' counts), with the stream's bytes as
// the chunk tree holds them: the data of every '01wb' chunk right after a frame, in the file's
// order (the fixture's other '01wb' chunks, before some frames, are named by no index).
SoundFile FixtureFile(const dvtest::ScopedTempDir& temp, const std::string& name, dvtest::FixtureRecipe recipe) {
    recipe.kind = dvtest::FileKind::Type2Avi;
    recipe.source = dvtest::FrameSource::StampedSilent;
    recipe.frameCount = 12;
    SoundFile file{"fixture " + name, temp.File(name + ".avi"), recipe.system, DvAudioRate::Hz48000, {}};
    EXPECT_EQ(S_OK, dvtest::WriteDvAvi(file.path, recipe)) << name;
    const dvtest::FixtureMutator tree(dvtest::ReadWholeFile(file.path));
    const std::vector<dvtest::ChunkSite>& chunks = tree.Chunks();
    for (size_t n = 1; n < chunks.size(); ++n) {
        const dvtest::ChunkSite& chunk = chunks[n];
        if (chunk.id != mmioFOURCC('0', '1', 'w', 'b') || chunks[n - 1].id != mmioFOURCC('0', '0', 'd', 'c')) continue;
        const auto data = tree.Original().begin() + static_cast<std::ptrdiff_t>(chunk.offset + 8);
        file.stream.insert(file.stream.end(), data, data + chunk.size);
    }
    return file;
}

// The whole clip and a cut: every frame holds the samples that play with it, those of the
// timeline from DvAudioFrameStart(its frame on the timeline) on, where the streams' headers
// place frame 0 and the stream's first sample, silence where the stream has none; and the sound
// costs no more calls than stepping over its chunks does, but for the first frame of a range,
// whose sound may begin in a chunk before its picture.
TEST(ClipReaderSound, FramesGetTheirSamplesInTheWalksOwnCalls) {
    dvtest::ScopedTempDir temp;
    ASSERT_TRUE(temp.Valid());
    std::vector<SoundFile> files = FfmpegFiles();
    dvtest::FixtureRecipe recipe;
    files.push_back(FixtureFile(temp, "pal", recipe));
    recipe.recordLists = dvtest::RecordLists::EveryFrame;
    files.push_back(FixtureFile(temp, "pal-record-lists", recipe));
    recipe.recordLists = dvtest::RecordLists::None;
    recipe.junkEvery = 3;
    files.push_back(FixtureFile(temp, "pal-unindexed-sound-chunks", recipe));
    recipe.junkEvery = 0;
    recipe.system = DvSystem::Ntsc525;
    files.push_back(FixtureFile(temp, "ntsc", recipe));
    // Sound that starts after the frames (by 2.5 PAL frames, by 3,003 NTSC samples), before
    // them (the DV stream starting 3 frames into the timeline: each frame's sound then lies in
    // the file 3 frames on), and both.
    const auto named = [&files](const std::string& name) {
        return *std::find_if(files.begin(), files.end(), [&name](const SoundFile& file) { return file.name == name; });
    };
    files.push_back(WithStarts(named("ffmpeg pal-48000"), temp.File("sound-late.avi"), 0, 4800));
    files.push_back(WithStarts(named("ffmpeg pal-44100"), temp.File("video-late.avi"), 3, 0, 1));
    files.push_back(WithStarts(named("ffmpeg ntsc-48000"), temp.File("both-late.avi"), 2, 3003));
    files.push_back(WithStarts(named("fixture pal"), temp.File("fixture-sound-late.avi"), 1, 100));

    for (const SoundFile& file : files) {
        ASSERT_FALSE(file.stream.empty()) << file.name << ": the data files are missing";
        const std::string twin = temp.File("twin.avi");
        ASSERT_TRUE(WriteTwinWithUncarriedSound(file.path, twin)) << file.name;
        for (const Range& range : {Range{0, 12}, Range{7, 5}}) {
            std::vector<std::vector<BYTE>> frames, passed;
            bool writes = false, twinWrites = true;
            const DWORD calls = ReadRange(file.path, range, file.system, &frames, &writes);
            const DWORD twinCalls = ReadRange(twin, range, file.system, &passed, &twinWrites);
            ASSERT_TRUE(writes && !twinWrites) << file.name;
            EXPECT_LE(calls, twinCalls + 1 + file.ownReadsPerFrame * range.count)
                << file.name << " from frame " << range.first;
            const std::uint32_t bytesPerSample = 2 * DvAudioChannels(file.quantisation);
            std::vector<BYTE> got(DvAudioMostSamples(file.system) * bytesPerSample);
            for (DWORD n = 0; n < frames.size(); ++n) {
                const DWORD frame = range.first + n;
                const std::uint64_t start = DvAudioFrameStart(file.system, file.rate, file.videoStart + frame);
                const auto count = static_cast<std::uint32_t>(
                    DvAudioFrameStart(file.system, file.rate, file.videoStart + frame + 1) - start);
                // Before the stream's first sample and past its end, silence.
                std::vector<BYTE> expected(count * bytesPerSample);
                for (std::uint32_t k = 0; k < count; ++k) {
                    const std::uint64_t sample = start + k;
                    const std::uint64_t at = (sample - file.soundStart) * bytesPerSample;
                    if (sample < file.soundStart || at >= file.stream.size()) continue;
                    std::memcpy(&expected[k * bytesPerSample], &file.stream[static_cast<size_t>(at)], bytesPerSample);
                }
                // Four channels come back at the precision of their 12-bit codes.
                for (size_t byte = 0; file.quantisation == DvAudioQuantisation::Bits12 && byte < expected.size();
                     byte += 2) {
                    const auto kept = static_cast<std::uint16_t>(DvSampleOf12BitCode(
                        Dv12BitCode(static_cast<std::int16_t>(expected[byte] | expected[byte + 1] << 8))));
                    expected[byte] = static_cast<BYTE>(kept);
                    expected[byte + 1] = static_cast<BYTE>(kept >> 8);
                }
                if (file.quantisation == DvAudioQuantisation::Bits12) {
                    ReadDvAudio12BitSamples(frames[n].data(), file.system, got.data(), count);
                } else {
                    ReadDvAudioSamples(frames[n].data(), file.system, got.data(), count);
                }
                EXPECT_EQ(0, std::memcmp(got.data(), expected.data(), expected.size()))
                    << file.name << " frame " << frame;
            }
        }
    }
}

}  // namespace
