// Where a type-2 file's sound stream starts on the file's timeline: its header's dwStart in
// samples of its own rate, whatever units the header counts in.
#include "avi/avi_sound_stream.h"

#include <gtest/gtest.h>

using namespace dvclip;

namespace {

struct StartCase {
    const char* name;
    std::uint32_t start, scale, rate;  // the stream header's dwStart, dwScale, dwRate
    std::uint32_t samplesPerSecond;
    std::uint64_t sample;  // the timeline sample of its first sample
};

const StartCase kStartCases[] = {
    {"at the start", 0, 1, 48000, 48000, 0},
    {"in samples (ffmpeg's header)", 4800, 1, 48000, 48000, 4800},
    {"in blocks of 4 bytes at the byte rate", 4800, 4, 192000, 48000, 4800},
    {"in milliseconds", 100, 1, 1000, 44100, 4410},
    {"in frames of 30 a second", 1, 1, 30, 44100, 1470},
    {"a third of a sample rounds down", 1, 1, 96000, 32000, 0},
    {"two thirds of a sample round up", 2, 1, 96000, 32000, 1},
    {"seconds and a part, past 32 bits of units", 4000000001u, 3, 1000, 48000, 576000000144ull},
    {"a header without a rate starts at once", 4800, 1, 0, 48000, 0},
    {"past years of sound: as good as never", 0xFFFFFFFFu, 0xFFFFFFFFu, 1, 48000, std::uint64_t{1} << 44},
};

TEST(SoundStreamStart, IsTheHeadersStartInSamplesOfTheStreamsRate) {
    for (const StartCase& c : kStartCases) {
        AviSoundStream stream;
        stream.start = c.start;
        stream.scale = c.scale;
        stream.rate = c.rate;
        stream.samplesPerSecond = c.samplesPerSecond;
        EXPECT_EQ(c.sample, SoundStreamStartSample(stream)) << c.name;
    }
}

}  // namespace
