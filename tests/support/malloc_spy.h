// An IMallocSpy, registered for the life of a ScopedMallocSpy, that fails chosen
// CoTaskMemAlloc calls so that out-of-memory paths are tested against the real task allocator.
//
//   dvtest::ScopedMallocSpy spy;             // registered with CoRegisterMallocSpy
//   ASSERT_TRUE(spy.Registered());
//   spy.FailAfter(2);                        // the third allocation of this thread fails
//   ... call the code under test ...
//   EXPECT_EQ(spy.FailedCount(), 1u);        // the failure was really injected
//
// Only allocations made on the thread that armed the spy are counted and failed, so that
// allocations of the runtime's own threads do not shift the count. A common pattern walks
// every allocation of an operation: for n = 0, 1, ... arm FailAfter(n), run the operation, and
// stop once FailedCount() is 0 (the operation needed fewer than n + 1 allocations).
#pragma once

#include "base/platform.h"

#include <climits>

namespace dvclip {

namespace dvtest {

class MallocSpy;

class ScopedMallocSpy {
public:
    // Registers a new spy for the process; Registered() tells whether that worked (only one
    // spy can be registered at a time). The spy starts disarmed: nothing fails.
    ScopedMallocSpy();
    // Disarms and revokes the spy. The runtime keeps it alive until every block allocated while
    // it was registered has been freed.
    ~ScopedMallocSpy();
    ScopedMallocSpy(const ScopedMallocSpy&) = delete;
    ScopedMallocSpy& operator=(const ScopedMallocSpy&) = delete;

    bool Registered() const noexcept { return registered_; }

    // From now on, lets `allowed` allocations of the calling thread through, then fails the
    // next `failures` of them; the counters start again from 0.
    void FailAfter(unsigned allowed, unsigned failures = 1) noexcept;
    // Every allocation of the calling thread fails from now on.
    void FailAll() noexcept { FailAfter(0, UINT_MAX); }
    // Counts the calling thread's allocations and frees from now on, failing none.
    void Watch() noexcept { FailAfter(UINT_MAX, 0); }
    // Nothing fails any more; the counters keep their values.
    void Disarm() noexcept;

    // Allocations of the watched thread seen since the last FailAfter, failed ones included.
    unsigned AllocationCount() const noexcept;
    // Allocations made to fail since the last FailAfter.
    unsigned FailedCount() const noexcept;
    // Frees of non-null blocks by the watched thread since the last FailAfter.
    unsigned FreeCount() const noexcept;

private:
    MallocSpy* spy_;  // one reference held
    bool registered_;
};

}  // namespace dvtest

}  // namespace dvclip
