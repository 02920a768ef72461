/*
 * Counts the COM task allocator's allocations and frees on one thread and makes a chosen run of
 * those allocations fail. The COM runtime calls the hooks around its allocator work: PreAlloc and
 * PreFree test the state that Arm sets, while the other hooks hand their arguments back.
 * ScopedMallocSpy owns one reference, registers the spy and forwards arming and counter reads to
 * it. Arm must be called on the thread that will run the code under test, because the hooks
 * compare against that thread's id.
 */
#include "tests/support/malloc_spy.h"

#include "framework/com_object.h"

namespace dvclip {

namespace dvtest {

class MallocSpy final : public RefCounted<IMallocSpy> {
public:
    void Arm(unsigned allowed, unsigned failures) noexcept {
        // Disarmed first and armed last, so that a hook running on another thread does not act on
        // a half-written mix of old and new limits.
        InterlockedExchange(&armed_, 0);
        watchedThread_ = GetCurrentThreadId();
        allowed_ = allowed;
        failures_ = failures;
        InterlockedExchange(&seen_, 0);
        InterlockedExchange(&failed_, 0);
        InterlockedExchange(&freed_, 0);
        InterlockedExchange(&armed_, 1);
    }
    void Disarm() noexcept { InterlockedExchange(&armed_, 0); }
    unsigned Seen() const noexcept { return static_cast<unsigned>(seen_); }
    unsigned Failed() const noexcept { return static_cast<unsigned>(failed_); }
    unsigned Freed() const noexcept { return static_cast<unsigned>(freed_); }

    // IMallocSpy: PreAlloc and PreFree count (and PreAlloc fails); every other hook passes its
    // request through.
    SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T cbRequest) override {
        if (!armed_ || GetCurrentThreadId() != watchedThread_) return cbRequest;
        unsigned index = static_cast<unsigned>(InterlockedIncrement(&seen_)) - 1;
        // Subtracting allowed_ rather than adding it to failures_ avoids unsigned wraparound when
        // either is UINT_MAX. With allowed 2 and failures 1, index 2 gives 0 >= 1 and fails, while
        // index 3 gives 1 >= 1 and passes.
        if (index < allowed_ || index - allowed_ >= failures_) return cbRequest;
        InterlockedIncrement(&failed_);
        return 0;  // the runtime fails the allocation
    }
    void* STDMETHODCALLTYPE PostAlloc(void* pActual) override { return pActual; }
    void* STDMETHODCALLTYPE PreFree(void* pRequest, BOOL) override {
        if (armed_ && pRequest && GetCurrentThreadId() == watchedThread_) InterlockedIncrement(&freed_);
        return pRequest;
    }
    void STDMETHODCALLTYPE PostFree(BOOL) override {}
    // Reallocations are neither counted nor failed, even while the spy is armed.
    SIZE_T STDMETHODCALLTYPE PreRealloc(void* pRequest, SIZE_T cbRequest, void** ppNewRequest, BOOL) override {
        *ppNewRequest = pRequest;
        return cbRequest;
    }
    void* STDMETHODCALLTYPE PostRealloc(void* pActual, BOOL) override { return pActual; }
    void* STDMETHODCALLTYPE PreGetSize(void* pRequest, BOOL) override { return pRequest; }
    SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T cbActual, BOOL) override { return cbActual; }
    void* STDMETHODCALLTYPE PreDidAlloc(void* pRequest, BOOL) override { return pRequest; }
    int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int fActual) override { return fActual; }
    void STDMETHODCALLTYPE PreHeapMinimize() override {}
    void STDMETHODCALLTYPE PostHeapMinimize() override {}

private:
    ~MallocSpy() override = default;

    volatile LONG armed_ = 0;
    DWORD watchedThread_ = 0;
    unsigned allowed_ = 0;
    unsigned failures_ = 0;
    volatile LONG seen_ = 0;
    volatile LONG failed_ = 0;
    volatile LONG freed_ = 0;
};

ScopedMallocSpy::ScopedMallocSpy() : spy_(new MallocSpy), registered_(false) {
    // The wrapper's own reference, given back in the destructor; it keeps spy_ usable for the
    // counters even when registration fails.
    spy_->AddRef();
    registered_ = SUCCEEDED(CoRegisterMallocSpy(spy_));
}

ScopedMallocSpy::~ScopedMallocSpy() {
    // Disarmed before revoking, since the runtime can go on calling the hooks for blocks that are
    // still outstanding.
    spy_->Disarm();
    if (registered_) CoRevokeMallocSpy();
    spy_->Release();
}

void ScopedMallocSpy::FailAfter(unsigned allowed, unsigned failures) noexcept { spy_->Arm(allowed, failures); }
void ScopedMallocSpy::Disarm() noexcept { spy_->Disarm(); }
unsigned ScopedMallocSpy::AllocationCount() const noexcept { return spy_->Seen(); }
unsigned ScopedMallocSpy::FailedCount() const noexcept { return spy_->Failed(); }
unsigned ScopedMallocSpy::FreeCount() const noexcept { return spy_->Freed(); }

}  // namespace dvtest

}  // namespace dvclip
