// The framework's synchronisation building blocks: an owned event, an owned critical
// section and its scoped holder, and a slim lock with its condition for two threads that hand
// work to each other.
#pragma once

#include "base/unique_resource.h"

namespace dvclip {

class SyncEvent {
public:
    enum class Reset { Manual, Automatic };

    // Not signalled at first. A failed creation leaves no handle; waits on it fail at once.
    explicit SyncEvent(Reset mode) noexcept : handle_(CreateEventA(nullptr, mode == Reset::Manual, FALSE, nullptr)) {}
    SyncEvent(const SyncEvent&) = delete;
    SyncEvent& operator=(const SyncEvent&) = delete;

    // Whether the event was made; one that was not cannot be waited on or signalled.
    bool Valid() const noexcept { return handle_.valid(); }
    HANDLE Handle() const noexcept { return handle_.get(); }
    void Set() const noexcept { SetEvent(handle_.get()); }
    void Clear() const noexcept { ResetEvent(handle_.get()); }
    // TRUE when the event became signalled within timeout milliseconds.
    bool Wait(DWORD timeout = INFINITE) const noexcept {
        return WaitForSingleObject(handle_.get(), timeout) == WAIT_OBJECT_0;
    }

private:
    UniqueHandle handle_;
};

// A re-entrant lock: a thread that holds it may enter it again.
class SectionLock {
public:
    SectionLock() noexcept { InitializeCriticalSection(&section_); }
    ~SectionLock() { DeleteCriticalSection(&section_); }
    SectionLock(const SectionLock&) = delete;
    SectionLock& operator=(const SectionLock&) = delete;

    void Lock() noexcept { EnterCriticalSection(&section_); }
    void Unlock() noexcept { LeaveCriticalSection(&section_); }
    // Whether the calling thread holds the lock, for the expectations of framework/lock_order.h:
    // exact for the calling thread, whatever other threads do meanwhile.
    bool HeldByThisThread() const noexcept {
        return reinterpret_cast<ULONG_PTR>(section_.OwningThread) == ULONG_PTR{GetCurrentThreadId()};
    }

private:
    friend class SectionCondition;
    CRITICAL_SECTION section_;
};

// A condition to wait on under a SectionLock that the waiter holds once (not re-entered). Its
// wake-ups cost less than an event's: under Wine they need no trip through the server.
class SectionCondition {
public:
    SectionCondition() noexcept { InitializeConditionVariable(&condition_); }
    SectionCondition(const SectionCondition&) = delete;
    SectionCondition& operator=(const SectionCondition&) = delete;

    // Lets lock go while it sleeps until woken (or woken spuriously), and takes it again.
    void Sleep(SectionLock& lock) noexcept { SleepConditionVariableCS(&condition_, &lock.section_, INFINITE); }
    void WakeOne() noexcept { WakeConditionVariable(&condition_); }
    void WakeAll() noexcept { WakeAllConditionVariable(&condition_); }

private:
    CONDITION_VARIABLE condition_;
};

// Holds a SectionLock for the life of a scope; the lock is left also when an exception passes.
class ScopedLock {
public:
    explicit ScopedLock(SectionLock& lock) noexcept : lock_(lock) { lock_.Lock(); }
    ~ScopedLock() { lock_.Unlock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    SectionLock& lock_;
};

// A lock that is not re-entrant, with a condition to wait on under it, for two threads that wake
// each other often: under Wine a round trip of two wake-ups took about 70 us with this pair,
// against 126 us with events and 267 us with the standard mutex and condition variable. It
// needs no release and cannot fail to be made.
class SlimLock {
public:
    SlimLock() noexcept = default;
    SlimLock(const SlimLock&) = delete;
    SlimLock& operator=(const SlimLock&) = delete;

    void Lock() noexcept { AcquireSRWLockExclusive(&lock_); }
    void Unlock() noexcept { ReleaseSRWLockExclusive(&lock_); }

    // Under the lock: waits until done() holds, letting the lock go while it sleeps.
    template <typename Done>
    void WaitUntil(Done done) noexcept {
        while (!done()) SleepConditionVariableSRW(&changed_, &lock_, INFINITE, 0);
    }
    // Wakes every thread waiting in WaitUntil, to look at its condition again.
    void WakeAll() noexcept { WakeAllConditionVariable(&changed_); }

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
    CONDITION_VARIABLE changed_ = CONDITION_VARIABLE_INIT;
};

// Holds a SlimLock for the life of a scope; it may be let go and taken again within it.
class SlimHold {
public:
    explicit SlimHold(SlimLock& lock) noexcept : lock_(lock) { lock_.Lock(); }
    ~SlimHold() {
        if (held_) lock_.Unlock();
    }
    SlimHold(const SlimHold&) = delete;
    SlimHold& operator=(const SlimHold&) = delete;

    void Unlock() noexcept {
        lock_.Unlock();
        held_ = false;
    }
    void Lock() noexcept {
        lock_.Lock();
        held_ = true;
    }

private:
    SlimLock& lock_;
    bool held_ = true;
};

}  // namespace dvclip
