// The request to stop a run early. Whoever wants the run stopped (the console's Ctrl+C, a
// watchdog) signals it; the play loop waits on it beside the graph's events. Once signalled it
// stays so: a run that was asked to stop is never resumed.
#pragma once

#include "base/unique_resource.h"

namespace dvclip {

class InterruptSignal {
public:
    InterruptSignal();
    InterruptSignal(const InterruptSignal&) = delete;
    InterruptSignal& operator=(const InterruptSignal&) = delete;

    // Safe from any thread, including a console control handler's.
    void Signal() const { SetEvent(event_.get()); }
    bool IsSignalled() const { return WaitForSingleObject(event_.get(), 0) == WAIT_OBJECT_0; }
    HANDLE Handle() const { return event_.get(); }

    // The run is over and has cleaned up after itself (its .partial files removed). A handler
    // that may not return before then waits for it, at most timeoutMs.
    void Settle() const { SetEvent(settled_.get()); }
    void WaitUntilSettled(DWORD timeoutMs) const { WaitForSingleObject(settled_.get(), timeoutMs); }

private:
    UniqueHandle event_;
    UniqueHandle settled_;
};

}  // namespace dvclip
