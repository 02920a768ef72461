#include "console_interrupt.h"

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

BOOL WINAPI ConsoleInterrupt::OnConsoleControl(DWORD) {
    if (const InterruptSignal* signal = liveSignal.load()) signal->Signal();
    return TRUE;
}

}  // namespace dvclip
