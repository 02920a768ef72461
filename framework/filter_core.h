// The generic filter: IBaseFilter (which also answers for IMediaFilter and IPersist) with
// the stopped/paused/running state machine, the reference clock, graph membership and the
// sending of events to the graph. It knows its pins only through PinSetVersion, CountPins
// and PinAt, which derived filters supply.
#pragma once

#include "framework/com_object.h"
#include "base/sync_primitives.h"

#include <string>

#include <wrl/client.h>

namespace dvclip {

class PinCore;

// IBaseFilter shares its table with IMediaFilter and IPersist, so it answers for both.
class FilterCore : public Implements<ComObject, IBaseFilter, IMediaFilter, IPersist>, public CountedObject {
public:
    // outer: the aggregating object, or null. stateLock guards the state changes and is not
    // owned; for source filters it is the filter's one lock, shared with the pins.
    FilterCore(IUnknown* outer, SectionLock* stateLock, REFCLSID classId) noexcept;
    ~FilterCore() override;

    // Pin set, read by the state changes and the pin enumerator.
    // Changes whenever the set of pins changes, so that enumerators notice.
    virtual int PinSetVersion();
    virtual int CountPins() = 0;
    // The pin at a 0-based index, or null; no reference is added.
    virtual PinCore* PinAt(int index) = 0;

    // IPersist:
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) override;

    // IMediaFilter:
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
    // Answers at once; the filter never reports an intermediate state.
    HRESULT STDMETHODCALLTYPE GetState(DWORD timeout, FILTER_STATE* currentState) override;
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* newClock) override;
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** currentClock) override;

    // IBaseFilter (FindPin is left to the derived filter):
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** enumerator) override;
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* newGraph, LPCWSTR name) override;
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* vendorInfo) override;

    // Sends an event to the graph's event sink; E_NOTIMPL outside a graph. For EC_COMPLETE the
    // second parameter is always this filter. Takes no lock, so worker threads may call it.
    HRESULT NotifyGraphEvent(long code, LONG_PTR param1, LONG_PTR param2);
    BOOL IsPausedOrRunning();

    // For the pins and derived filters. State() is read under StateLock().
    FILTER_STATE State() const noexcept { return state_; }
    SectionLock* StateLock() const noexcept { return stateLock_; }
    IBaseFilter* BaseFilter() noexcept { return this; }
    REFERENCE_TIME StartTime() const noexcept { return startTime_; }
    // No reference is added; read under StateLock().
    IReferenceClock* Clock() const noexcept { return clock_.Get(); }
    // No reference is added; null outside a graph.
    IFilterGraph* Graph() const noexcept { return graph_; }

protected:
    FILTER_STATE state_;
    Microsoft::WRL::ComPtr<IReferenceClock> clock_;
    REFERENCE_TIME startTime_;
    CLSID classId_;
    SectionLock* stateLock_;
    std::wstring filterName_;     // copy of the name given by JoinFilterGraph
    IFilterGraph* graph_;         // no reference: the graph owns the filter
    IMediaEventSink* eventSink_;  // no reference, for the same reason
    LONG pinVersion_;
};

}  // namespace dvclip
