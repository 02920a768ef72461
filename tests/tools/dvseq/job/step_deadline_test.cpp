/*
 * Checks with real sleeps that StepDeadline leaves a short step alone and calls its action once
 * when its scope outlasts the bound.
 */
#include "dvseq/job/step_deadline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

using namespace dvclip;

namespace {

TEST(StepDeadline, AStepThatEndsInTimeIsLeftAlone) {
    std::atomic<int> overruns{0};
    {
        StepDeadline deadline("a quick step", 2000, [&](const std::string&) { ++overruns; });
        Sleep(10);
    }
    EXPECT_EQ(overruns.load(), 0);
}

// The action comes at the bound, while the step still runs, and names it.
TEST(StepDeadline, AStepThatOverrunsItsBoundIsGivenUpOnWhileItStillRuns) {
    std::atomic<int> overruns{0};
    std::atomic<bool> stepRunning{true};
    std::atomic<bool> whileRunning{false};
    // Declared outside the inner scope because the action captures it by reference; it is read
    // after the deadline object has been destroyed.
    std::string named;
    {
        StepDeadline deadline("the graph's stop", 50, [&](const std::string& step) {
            named = step;
            whileRunning = stepRunning.load();
            ++overruns;
        });
        // Ten times the 50 ms bound, which leaves room for a late wake-up.
        Sleep(500);
        stepRunning = false;
    }
    EXPECT_EQ(overruns.load(), 1);
    EXPECT_TRUE(whileRunning);
    EXPECT_EQ(named, "the graph's stop");
}

}  // namespace
