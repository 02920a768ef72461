#include "framework/filter_core.h"

#include "framework/pin_core.h"
#include "framework/pin_enumerator.h"
#include "base/copy_wide_string.h"

#include <cwchar>

namespace {

enum class OnFailure { StopWalk, GoOn };

// The state changes walk the pins by index over a count read once, skipping missing and
// unconnected pins. Returns the first failure, or S_OK.
template <typename PinOperation>
HRESULT ForEachConnectedPin(FilterCore& filter, OnFailure onFailure, PinOperation operation) {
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

FilterCore::FilterCore(const wchar_t* objectName, IUnknown* outer, SectionLock* stateLock,
                       REFCLSID classId) noexcept
    : ComObject(objectName, outer),
      state(State_Stopped),
      startTime(0),
      classId(classId),
      stateLock(stateLock),
      graph(nullptr),
      eventSink(nullptr),
      pinVersion(1) {}

FilterCore::~FilterCore() = default;

int FilterCore::PinSetVersion() {
    return pinVersion;
}

HRESULT STDMETHODCALLTYPE FilterCore::InnerQueryInterface(REFIID riid, void** ppv) {
    if (IsEqualIID(riid, IID_IBaseFilter) || IsEqualIID(riid, IID_IMediaFilter) || IsEqualIID(riid, IID_IPersist)) {
        return HandOutInterface(BaseFilter(), ppv);
    }
    return ComObject::InnerQueryInterface(riid, ppv);
}

HRESULT STDMETHODCALLTYPE FilterCore::QueryInterface(REFIID riid, void** ppv) {
    return owner->QueryInterface(riid, ppv);
}

ULONG STDMETHODCALLTYPE FilterCore::AddRef() {
    return owner->AddRef();
}

ULONG STDMETHODCALLTYPE FilterCore::Release() {
    return owner->Release();
}

HRESULT STDMETHODCALLTYPE FilterCore::GetClassID(CLSID* id) {
    if (id == nullptr) return E_POINTER;
    *id = classId;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterCore::Stop() {
    ScopedLock hold(*stateLock);
    HRESULT hr = S_OK;
    if (state != State_Stopped) {
        hr = ForEachConnectedPin(*this, OnFailure::GoOn, [](PinCore& pin) { return pin.Deactivate(); });
    }
    // A pin that failed to stop is stopped as far as the graph is concerned.
    state = State_Stopped;
    return hr;
}

HRESULT STDMETHODCALLTYPE FilterCore::Pause() {
    ScopedLock hold(*stateLock);
    if (state == State_Stopped) {
        HRESULT hr = ForEachConnectedPin(*this, OnFailure::StopWalk, [](PinCore& pin) { return pin.Activate(); });
        if (FAILED(hr)) return hr;
    }
    state = State_Paused;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterCore::Run(REFERENCE_TIME start) {
    ScopedLock hold(*stateLock);
    startTime = start;
    if (state == State_Stopped) {
        // Through the interface, so that a derived filter's Pause takes part.
        HRESULT hr = BaseFilter()->Pause();
        if (FAILED(hr)) return hr;
    }
    if (state != State_Running) {
        HRESULT hr =
            ForEachConnectedPin(*this, OnFailure::StopWalk, [start](PinCore& pin) { return pin.BeginRun(start); });
        if (FAILED(hr)) return hr;
    }
    state = State_Running;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterCore::GetState(DWORD, FILTER_STATE* currentState) {
    if (currentState == nullptr) return E_POINTER;
    *currentState = state;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterCore::SetSyncSource(IReferenceClock* newClock) {
    ScopedLock hold(*stateLock);
    // Takes the new reference before dropping the old one, so setting the same clock is safe.
    clock = newClock;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterCore::GetSyncSource(IReferenceClock** currentClock) {
    if (currentClock == nullptr) return E_POINTER;
    ScopedLock hold(*stateLock);
    *currentClock = clock.Get();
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
    CopyWideString(info->achName, filterName ? filterName.get() : L"", ARRAYSIZE(info->achName));
    info->pGraph = graph;
    if (graph != nullptr) graph->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterCore::JoinFilterGraph(IFilterGraph* newGraph, LPCWSTR name) {
    ScopedLock hold(*stateLock);
    graph = newGraph;
    eventSink = nullptr;
    // The graph owns the filter, so the filter holds no reference back on it or its sink.
    if (newGraph != nullptr &&
        SUCCEEDED(newGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&eventSink)))) {
        eventSink->Release();
    } else {
        eventSink = nullptr;
    }
    filterName.reset();
    if (name != nullptr) {
        const size_t length = wcslen(name) + 1;
        // Without memory for the copy the filter simply has no name.
        filterName.reset(new (std::nothrow) wchar_t[length]);
        if (filterName) wmemcpy(filterName.get(), name, length);
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterCore::QueryVendorInfo(LPWSTR*) {
    return E_NOTIMPL;
}

HRESULT FilterCore::NotifyGraphEvent(long code, LONG_PTR param1, LONG_PTR param2) {
    IMediaEventSink* sink = eventSink;
    if (sink == nullptr) return E_NOTIMPL;
    if (code == EC_COMPLETE) param2 = reinterpret_cast<LONG_PTR>(BaseFilter());
    return sink->Notify(code, param1, param2);
}

BOOL FilterCore::IsPausedOrRunning() {
    ScopedLock hold(*stateLock);
    return state == State_Paused || state == State_Running;
}
