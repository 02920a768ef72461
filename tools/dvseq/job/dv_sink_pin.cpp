#include "dvseq/job/dv_sink_pin.h"

#include "framework/filter_core.h"

#include <new>

namespace dvclip {

namespace {

// The room an AVI frame chunk's header needs in front of the frame.
constexpr DWORD kFrameHeadroom = 8;

constexpr REFERENCE_TIME kUnitsPerMillisecond = 10000;

}  // namespace

DvSinkPin::DvSinkPin(FilterCore* filter, SectionLock* lock, FrameTap* tap) noexcept
    : InputPinCore(filter, lock, L"In"),
      tap_(tap),
      running_(SyncEvent::Reset::Manual),
      released_(SyncEvent::Reset::Manual) {}

HRESULT DvSinkPin::Activate() {
    endOfStreamPending_ = false;
    running_.Clear();
    released_.Clear();
    return InputPinCore::Activate();
}

HRESULT DvSinkPin::Deactivate() {
    HRESULT hr = InputPinCore::Deactivate();
    released_.Set();
    return hr;
}

HRESULT DvSinkPin::BeginRun(REFERENCE_TIME) {
    running_.Set();
    if (endOfStreamPending_) {
        endOfStreamPending_ = false;
        Filter()->NotifyGraphEvent(EC_COMPLETE, S_OK, 0);
    }
    return S_OK;
}

HRESULT DvSinkPin::VerifyMediaType(const MediaTypeValue* type) {
    return IsEqualGUID(type->majortype, MEDIATYPE_Interleaved) && IsEqualGUID(type->subtype, MEDIASUBTYPE_dvsd)
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT DvSinkPin::MediaTypeAt(int, MediaTypeValue*) { return VFW_S_NO_MORE_ITEMS; }

HRESULT DvSinkPin::OfferAllocator(IMemAllocator** allocator) {
    ScopedLock hold(*PinLock());
    if (!ownAllocator_) {
        ownAllocator_ = new (std::nothrow) FreeListAllocator(kFrameHeadroom);
        if (!ownAllocator_) return E_OUTOFMEMORY;
    }
    *allocator = ownAllocator_.Get();
    (*allocator)->AddRef();
    return S_OK;
}

bool DvSinkPin::WaitUntilDue(IMediaSample* sample) {
    REFERENCE_TIME start = 0, stop = 0;
    if (FAILED(sample->GetTime(&start, &stop))) return true;
    HANDLE untilRunning[] = {released_.Handle(), running_.Handle()};
    if (WaitForMultipleObjects(2, untilRunning, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return false;
    REFERENCE_TIME due = 0, now = 0;
    {
        ScopedLock hold(*PinLock());
        IReferenceClock* clock = Filter()->Clock();
        if (clock == nullptr || FAILED(clock->GetTime(&now))) return true;
        due = Filter()->StartTime() + start;
    }
    if (due <= now) return true;
    return !released_.Wait(static_cast<DWORD>((due - now) / kUnitsPerMillisecond));
}

HRESULT DvSinkPin::TakeSample(IMediaSample* sample) {
    // The clock is set and taken away only while the graph is stopped.
    if (Filter()->Clock() != nullptr && !WaitUntilDue(sample)) return S_FALSE;
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data))) data = nullptr;
    const long length = data != nullptr ? sample->GetActualDataLength() : 0;
    const DWORD headroom = ownAllocator_ ? ownAllocator_->HeadroomOf(sample) : 0;
    tap_->TakeFrame(data, length > 0 ? static_cast<DWORD>(length) : 0, headroom);
    return S_OK;
}

HRESULT DvSinkPin::TakeEndOfStream() {
    bool complete = false;
    {
        ScopedLock hold(*PinLock());
        complete = Filter()->State() == State_Running;
        endOfStreamPending_ = !complete;
    }
    // Outside the lock: the graph may be inside one of the filter's state changes meanwhile.
    if (complete) Filter()->NotifyGraphEvent(EC_COMPLETE, S_OK, 0);
    return S_OK;
}

void DvSinkPin::BeginFlushing() {
    released_.Set();
    ScopedLock hold(*PinLock());
    endOfStreamPending_ = false;
}

void DvSinkPin::EndFlushing() {
    ScopedLock hold(*PinLock());
    if (Filter()->State() != State_Stopped) released_.Clear();
}

}  // namespace dvclip
