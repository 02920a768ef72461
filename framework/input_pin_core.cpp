/*
 * Guards the way from upstream into the derived pin. Two atomic flags, active and flushing, decide
 * whether a sample or an end of stream reaches the hooks, and they are read without the pin's
 * lock, so streaming does not wait for a state change. The allocator upstream names is kept under
 * that lock until the connection is torn down.
 */
#include "framework/input_pin_core.h"

#include "base/copy_wide_string.h"

namespace dvclip {

InputPinCore::InputPinCore(FilterCore* filter, SectionLock* lock, const wchar_t* pinName) noexcept
    : Implements(filter, lock, pinName, PINDIR_INPUT) {}

HRESULT InputPinCore::Activate() {
    // Cleared before the pin becomes active, so a thread that sees it active also sees the old
    // flush gone.
    flushing_.store(false, std::memory_order_release);
    active_.store(true, std::memory_order_release);
    return S_OK;
}

HRESULT InputPinCore::Deactivate() {
    active_.store(false, std::memory_order_release);
    return S_OK;
}

HRESULT InputPinCore::TearDownConnection() {
    allocator_.Reset();
    return S_OK;
}

HRESULT InputPinCore::FinishConnection(IPin*) { return S_OK; }

HRESULT InputPinCore::OfferAllocator(IMemAllocator**) { return VFW_E_NO_ALLOCATOR; }

void InputPinCore::BeginFlushing() {}

void InputPinCore::EndFlushing() {}

HRESULT STDMETHODCALLTYPE InputPinCore::QueryId(LPWSTR* id) {
    if (id == nullptr) return E_POINTER;
    *id = TaskMemoryCopy(pinName_);
    return *id != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE InputPinCore::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

// The flush is tested first, here as in Receive, so a pin that is both stopped and flushing
// answers S_FALSE.
HRESULT STDMETHODCALLTYPE InputPinCore::EndOfStream() {
    if (IsFlushing()) return S_FALSE;
    if (!IsActive()) return VFW_E_WRONG_STATE;
    return TakeEndOfStream();
}

HRESULT STDMETHODCALLTYPE InputPinCore::BeginFlush() {
    // Set before the hook runs, so that once the hook has freed a waiting sample, the next one is
    // already refused.
    flushing_.store(true, std::memory_order_release);
    BeginFlushing();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE InputPinCore::EndFlush() {
    flushing_.store(false, std::memory_order_release);
    EndFlushing();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE InputPinCore::GetAllocator(IMemAllocator** allocator) {
    if (allocator == nullptr) return E_POINTER;
    *allocator = nullptr;
    return OfferAllocator(allocator);
}

HRESULT STDMETHODCALLTYPE InputPinCore::NotifyAllocator(IMemAllocator* allocator, BOOL) {
    if (allocator == nullptr) return E_POINTER;
    ScopedLock hold(*pinLock_);
    allocator_ = allocator;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE InputPinCore::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE InputPinCore::Receive(IMediaSample* sample) {
    if (sample == nullptr) return E_POINTER;
    if (IsFlushing()) return S_FALSE;
    if (!IsActive()) return VFW_E_WRONG_STATE;
    return TakeSample(sample);
}

HRESULT STDMETHODCALLTYPE InputPinCore::ReceiveMultiple(IMediaSample** samples, long count, long* processed) {
    if (samples == nullptr || processed == nullptr) return E_POINTER;
    *processed = 0;
    // Counts only the samples taken with S_OK. If the third of five answers S_FALSE, processed is
    // 2 and S_FALSE is returned; a count of 0 succeeds.
    for (; *processed < count; ++*processed) {
        const HRESULT hr = Receive(samples[*processed]);
        if (hr != S_OK) return hr;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE InputPinCore::ReceiveCanBlock() { return S_OK; }

}  // namespace dvclip
