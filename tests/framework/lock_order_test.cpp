// The debug expectations of framework/lock_order.h: a lock's answer to whether the calling
// thread holds it, and a broken expectation reaching the handler that is installed.
#include "framework/lock_order.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace dvclip;

namespace {

TEST(SectionLockHeld, AnswersForTheCallingThreadOnly) {
    SectionLock lock;
    EXPECT_FALSE(lock.HeldByThisThread()) << "a new lock";
    lock.Lock();
    EXPECT_TRUE(lock.HeldByThisThread());
    // Entries are counted: two Locks and one Unlock leave the lock held, and the last Unlock below
    // gives it up.
    lock.Lock();
    lock.Unlock();
    EXPECT_TRUE(lock.HeldByThisThread()) << "entered twice, left once";
    // Starts as true, so the check passes only if the other thread has really written false. The
    // join comes before the read.
    bool heldElsewhere = true;
    std::thread([&] { heldElsewhere = lock.HeldByThisThread(); }).join();
    EXPECT_FALSE(heldElsewhere) << "another thread holds it";
    lock.Unlock();
    EXPECT_FALSE(lock.HeldByThisThread()) << "left";
}

struct Report {
    std::string expectation;
    std::string file;
    int line;
};
// Record is a plain function without captures, so its reports are collected here and the test
// clears them first.
std::vector<Report> reports;

void Record(const char* expectation, const char* file, int line) { reports.push_back({expectation, file, line}); }

TEST(BrokenExpectation, ReachesTheInstalledHandlerWithItsPlace) {
    reports.clear();
    // The previous handler is kept and put back below, so later tests do not report into this
    // list.
    const BrokenExpectationHandler previous = SetBrokenExpectationHandler(Record);
    SectionLock lock;
    DVCLIP_EXPECT_HELD(lock);
    // Has to stay directly below the broken expectation, whose line it works out by subtracting
    // one.
    const int brokenLine = __LINE__ - 1;
    lock.Lock();
    DVCLIP_EXPECT_HELD(lock);
    lock.Unlock();
    DVCLIP_EXPECT(1 + 1 == 2);
    SetBrokenExpectationHandler(previous);

    ASSERT_EQ(reports.size(), 1u) << "only the broken one is reported";
    EXPECT_EQ(reports[0].expectation, "(lock).HeldByThisThread()");
    EXPECT_NE(reports[0].file.find("lock_order_test.cpp"), std::string::npos);
    EXPECT_EQ(reports[0].line, brokenLine);
}

}  // namespace
