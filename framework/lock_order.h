// The module's locks, the one order in which a thread takes them, and the debug expectations
// that hold the code to it.
//
// A thread that holds a lock may take those below it, never one above it:
//   1. the seeking change lock (ClipMediaSeeking): one position or time-format change at a time;
//      a seek holds it while it restarts the worker, so the worker never takes it.
//   2. the filter lock (SourceFilterCore::FilterLock): the filter's state, its state changes
//      and its pins' connections (it is FilterCore's state lock and every pin's lock). A stop
//      holds it while it waits for the worker, so the worker, and anything downstream calls on
//      the worker, never takes it.
//   3. a pin's command lock (CommandThread): held by whoever sends the worker a command, for the
//      whole exchange.
//   4. typeLock (ClipStreamType): the stream type and what a change of it takes; held for a few
//      assignments only, never while waiting for a thread or calling out of the filter.
//   5. a pin's connection type lock (PinCore): held for a copy of the connection's type only.
//   6. the engine's lock (ClipEngine), which the worker takes while it produces a frame.
//   7. the probe cache's lock (ProbeCache) and an allocator's free-list lock
//      (FreeListAllocator): held only while they look or keep, and take nothing further.
// Re-entering a lock the thread already holds is allowed: they are all re-entrant.
//
// Expectations: where a helper relies on a lock its caller holds, or a hook on the thread it
// runs on, it says so with ExpectHeld or Expect. A broken expectation is reported to a handler
// (the test programs install one that fails the running test); without one it goes to the
// debugger's output only, so that a host never stops for it.
#pragma once

#include "base/sync_primitives.h"

namespace dvclip {

using BrokenExpectationHandler = void (*)(const char* expectation, const char* file, int line);

// The previous handler; null restores the default.
BrokenExpectationHandler SetBrokenExpectationHandler(BrokenExpectationHandler handler) noexcept;

void ReportBrokenExpectation(const char* expectation, const char* file, int line) noexcept;

inline void ExpectThat(bool holds, const char* expectation, const char* file, int line) noexcept {
    if (!holds) ReportBrokenExpectation(expectation, file, line);
}

}  // namespace dvclip

// What the code at this point relies on; the text of the condition names the expectation.
#define DVCLIP_EXPECT(condition) ::dvclip::ExpectThat((condition), #condition, __FILE__, __LINE__)
// The calling thread holds lock (a SectionLock).
#define DVCLIP_EXPECT_HELD(lock) DVCLIP_EXPECT((lock).HeldByThisThread())
