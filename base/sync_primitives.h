// The framework's synchronisation building blocks: an owned event, an owned critical
// section and its scoped holder.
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
    CRITICAL_SECTION section_;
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

}  // namespace dvclip
