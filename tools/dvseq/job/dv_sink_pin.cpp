#include "dvseq/job/dv_sink_pin.h"

#include "avi/dv_frame_info.h"
#include "framework/filter_core.h"

#include <new>

namespace dvclip {

namespace {

// Runs of frames the sink's own buffers hold: one being written, the next ones being filled
// meanwhile, so that neither thread waits for the other while both have work.
constexpr ULONGLONG kBufferedRuns = 4;

constexpr REFERENCE_TIME kUnitsPerMillisecond = 10000;

bool IsDvFrameSize(ULONG size) {
    return size == TraitsOf(DvSystem::Pal625).frameSize || size == TraitsOf(DvSystem::Ntsc525).frameSize;
}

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
        ownAllocator_ = new (std::nothrow) FreeListAllocator(tap_->FrameHeadroom());
        if (!ownAllocator_) return E_OUTOFMEMORY;
    }
    // Frames of a fixed size lie back to back, each behind the room for its header, so that the
    // tap's writer gathers them into long runs.
    const MediaTypeValue& type = ConnectionType();
    if (IsConnected() && type.bFixedSizeSamples && IsDvFrameSize(type.lSampleSize)) {
        const ULONGLONG frameBytes = ULONGLONG(type.lSampleSize) + tap_->FrameHeadroom();
        // Two more than the runs take: a run's last frame reaches kRunBytes only with the frame
        // that ends it, and one buffer is being filled by the source.
        ownAllocator_->SetBackToBack(static_cast<DWORD>(type.lSampleSize),
                                     static_cast<long>(kBufferedRuns * FrameTap::kRunBytes / frameBytes + 2));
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
    // A sample of the pin's own allocator is not handed out again while the tap holds it, and
    // nothing else writes into its bytes meanwhile.
    const bool own = ownAllocator_ && ownAllocator_->Owns(sample);
    tap_->TakeFrame(sample, data, length > 0 ? static_cast<DWORD>(length) : 0,
                    own ? ownAllocator_->HeadroomOf(sample) : 0, own && ownAllocator_->IsBackToBack());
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
