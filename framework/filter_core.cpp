#include "framework/filter_core.h"

#include "framework/lock_order.h"
#include "framework/pin_core.h"
#include "framework/pin_enumerator.h"
#include "base/copy_wide_string.h"

namespace dvclip {

namespace {

enum class OnFailure { StopWalk, GoOn };

// The state changes walk the pins by index over a count read once, skipping missing and
// unconnected pins. Returns the first failure, or S_OK.
template <typename PinOperation>
HRESULT ForEachConnectedPin(FilterCore& filter, OnFailure onFailure, PinOperation operation) {
    DVCLIP_EXPECT_HELD(*filter.StateLock());
    HRESULT firstFailure = S_OK;
    const int count = filter.CountPins();
    for (int index = 0; index < count; ++index) {
        PinCore* pin = filter.PinAt(index);
        if (pin == nullptr || !pin->IsConnected()) continue;
        HRESULT hr = operation(*pin);
        if (SUCCEEDED(hr)) continue;
        if (onFailure == OnFailure::StopWalk) return hr;
        if (SUCCEEDED(firstFailure)) firstFailure = hr;
    }
    return firstFailure;
}

}  // namespace

FilterCore::FilterCore(IUnknown* outer, SectionLock* stateLock, REFCLSID classId) noexcept
    : Implements(outer),
      state_(State_Stopped),
      startTime_(0),
      classId_(classId),
      stateLock_(stateLock),
      graph_(nullptr),
      eventSink_(nullptr),
      pinVersion_(1) {}

FilterCore::~FilterCore() = default;

int FilterCore::PinSetVersion() { return pinVersion_; }

HRESULT STDMETHODCALLTYPE FilterCore::GetClassID(CLSID* id) {
    if (id == nullptr) return E_POINTER;
    *id = classId_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterCore::Stop() {
    ScopedLock hold(*stateLock_);
    HRESULT hr = S_OK;
    if (state_ != State_Stopped) {
        hr = ForEachConnectedPin(*this, OnFailure::GoOn, [](PinCore& pin) { return pin.Deactivate(); });
    }
    // A pin that failed to stop is stopped as far as the graph is concerned.
    state_ = State_Stopped;
    return hr;
}

HRESULT STDMETHODCALLTYPE FilterCore::Pause() {
    ScopedLock hold(*stateLock_);
    if (state_ == State_Stopped) {
        HRESULT hr = ForEachConnectedPin(*this, OnFailure::StopWalk, [](PinCore& pin) { return pin.Activate(); });
        if (FAILED(hr)) return hr;
    } else if (state_ == State_Running) {
        ForEachConnectedPin(*this, OnFailure::GoOn, [](PinCore& pin) { return pin.EndRun(); });
    }
    state_ = State_Paused;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterCore::Run(REFERENCE_TIME start) {
    ScopedLock hold(*stateLock_);
    startTime_ = start;
    if (state_ == State_Stopped) {
        // Through the interface, so that a derived filter's Pause takes part.
        HRESULT hr = BaseFilter()->Pause();
        if (FAILED(hr)) return hr;
    }
    if (state_ != State_Running) {
        HRESULT hr =
            ForEachConnectedPin(*this, OnFailure::StopWalk, [start](PinCore& pin) { return pin.BeginRun(start); });
        if (FAILED(hr)) return hr;
    }
    state_ = State_Running;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterCore::GetState(DWORD, FILTER_STATE* currentState) {
    if (currentState == nullptr) return E_POINTER;
    *currentState = state_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterCore::SetSyncSource(IReferenceClock* newClock) {
    ScopedLock hold(*stateLock_);
    // Takes the new reference before dropping the old one, so setting the same clock is safe.
    clock_ = newClock;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterCore::GetSyncSource(IReferenceClock** currentClock) {
    if (currentClock == nullptr) return E_POINTER;
    ScopedLock hold(*stateLock_);
    *currentClock = clock_.Get();
    if (*currentClock != nullptr) (*currentClock)->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterCore::EnumPins(IEnumPins** enumerator) {
    if (enumerator == nullptr) return E_POINTER;
    // Created with the one reference that goes to the caller.
    *enumerator = PinEnumerator::Create(this);
    return *enumerator != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE FilterCore::QueryFilterInfo(FILTER_INFO* info) {
    if (info == nullptr) return E_POINTER;
    CopyWideString(info->achName, filterName_.c_str(), ARRAYSIZE(info->achName));
    info->pGraph = graph_;
    if (graph_ != nullptr) graph_->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterCore::JoinFilterGraph(IFilterGraph* newGraph, LPCWSTR name) {
    ScopedLock hold(*stateLock_);
    graph_ = newGraph;
    eventSink_ = nullptr;
    // The graph owns the filter, so the filter holds no reference back on it or its sink.
    if (newGraph != nullptr &&
        SUCCEEDED(newGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&eventSink_)))) {
        eventSink_->Release();
    } else {
        eventSink_ = nullptr;
    }
    // Without memory for the copy the filter simply has no name.
    try {
        filterName_ = name != nullptr ? name : L"";
    } catch (const std::bad_alloc&) {
        filterName_.clear();
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterCore::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }

HRESULT FilterCore::NotifyGraphEvent(long code, LONG_PTR param1, LONG_PTR param2) {
    IMediaEventSink* sink = eventSink_;
    if (sink == nullptr) return E_NOTIMPL;
    if (code == EC_COMPLETE) param2 = reinterpret_cast<LONG_PTR>(BaseFilter());
    return sink->Notify(code, param1, param2);
}

BOOL FilterCore::IsPausedOrRunning() {
    ScopedLock hold(*stateLock_);
    return state_ == State_Paused || state_ == State_Running;
}

}  // namespace dvclip
