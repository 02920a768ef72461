// Where a run of frames stops being one recording: continuous recordings (across seconds,
// minutes, midnight and dropped timecode numbers) give no break, and each planted break is found
// at its frame, once, whatever else the frames around it lack.
#include "avi/dv_break_finder.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace dvclip;

namespace {

// Frames of one recording: the timecode and the recorder's clock run on with the frames.
struct Recording {
    DvSystem system = DvSystem::Pal625;
    DvTimecode timecode = {10, 20, 30, 0, false};
    DvRecordingDateTime clock = {2004, 7, 15, 14, 30, 0};
    std::uint8_t displayMode = kDvDisplay4x3;
    DvAudioFormat audio = {48000, 2, 16};
};

// The timecode of the frame after one: counted by hand, as a recorder counts (a drop-frame
// count leaves out frames 0 and 1 of every minute but each tenth).
DvTimecode NextTimecode(DvTimecode t, DvSystem system) {
    if (++t.frames < (system == DvSystem::Pal625 ? 25 : 30)) return t;
    t.frames = 0;
    if (++t.seconds < 60) return t;
    t.seconds = 0;
    if (++t.minutes == 60) {
        t.minutes = 0;
        if (++t.hours == 24) t.hours = 0;
    }
    if (t.dropFrame && t.minutes % 10 != 0) t.frames = 2;
    return t;
}

// The packs of frame n of a recording; its clock ticks once a second of frames (the runs here
// stay within one day).
DvFramePacks FrameOf(const Recording& recording, std::uint32_t n) {
    DvFramePacks packs;
    packs.system = recording.system;
    packs.hasTimecode = true;
    packs.timecode = recording.timecode;
    for (std::uint32_t i = 0; i < n; ++i) packs.timecode = NextTimecode(packs.timecode, recording.system);
    const double rate = double(TraitsOf(recording.system).rate) / TraitsOf(recording.system).scale;
    const std::uint32_t seconds = recording.clock.hours * 3600u + recording.clock.minutes * 60u +
                                  recording.clock.seconds + std::uint32_t(n / rate);
    packs.hasRecorded = true;
    packs.recorded = recording.clock;
    packs.recorded.hours = std::uint8_t(seconds / 3600);
    packs.recorded.minutes = std::uint8_t(seconds / 60 % 60);
    packs.recorded.seconds = std::uint8_t(seconds % 60);
    packs.hasDisplayMode = true;
    packs.displayMode = recording.displayMode;
    packs.hasAudio = true;
    packs.audio = recording.audio;
    return packs;
}

// Feeds frames and answers the breaks found, frame -> kinds.
class Feed {
public:
    explicit Feed(double gap = 1.0) : finder_(gap) {}
    void Add(const Recording& recording, std::uint32_t count, std::uint32_t from = 0) {
        for (std::uint32_t n = from; n < from + count; ++n) Take(FrameOf(recording, n));
    }
    void Take(const DvFramePacks& packs) { Note(finder_.Take(&packs)); }
    void TakeNotDv() { Note(finder_.Take(nullptr)); }
    const std::map<std::uint32_t, unsigned>& Breaks() const { return breaks_; }
    const DvBreakFinder& Finder() const { return finder_; }

private:
    void Note(unsigned kinds) {
        if (kinds != 0) breaks_[frame_] = kinds;
        ++frame_;
    }
    DvBreakFinder finder_;
    std::uint32_t frame_ = 0;
    std::map<std::uint32_t, unsigned> breaks_;
};

TEST(ContinuousRecordings, HaveNoBreaks) {
    Recording pal;
    pal.timecode = {23, 59, 58, 0, false};  // the timecode through midnight
    pal.clock = {2004, 7, 15, 10, 59, 58};
    Recording ntsc;
    ntsc.system = DvSystem::Ntsc525;
    ntsc.timecode = {1, 2, 58, 0, true};  // through a minute with dropped numbers, and a tenth
    ntsc.clock = {2004, 7, 15, 10, 59, 59};
    Recording tenth = ntsc;
    tenth.timecode = {1, 9, 59, 0, true};
    for (const Recording& recording : {pal, ntsc, tenth}) {
        Feed feed;
        feed.Add(recording, 200);
        EXPECT_TRUE(feed.Breaks().empty()) << "first at frame " << feed.Breaks().begin()->first;
    }
}

TEST(ContinuousRecordings, StayOneAcrossFramesThatSayNothing) {
    Recording recording;
    Feed feed;
    feed.Add(recording, 10);
    feed.TakeNotDv();
    DvFramePacks blank;  // a DV frame whose packs are all blank or damaged
    for (int i = 0; i < 40; ++i) feed.Take(blank);
    feed.Add(recording, 10, 51);
    EXPECT_TRUE(feed.Breaks().empty());
    EXPECT_EQ(10u, feed.Finder().First().timecode.hours);
    // The last frame is frame 60 of the recording: 10:20:32:10.
    EXPECT_EQ(32u, feed.Finder().Last().timecode.seconds);
    EXPECT_EQ(10u, feed.Finder().Last().timecode.frames);
}

struct BreakCase {
    const char* name;
    void (*change)(Recording*);
    unsigned kinds;
};

void PrintTo(const BreakCase& c, std::ostream* os) { *os << c.name; }

class PlantedBreaks : public testing::TestWithParam<BreakCase> {};

// Frames 0-29 of one recording, then frames of the changed one from frame 30 on (the changed
// recording's own frame 30, so that whatever was not changed runs on): one break, at frame 30.
TEST_P(PlantedBreaks, AreFoundAtTheirFrameAndNowhereElse) {
    Recording before;
    Recording after = before;
    GetParam().change(&after);
    Feed feed;
    feed.Add(before, 30);
    feed.Add(after, 30, 30);
    ASSERT_EQ(1u, feed.Breaks().size());
    EXPECT_EQ(30u, feed.Breaks().begin()->first);
    EXPECT_EQ(GetParam().kinds, feed.Breaks().begin()->second);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedBreaks,
    testing::Values(BreakCase{"timecode_jump", [](Recording* r) { r->timecode.hours = 11; }, kDvBreakTimecode},
                    BreakCase{"timecode_one_frame_back",
                              [](Recording* r) {
                                  r->timecode.frames = 24;
                                  r->timecode.seconds = 29;
                              },
                              kDvBreakTimecode},
                    BreakCase{"clock_two_seconds_on", [](Recording* r) { r->clock.seconds += 2; }, kDvBreakRecorded},
                    BreakCase{"clock_a_day_on", [](Recording* r) { r->clock.day += 1; }, kDvBreakRecorded},
                    BreakCase{"clock_back", [](Recording* r) { r->clock.minutes -= 1; }, kDvBreakRecorded},
                    BreakCase{"aspect", [](Recording* r) { r->displayMode = kDvDisplay16x9; }, kDvBreakDisplay},
                    BreakCase{"audio_rate", [](Recording* r) { r->audio.sampleRate = 32000; }, kDvBreakAudio},
                    BreakCase{"audio_channels",
                              [](Recording* r) {
                                  r->audio = {32000, 4, 12};
                              },
                              kDvBreakAudio},
                    BreakCase{"everything",
                              [](Recording* r) {
                                  r->timecode.minutes = 0;
                                  r->clock.hours = 9;
                                  r->displayMode = 2;
                              },
                              kDvBreakTimecode | kDvBreakRecorded | kDvBreakDisplay}));

TEST(RecordingClock, JumpsOnlyBeyondTheGap) {
    // The clock runs on by 3 s more than the frames between: a jump for a gap of 2, none for 4.
    for (double gap : {2.0, 4.0}) {
        Recording before;
        Recording after = before;
        after.clock.seconds += 3;
        Feed feed(gap);
        feed.Add(before, 30);
        feed.Add(after, 30, 30);
        EXPECT_EQ(gap < 3 ? 1u : 0u, feed.Breaks().size()) << "gap " << gap;
    }
}

TEST(RecordingStart, BreaksWhereTheMarkBegins) {
    Recording recording;
    Feed feed;
    for (std::uint32_t n = 0; n < 40; ++n) {
        DvFramePacks packs = FrameOf(recording, n);
        // Marked: frame 0 (the range's own start) and frames 20-24.
        packs.recordingStart = n == 0 || (n >= 20 && n < 25);
        feed.Take(packs);
    }
    ASSERT_EQ(1u, feed.Breaks().size());
    EXPECT_EQ(20u, feed.Breaks().begin()->first);
    EXPECT_EQ(unsigned(kDvBreakRecordingStart), feed.Breaks().begin()->second);
}

TEST(SystemChange, IsABreak) {
    Recording pal;
    Recording ntsc;
    ntsc.system = DvSystem::Ntsc525;
    Feed feed;
    feed.Add(pal, 5);
    feed.Add(ntsc, 5);
    ASSERT_EQ(1u, feed.Breaks().size());
    EXPECT_TRUE(feed.Breaks().at(5) & kDvBreakSystem);
}

}  // namespace
