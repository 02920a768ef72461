#include "dvseq/console/console_interrupt.h"

#include <atomic>

namespace dvclip {

namespace {

// The handler runs on a thread of its own that the console starts.
std::atomic<const InterruptSignal*> liveSignal{nullptr};

}  // namespace

ConsoleInterrupt::ConsoleInterrupt(const InterruptSignal& signal) {
    liveSignal.store(&signal);
    SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
}

ConsoleInterrupt::~ConsoleInterrupt() {
    SetConsoleCtrlHandler(&OnConsoleControl, FALSE);
    liveSignal.store(nullptr);
}

BOOL WINAPI ConsoleInterrupt::OnConsoleControl(DWORD event) {
    // The signal outlives the instance (it is main's), so a handler still waiting here after
    // the instance went still holds a good one.
    const InterruptSignal* signal = liveSignal.load();
    if (signal == nullptr) return TRUE;
    signal->Signal();
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        signal->WaitUntilSettled(kSettleBoundMs);
    }
    return TRUE;
}

}  // namespace dvclip
