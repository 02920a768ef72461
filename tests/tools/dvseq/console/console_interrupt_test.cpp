#include "dvseq/console/console_interrupt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace dvclip;

namespace {

TEST(ConsoleInterrupt, CtrlCAndCtrlBreakSignalTheRunAndReturnAtOnce) {
    for (DWORD event : {DWORD{CTRL_C_EVENT}, DWORD{CTRL_BREAK_EVENT}}) {
        InterruptSignal signal;
        ConsoleInterrupt console(signal);
        EXPECT_TRUE(ConsoleInterrupt::OnConsoleControl(event));
        EXPECT_TRUE(signal.IsSignalled()) << event;
    }
}

// Windows ends the process as soon as the handler of these returns: it must hold them until the
// run has settled, that is cleaned up after itself, also when that comes after the handler's
// instance has gone.
TEST(ConsoleInterrupt, ClosingEventsWaitUntilTheRunHasSettled) {
    for (DWORD event : {DWORD{CTRL_CLOSE_EVENT}, DWORD{CTRL_LOGOFF_EVENT}, DWORD{CTRL_SHUTDOWN_EVENT}}) {
        SCOPED_TRACE(event);
        InterruptSignal signal;
        std::atomic<bool> returned{false};
        std::thread handler;
        {
            ConsoleInterrupt console(signal);
            handler = std::thread([&] {
                ConsoleInterrupt::OnConsoleControl(event);
                returned = true;
            });
            ASSERT_EQ(WaitForSingleObject(signal.Handle(), 5000), WAIT_OBJECT_0) << "the run was not interrupted";
        }
        Sleep(200);
        EXPECT_FALSE(returned) << "the handler let the process end before the run settled";
        signal.Settle();
        handler.join();
        EXPECT_TRUE(returned);
    }
}

}  // namespace
