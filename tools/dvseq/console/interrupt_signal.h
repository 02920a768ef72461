// The request to stop a run early. Whoever wants the run stopped (the console's Ctrl+C, a
// watchdog) signals it; the play loop waits on it beside the graph's events. Once signalled it
// stays so: a run that was asked to stop is never resumed.
#pragma once

#include "base/sync_primitives.h"

namespace dvclip {

class InterruptSignal {
public:
    InterruptSignal() = default;
    InterruptSignal(const InterruptSignal&) = delete;
    InterruptSignal& operator=(const InterruptSignal&) = delete;

    // Safe from any thread, including a console control handler's.
    void Signal() const { event_.Set(); }
    bool IsSignalled() const { return event_.Wait(0); }
    HANDLE Handle() const { return event_.Handle(); }

    // The run is over and has cleaned up after itself (its .partial files removed). A handler
    // that may not return before then waits for it, at most timeoutMs.
    void Settle() const { settled_.Set(); }
    void WaitUntilSettled(DWORD timeoutMs) const { settled_.Wait(timeoutMs); }

private:
    SyncEvent event_{SyncEvent::Reset::Manual};
    SyncEvent settled_{SyncEvent::Reset::Manual};
};

}  // namespace dvclip
