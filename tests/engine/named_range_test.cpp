// Ranges named by timecode and by time, made frames of real DV clips (ffmpeg's frames, whose
// timecode counts on from -timecode): the frames each names, and the refusals of timecodes
// that no frame or two frames carry.
#include "engine/named_range.h"

#include "tests/support/dv_avi_fixture.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace dvclip;

namespace {

using dvtest::DataFile;
using dvtest::Wide;

// A raw DV file of the frames, in order.
std::wstring WriteRaw(const dvtest::ScopedTempDir& dir, const std::string& name,
                      const std::vector<std::vector<BYTE>>& frames) {
    const std::string path = dir.File(name);
    FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    for (const std::vector<BYTE>& frame : frames) std::fwrite(frame.data(), 1, frame.size(), file);
    std::fclose(file);
    return Wide(path);
}

DvNamedRange Range(const char* text) {
    DvNamedRange range;
    std::string error;
    EXPECT_TRUE(ParseDvNamedRange(text, &range, &error)) << text << ": " << error;
    return range;
}

struct Resolved {
    HRESULT hr;
    DWORD first = 0;
    DWORD count = 0;
    std::string reason;
};

Resolved Resolve(const std::wstring& path, const char* text) {
    Resolved resolved;
    std::wstring reason;
    resolved.hr = ResolveNamedRange(path.c_str(), Range(text), &resolved.first, &resolved.count, &reason);
    resolved.reason = std::string(reason.begin(), reason.end());
    return resolved;
}

// pal-dated.dv: 5 frames, timecode 10:20:30:00 to 10:20:30:04. ntsc-drop.dv: 6 frames from the
// drop-frame timecode 01:02:59;28, which skips ;00 and ;01 of minute 3.
TEST(NamedRange, NamesTheFramesOfRealClips) {
    const std::wstring pal = Wide(DataFile("pal-dated.dv"));
    const std::wstring ntsc = Wide(DataFile("ntsc-drop.dv"));
    struct Case {
        const std::wstring* path;
        const char* range;
        DWORD first, count;
    };
    const Case cases[] = {
        {&pal, "10:20:30:01-10:20:30:03", 1, 3},
        {&pal, "10:20:30:02", 2, 0},
        {&pal, "10:20:30:00-10:20:30:00", 0, 1},
        {&pal, "10:20:30:01+0.08s", 1, 2},
        {&pal, "0.04s+0.12s", 1, 3},
        {&pal, "0.05s-0.15s", 1, 3},  // 1.25 and 3.75 frames: from frame 1 up to frame 4
        {&pal, "0:00.1", 3, 0},       // 2.5 frames: the half rounds up
        {&ntsc, "01:02:59;29-01:03:00;03", 1, 3},
        {&ntsc, "01:03:00:02", 2, 0},  // a ':' names the same frame as the ';'
        {&ntsc, "0.1s+0.1s", 3, 3},    // 2.997 frames, then 5.994
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        const Resolved resolved = Resolve(*c.path, c.range);
        ASSERT_EQ(resolved.hr, S_OK) << resolved.reason;
        EXPECT_EQ(resolved.first, c.first);
        EXPECT_EQ(resolved.count, c.count);
    }
}

TEST(NamedRange, RefusesTimecodesThatNameNoOneFrame) {
    dvtest::ScopedTempDir dir;
    ASSERT_TRUE(dir.Valid());
    const auto frames = dvtest::FramesOfDataFile("pal-dated.dv", DvSystem::Pal625);
    ASSERT_EQ(frames.size(), 5u);
    std::vector<std::vector<BYTE>> twice = frames;
    twice.insert(twice.end(), frames.begin(), frames.end());
    const std::wstring retaped = WriteRaw(dir, "retaped.dv", twice);
    const std::wstring pal = Wide(DataFile("pal-dated.dv"));
    // The same frames with their subcode blank (0xFF: no information), as from a tape never
    // striped with timecode.
    std::vector<std::vector<BYTE>> blank = frames;
    for (std::vector<BYTE>& frame : blank) {
        for (size_t sequence = 0; sequence < 12; ++sequence) {
            BYTE* subcode = frame.data() + sequence * 150 * 80 + 80;
            for (size_t block = 0; block < 2; ++block)
                std::fill(subcode + block * 80 + 3, subcode + block * 80 + 80, 0xFF);
        }
    }
    const std::wstring silent = WriteRaw(dir, "unstriped.dv", blank);

    struct Case {
        const std::wstring* path;
        const char* range;
        const char* why;
    };
    const Case cases[] = {
        {&pal, "11:00:00:00", "no frame of"},
        {&pal, "11:00:00:00", "runs from 10:20:30:00 to 10:20:30:04"},
        {&pal, "10:20:30:01-10:20:31:00", "carries the timecode 10:20:31:00"},
        {&pal, "10:20:30:03-10:20:30:01", "comes before the in point"},
        {&pal, "10:20:30:01+0.01s", "shorter than one frame"},
        {&pal, "1s+0.01s", "shorter than one frame"},
        {&retaped, "10:20:30:02", "stands twice"},
        {&retaped, "10:20:30:02", "frames 2 and 7"},
        {&retaped, "10:20:30:00-10:20:30:04", "stands twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.range) + " / " + c.why);
        const Resolved resolved = Resolve(*c.path, c.range);
        EXPECT_EQ(resolved.hr, E_FAIL);
        EXPECT_NE(resolved.reason.find(c.why), std::string::npos) << resolved.reason;
    }

    // Frames that carry no timecode at all say so; a time still names their frames.
    const Resolved none = Resolve(silent, "10:20:30:00");
    EXPECT_EQ(none.hr, E_FAIL);
    EXPECT_NE(none.reason.find("carry no timecode"), std::string::npos) << none.reason;
    const Resolved byTime = Resolve(silent, "0.08s");
    EXPECT_EQ(byTime.hr, S_OK);
    EXPECT_EQ(byTime.first, 2u);
}

TEST(NamedRange, ReportsAFileItCannotRead) {
    dvtest::ScopedTempDir dir;
    ASSERT_TRUE(dir.Valid());
    const Resolved missing = Resolve(dir.WideFile(L"missing.dv"), "10s");
    EXPECT_TRUE(FAILED(missing.hr));
    EXPECT_NE(missing.hr, E_FAIL);
    EXPECT_TRUE(missing.reason.empty());
}

}  // namespace
