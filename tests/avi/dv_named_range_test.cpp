// Ranges named by timecode and by time, as a user writes them: a table of good ranges with what
// they mean, and of bad ones with the word that says why.
#include "avi/dv_named_range.h"

#include <gtest/gtest.h>

#include <string>

using namespace dvclip;

namespace {

// The time columns of the tables below are in microseconds, so 90 * kSecond stands for 1:30.
constexpr std::int64_t kSecond = 1000000;

struct GoodRange {
    const char* text;
    DvNamedRange::Kind kind;
    DvNamedRange::End end;
    const char* in;  // timecodes as DvTimecodeText writes them; "" for a time range
    const char* out;
    std::int64_t start;  // microseconds
    // An end for End::Out and a length for End::Length. The 0 in clip-end rows and in
    // timecode-to-timecode rows is filler that the test doesn't compare.
    std::int64_t endOrLength;
};

using Kind = DvNamedRange::Kind;
using End = DvNamedRange::End;

// The last row shows that digits finer than a microsecond are dropped, not rounded:
// 1:02:03.0000009 is 3600 + 120 + 3 = 3723 seconds exactly, though the rest is 0.9 microseconds.
const GoodRange kGoodRanges[] = {
    {"10:00:05:00-10:00:20:12", Kind::Timecode, End::Out, "10:00:05:00", "10:00:20:12", 0, 0},
    {"10:00:05:00", Kind::Timecode, End::ClipEnd, "10:00:05:00", "", 0, 0},
    {"01:02:03;04-01:02:05;00", Kind::Timecode, End::Out, "01:02:03;04", "01:02:05;00", 0, 0},
    {"23:59:59:29+2s", Kind::Timecode, End::Length, "23:59:59:29", "", 0, 2 * kSecond},
    {"12.5s+30s", Kind::Time, End::Length, "", "", 12500000, 30 * kSecond},
    {"12.5s-42.5s", Kind::Time, End::Out, "", "", 12500000, 42500000},
    {"00:00:12.5-00:00:42.5", Kind::Time, End::Out, "", "", 12500000, 42500000},
    {"1:30", Kind::Time, End::ClipEnd, "", "", 90 * kSecond, 0},
    {"0s+0.04s", Kind::Time, End::Length, "", "", 0, 40000},
    {"1:02:03.0000009+1:00", Kind::Time, End::Length, "", "", 3723 * kSecond, 60 * kSecond},
};

TEST(DvNamedRange, ReadsEveryFormAsItMeans) {
    for (const GoodRange& good : kGoodRanges) {
        SCOPED_TRACE(good.text);
        DvNamedRange range;
        std::string error;
        // An assertion, since the fields compared below mean nothing after a failed parse.
        ASSERT_TRUE(ParseDvNamedRange(good.text, &range, &error)) << error;
        EXPECT_EQ(range.kind, good.kind);
        EXPECT_EQ(range.end, good.end);
        if (good.kind == Kind::Timecode) {
            EXPECT_EQ(DvTimecodeText(range.in), good.in);
            if (good.end == End::Out) {
                EXPECT_EQ(DvTimecodeText(range.out), good.out);
            }
        } else {
            EXPECT_EQ(range.startMicroseconds, good.start);
        }
        // Skips clip ends, which have no value, and timecode outs, already compared as text. A
        // length after a timecode still gets here: 23:59:59:29+2s must give 2000000.
        if (good.end != End::ClipEnd && !(good.kind == Kind::Timecode && good.end == End::Out)) {
            EXPECT_EQ(range.endMicroseconds, good.endOrLength);
        }
    }
}

struct BadRange {
    const char* text;
    const char* why;  // a part of the error
};

// Several rows sit just past a limit: hour 24, minute 60, frame 30, second 60. A length must be a
// time even after a timecode, and an end equal to its start is refused like an earlier one.
const BadRange kBadRanges[] = {
    {"", "no start"},
    {"-10s", "no start"},
    {"10:00:05:00-", "no end"},
    {"10s+", "no length"},
    {"24:00:00:00", "no timecode"},
    {"10:60:00:00", "no timecode"},
    {"10:00:00:30", "no timecode"},
    {"10:0x:00:00", "no timecode"},
    {"10:00:00:00:00", "no time"},
    {"12.5", "no time"},
    {"12.5m", "no time"},
    {"1:60", "no time"},
    {"1:75:00", "no time"},
    {"12.s", "no time"},
    {"1;30", "no time"},
    {"10:00:05:00-20s", "name both ends alike"},
    {"5s-10:00:05:00", "name both ends alike"},
    {"10:00:05:00+10:00:06:00", "no time"},
    {"20s-10s", "ends before it starts"},
    {"20s-20s", "ends before it starts"},
    {"20s+0s", "length of 0"},
    {"99999999999s", "past any recording"},
};

TEST(DvNamedRange, RefusesWhatIsNoRangeAndSaysWhy) {
    for (const BadRange& bad : kBadRanges) {
        SCOPED_TRACE(bad.text);
        DvNamedRange range;
        std::string error;
        EXPECT_FALSE(ParseDvNamedRange(bad.text, &range, &error));
        // Looks for a part of the message, so its wording can change around the key words.
        EXPECT_NE(error.find(bad.why), std::string::npos) << error;
    }
}

TEST(DvNamedRange, TimesBecomeTheNearestFrame) {
    struct Case {
        std::int64_t microseconds;
        std::uint32_t numerator, denominator;
        std::uint64_t frame;
    };
    // The frame is the time in seconds times numerator / denominator, rounded to nearest: 60 s at
    // 30000/1001 is 1798.2, so 1798. A time before zero gives frame 0.
    const Case cases[] = {
        {0, 25, 1, 0},
        {12500000, 25, 1, 313},                 // 312.5 frames: the half rounds up
        {12479999, 25, 1, 312},                 // 311.99996
        {19999, 25, 1, 0},                      // just under half a frame
        {20000, 25, 1, 1},                      // half a frame
        {60 * kSecond, 30000, 1001, 1798},      // 1798.2
        {3600 * kSecond, 30000, 1001, 107892},  // 107892.1
        {-5, 25, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.microseconds);
        EXPECT_EQ(DvFrameNearestTime(c.microseconds, c.numerator, c.denominator), c.frame);
    }
}

}  // namespace

