// Ctrl+C, Ctrl+Break, the console closing, log-off and shutdown, turned into an interrupt
// signal for as long as an instance lives (outside of one they end the process as usual). The
// console calls its handler without any context, so the signal of the live instance is the one
// thing held process-wide; only one instance may live at a time.
#pragma once

#include "dvseq/console/interrupt_signal.h"

namespace dvclip {

class ConsoleInterrupt {
public:
    explicit ConsoleInterrupt(const InterruptSignal& signal);
    ~ConsoleInterrupt();
    ConsoleInterrupt(const ConsoleInterrupt&) = delete;
    ConsoleInterrupt& operator=(const ConsoleInterrupt&) = delete;

    // How long a closing console waits for the run to settle; Windows ends the process 5 s
    // after a close, log-off or shutdown event at the latest.
    static constexpr DWORD kSettleBoundMs = 4500;

    // The handler (public for its tests). Windows ends the process as soon as it returns from
    // the console's closing, the user's logging off or the system's shutting down, so for those
    // it returns only once the run has settled (InterruptSignal::Settle) or kSettleBoundMs have
    // passed; Ctrl+C and Ctrl+Break return at once. A hard kill ("taskkill /f", SIGKILL, and
    // under Wine SIGTERM, which ends a Windows program outright) leaves the .partial files,
    // which the next run of the same output removes.
    static BOOL WINAPI OnConsoleControl(DWORD event);
};

}  // namespace dvclip
