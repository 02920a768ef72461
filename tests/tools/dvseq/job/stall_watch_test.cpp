/*
 * Feeds StallWatch made-up frame counts and millisecond clock readings, so the stall limit is
 * checked to the exact millisecond without waiting.
 */
#include "dvseq/job/stall_watch.h"

#include <gtest/gtest.h>

using namespace dvclip;

namespace {

constexpr ULONGLONG kStall = StallWatch::kStallMs;

TEST(StallWatch, AGraphThatDeliversNothingForTheStallTimeHasStalled) {
    StallWatch watch(0, 1000);
    EXPECT_FALSE(watch.Stalled(0, 1000 + kStall - 1));
    EXPECT_TRUE(watch.Stalled(0, 1000 + kStall));
}

TEST(StallWatch, EachFrameStartsTheStallTimeAgain) {
    StallWatch watch(5, 0);
    // The new count 6 is seen at kStall - 1, so the wait restarts there and runs out at 2 * kStall
    // - 1.
    EXPECT_FALSE(watch.Stalled(6, kStall - 1));
    EXPECT_FALSE(watch.Stalled(6, 2 * kStall - 2));
    EXPECT_TRUE(watch.Stalled(6, 2 * kStall - 1));
}

// Ten hours of frames at the PAL rate, looked at every 100 ms: never cut short.
TEST(StallWatch, ALongJobThatKeepsDeliveringNeverStalls) {
    StallWatch watch(0, 0);
    const ULONGLONG tenHoursMs = 10ull * 3600 * 1000;
    for (ULONGLONG now = 0; now < tenHoursMs; now += 100) {
        ASSERT_FALSE(watch.Stalled(now / 40, now)) << now;
    }
}

}  // namespace
