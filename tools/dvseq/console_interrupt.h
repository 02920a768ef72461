// Ctrl+C, Ctrl+Break and the console closing, turned into an interrupt signal for as long as an
// instance lives (outside of one they end the process as usual). The console calls its handler
// without any context, so the signal of the live instance is the one thing held process-wide;
// only one instance may live at a time.
#pragma once

#include "interrupt_signal.h"

namespace dvclip {

class ConsoleInterrupt {
public:
    explicit ConsoleInterrupt(const InterruptSignal& signal);
    ~ConsoleInterrupt();
    ConsoleInterrupt(const ConsoleInterrupt&) = delete;
    ConsoleInterrupt& operator=(const ConsoleInterrupt&) = delete;

private:
    static BOOL WINAPI OnConsoleControl(DWORD event);
};

}  // namespace dvclip
