// PinCore: the generic pin of a filter. IPin and IQualityControl with the whole connection
// protocol from both sides (Connect, ReceiveConnection), the agreement on a media type,
// disconnection and the queries about the pin. What differs between pins is left to the hook
// operations below, which the derived pins supply.
#pragma once

#include "framework/com_object.h"
#include "framework/media_type_value.h"
#include "base/sync_primitives.h"

#include <string>
#include <wrl/client.h>

namespace dvclip {

class FilterCore;

// The pin has an identity of its own (its IUnknown is not the filter's) but no lifetime of its
// own: the filter owns it, and references on the pin are references on the filter.
class PinCore : public Implements<ComObject, IPin, IQualityControl>, public CountedObject {
public:
    // filter owns the pin (no reference is held on it); lock guards the connection state and
    // belongs to the filter. A null or unallocatable name gives a pin without a name.
    PinCore(FilterCore* filter, SectionLock* lock, const wchar_t* pinName, PIN_DIRECTION direction) noexcept;

    // InnerUnknown: the filter's count.
    ULONG STDMETHODCALLTYPE InnerAddRef() override;
    ULONG STDMETHODCALLTYPE InnerRelease() override;

    // The pin is expected to be disconnected by the time it is destroyed.
    ~PinCore() override;

    // Hook operations, in this order after the destructor.
    // Version of the offered media types; media type enumerators compare it.
    virtual long TypeSetVersion();
    // Called by the filter on each connected pin when it leaves and re-enters the stopped state.
    virtual HRESULT Activate() = 0;
    virtual HRESULT Deactivate() = 0;
    // Called by the filter's Run on each connected pin, and by its Pause on each connected pin
    // when it leaves the running state; nothing to do by default.
    virtual HRESULT BeginRun(REFERENCE_TIME start);
    virtual HRESULT EndRun();
    // S_OK when the pin accepts type; anything else refuses it.
    virtual HRESULT VerifyMediaType(const MediaTypeValue* type) = 0;
    // connectionType becomes a deep copy of type (under the connection type's lock): S_OK or
    // E_OUTOFMEMORY.
    virtual HRESULT SetConnectionType(const MediaTypeValue* type);
    // Refuses a peer of this pin's own direction with VFW_E_INVALID_DIRECTION.
    virtual HRESULT ValidatePeer(IPin* peer);
    // Undoes what ValidatePeer and FinishConnection set up. Runs after every failed attempt
    // (possibly twice for one attempt, or with nothing set up) and on disconnection.
    virtual HRESULT TearDownConnection() = 0;
    // The last step of a connection, once both pins agreed on the type.
    virtual HRESULT FinishConnection(IPin* peer) = 0;
    // The preferred type at a 0-based position: S_OK, or VFW_S_NO_MORE_ITEMS past the end.
    virtual HRESULT MediaTypeAt(int position, MediaTypeValue* type) = 0;

    // IPin (QueryId, QueryInternalConnections, EndOfStream, BeginFlush and EndFlush are left to
    // the derived pins):
    HRESULT STDMETHODCALLTYPE Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE Disconnect() override;
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* dir) override;
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** enumerator) override;
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    // IQualityControl:
    HRESULT STDMETHODCALLTYPE Notify(IBaseFilter* self, Quality q) override;
    HRESULT STDMETHODCALLTYPE SetSink(IQualityControl* sink) override;

    BOOL IsConnected() const noexcept { return connectedPin_ != nullptr; }
    IPin* PinInterface() noexcept { return this; }
    FilterCore* Filter() const noexcept { return filter_; }
    SectionLock* PinLock() const noexcept { return pinLock_; }
    PIN_DIRECTION Direction() const noexcept { return direction_; }
    // No reference is added; null while not connected.
    IPin* ConnectedPin() const noexcept { return connectedPin_.Get(); }
    // The type of the current connection (or of the last one). ConnectionMediaType copies it
    // under a lock of its own, not the pin's, since downstream may ask for it on a streaming
    // thread that a stop holding the pin's lock waits for.
    const MediaTypeValue& ConnectionType() const noexcept { return connectionType_; }
    // No reference is held on the sink.
    IQualityControl* QualitySink() const noexcept { return qualitySink_; }
    REFERENCE_TIME SegmentStart() const noexcept { return segmentStart_; }
    REFERENCE_TIME SegmentStop() const noexcept { return segmentStop_; }
    double SegmentRate() const noexcept { return segmentRate_; }

protected:
    std::wstring pinName_;
    Microsoft::WRL::ComPtr<IPin> connectedPin_;
    const PIN_DIRECTION direction_;
    SectionLock* const pinLock_;
    FilterCore* const filter_;
    IQualityControl* qualitySink_;
    LONG typeSetVersion_;
    MediaTypeValue connectionType_;
    SectionLock connectionTypeLock_;  // guards connectionType_; held for a copy only
    REFERENCE_TIME segmentStart_;
    REFERENCE_TIME segmentStop_;
    double segmentRate_;

private:
    bool FilterIsStopped() const noexcept;
    HRESULT NegotiateConnectionType(IPin* receivePin, const MediaTypeValue* type);
    HRESULT TryTypesFrom(IPin* receivePin, const MediaTypeValue* pattern, IEnumMediaTypes* enumerator);
    HRESULT TryConnectionType(IPin* receivePin, const MediaTypeValue* type);
    HRESULT DropConnection();
};

}  // namespace dvclip