namespace {

// Every frame number of a day comes back from its timecode, and the drop-frame count skips
// exactly the numbers it should: ;00 and ;01 of each minute but the tenth.
TEST(DvTimecodeOfFrameNumber, InvertsTheFrameNumberOverAWholeDay) {
    struct System {
        DvSystem system;
        bool drop;
    };
    // Drop-frame counting is paired with the 525-line system only.
    for (const System s :
         {System{DvSystem::Pal625, false}, System{DvSystem::Ntsc525, false}, System{DvSystem::Ntsc525, true}}) {
        // With drop-frame, 2 numbers are skipped in 9 of every 10 minutes, 2592 a day, which
        // leaves 2592000 - 2592 = 2589408 frames.
        const std::uint32_t day = DvTimecodeFramesPerDay(s.drop, s.system);
        for (std::uint32_t n = 0; n < day; ++n) {
            const DvTimecode timecode = DvTimecodeOfFrameNumber(n, s.drop, s.system);
            // Stops at the first mismatch; an expectation could report millions of them.
            ASSERT_EQ(DvTimecodeFrameNumber(timecode, s.system), n) << DvTimecodeText(timecode);
            if (s.drop && timecode.frames < 2 && timecode.seconds == 0) {
                ASSERT_EQ(timecode.minutes % 10, 0) << DvTimecodeText(timecode);
            }
        }
        // The number one past the last frame wraps round to midnight.
        EXPECT_EQ(DvTimecodeText(DvTimecodeOfFrameNumber(day, s.drop, s.system)),
                  s.drop ? "00:00:00;00" : "00:00:00:00");
    }
    // Minute 0 skips nothing and holds 60 * 30 = 1800 frames, numbered 0 to 1799, so frame 1800 is
    // the first to jump over ;00 and ;01.
    EXPECT_EQ(DvTimecodeText(DvTimecodeOfFrameNumber(1800, true, DvSystem::Ntsc525)), "00:01:00;02");
    // Ten minutes hold 18000 - 9 * 2 = 17982 frames, and the tenth minute starts at ;00 again.
    EXPECT_EQ(DvTimecodeText(DvTimecodeOfFrameNumber(17982, true, DvSystem::Ntsc525)), "00:10:00;00");
}

}  // namespace
