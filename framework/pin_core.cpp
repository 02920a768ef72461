#include "framework/pin_core.h"

#include "framework/filter_core.h"
#include "framework/lock_order.h"
#include "framework/media_type_enumerator.h"
#include "base/copy_wide_string.h"

namespace dvclip {

using Microsoft::WRL::ComPtr;

namespace {

// Refusals that say only "not this type"; a refusal with any other code says more about why
// the connection cannot be made, and so is worth reporting.
bool IsPlainRefusal(HRESULT hr) noexcept { return hr == E_FAIL || hr == E_INVALIDARG || hr == VFW_E_TYPE_NOT_ACCEPTED; }

// What a refusal by this pin's own VerifyMediaType is reported as.
HRESULT TypeRefusal(HRESULT verifyResult) noexcept {
    if (SUCCEEDED(verifyResult) || verifyResult == E_FAIL || verifyResult == E_INVALIDARG) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return verifyResult;
}

// A null or unallocatable name gives a pin without a name.
std::wstring CopyName(const wchar_t* name) noexcept {
    if (!name) return std::wstring();
    try {
        return name;
    } catch (const std::bad_alloc&) {
        return std::wstring();
    }
}

}  // namespace

PinCore::PinCore(FilterCore* filter, SectionLock* lock, const wchar_t* pinName, PIN_DIRECTION direction) noexcept
    : Implements(nullptr),
      pinName_(CopyName(pinName)),
      direction_(direction),
      pinLock_(lock),
      filter_(filter),
      qualitySink_(nullptr),
      typeSetVersion_(1),
      segmentStart_(0),
      segmentStop_(MAXLONGLONG),
      segmentRate_(1.0) {}

PinCore::~PinCore() = default;

ULONG STDMETHODCALLTYPE PinCore::InnerAddRef() { return filter_->BaseFilter()->AddRef(); }
ULONG STDMETHODCALLTYPE PinCore::InnerRelease() { return filter_->BaseFilter()->Release(); }

long PinCore::TypeSetVersion() { return typeSetVersion_; }

HRESULT PinCore::BeginRun(REFERENCE_TIME) { return S_OK; }
HRESULT PinCore::EndRun() { return S_OK; }

HRESULT PinCore::SetConnectionType(const MediaTypeValue* type) {
    ScopedLock hold(connectionTypeLock_);
    HRESULT hr = connectionType_.Assign(*type);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT PinCore::ValidatePeer(IPin* peer) {
    // Only a peer that reports our own direction is refused; one that cannot say is given
    // the benefit of the doubt, and the later steps of the connection find out whether it works.
    PIN_DIRECTION peerDirection = direction_ == PINDIR_INPUT ? PINDIR_OUTPUT : PINDIR_INPUT;
    peer->QueryDirection(&peerDirection);
    return peerDirection == direction_ ? VFW_E_INVALID_DIRECTION : S_OK;
}

bool PinCore::FilterIsStopped() const noexcept { return filter_->State() == State_Stopped; }

HRESULT STDMETHODCALLTYPE PinCore::Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) {
    if (!receivePin) return E_POINTER;
    ScopedLock hold(*pinLock_);
    if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
    if (!FilterIsStopped()) return VFW_E_NOT_STOPPED;
    HRESULT hr = NegotiateConnectionType(receivePin, type ? MediaTypeValue::View(type) : nullptr);
    if (FAILED(hr)) {
        TearDownConnection();
        return hr;
    }
    return S_OK;
}

HRESULT PinCore::NegotiateConnectionType(IPin* receivePin, const MediaTypeValue* type) {
    DVCLIP_EXPECT_HELD(*pinLock_);
    if (type && !type->IsPartial()) return TryConnectionType(receivePin, type);

    // The receiving pin's preferences first, then our own.
    IPin* const typeSources[] = {receivePin, static_cast<IPin*>(this)};
    HRESULT result = VFW_E_NO_ACCEPTABLE_TYPES;
    for (IPin* source : typeSources) {
        ComPtr<IEnumMediaTypes> enumerator;
        if (FAILED(source->EnumMediaTypes(&enumerator)) || !enumerator) continue;
        HRESULT hr = TryTypesFrom(receivePin, type, enumerator.Get());
        if (SUCCEEDED(hr)) return S_OK;
        if (!IsPlainRefusal(hr)) result = hr;
    }
    return result;
}

HRESULT PinCore::TryTypesFrom(IPin* receivePin, const MediaTypeValue* pattern, IEnumMediaTypes* enumerator) {
    HRESULT hr = enumerator->Reset();
    if (FAILED(hr)) return hr;

    HRESULT firstError = S_OK;
    AM_MEDIA_TYPE* fetched = nullptr;
    ULONG fetchedCount = 0;
    while (enumerator->Next(1, &fetched, &fetchedCount) == S_OK && fetched) {
        const MediaTypeValue* candidate = MediaTypeValue::View(fetched);
        if (pattern && !candidate->FitsPartial(*pattern)) {
            hr = VFW_E_NO_ACCEPTABLE_TYPES;
        } else {
            hr = TryConnectionType(receivePin, candidate);
            if (FAILED(hr) && firstError == S_OK && !IsPlainRefusal(hr)) firstError = hr;
        }
        DeleteTypeRecord(fetched);
        fetched = nullptr;
        // Any success means the connection was made: trying further types on a connected
        // pin would set up a second connection over the first.
        if (SUCCEEDED(hr)) return S_OK;
    }
    return FAILED(firstError) ? firstError : VFW_E_NO_ACCEPTABLE_TYPES;
}

HRESULT PinCore::TryConnectionType(IPin* receivePin, const MediaTypeValue* type) {
    DVCLIP_EXPECT_HELD(*pinLock_);
    HRESULT hr = ValidatePeer(receivePin);
    if (FAILED(hr)) {
        TearDownConnection();
        return hr;
    }
    hr = VerifyMediaType(type);
    if (hr != S_OK) {
        hr = TypeRefusal(hr);
    } else {
        connectedPin_ = receivePin;
        hr = SetConnectionType(type);
        if (SUCCEEDED(hr)) hr = receivePin->ReceiveConnection(static_cast<IPin*>(this), type);
        if (SUCCEEDED(hr)) {
            hr = FinishConnection(receivePin);
            if (SUCCEEDED(hr)) return hr;
            // The receiving pin accepted its side of the connection; it must drop it again.
            receivePin->Disconnect();
        }
    }
    TearDownConnection();
    connectedPin_.Reset();
    return hr;
}

HRESULT STDMETHODCALLTYPE PinCore::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
    if (!connector || !type) return E_POINTER;
    ScopedLock hold(*pinLock_);
    if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
    if (!FilterIsStopped()) return VFW_E_NOT_STOPPED;

    HRESULT hr = ValidatePeer(connector);
    if (FAILED(hr)) {
        TearDownConnection();
        return hr;
    }
    const MediaTypeValue* offered = MediaTypeValue::View(type);
    hr = VerifyMediaType(offered);
    if (hr != S_OK) {
        TearDownConnection();
        return TypeRefusal(hr);
    }
    connectedPin_ = connector;
    hr = SetConnectionType(offered);
    if (SUCCEEDED(hr)) hr = FinishConnection(connector);
    if (SUCCEEDED(hr)) return S_OK;
    connectedPin_.Reset();
    TearDownConnection();
    return hr;
}

HRESULT STDMETHODCALLTYPE PinCore::Disconnect() {
    ScopedLock hold(*pinLock_);
    if (!FilterIsStopped()) return VFW_E_NOT_STOPPED;
    return DropConnection();
}

HRESULT PinCore::DropConnection() {
    DVCLIP_EXPECT_HELD(*pinLock_);
    if (!IsConnected()) return S_FALSE;
    HRESULT hr = TearDownConnection();
    if (FAILED(hr)) return hr;
    connectedPin_.Reset();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PinCore::ConnectedTo(IPin** pin) {
    if (!pin) return E_POINTER;
    *pin = connectedPin_.Get();
    if (!*pin) return VFW_E_NOT_CONNECTED;
    (*pin)->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PinCore::ConnectionMediaType(AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    // Downstream asks this on the streaming thread, which a stop waits for with the pin's lock
    // held: the type has a lock of its own, which nobody holds while waiting.
    ScopedLock hold(connectionTypeLock_);
    if (!IsConnected()) {
        static_cast<MediaTypeValue*>(type)->InitFields();
        return VFW_E_NOT_CONNECTED;
    }
    // A copy without its format block is no copy of the type: report the shortage, and take
    // back the pUnk reference so that a caller who frees nothing on failure leaks nothing.
    if (FAILED(CopyTypeRecord(type, &connectionType_))) {
        FreeTypeContents(type);
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PinCore::QueryPinInfo(PIN_INFO* info) {
    if (!info) return E_POINTER;
    info->pFilter = filter_ ? filter_->BaseFilter() : nullptr;
    if (info->pFilter) info->pFilter->AddRef();
    CopyWideString(info->achName, pinName_.c_str(), ARRAYSIZE(info->achName));
    info->dir = direction_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PinCore::QueryDirection(PIN_DIRECTION* dir) {
    if (!dir) return E_POINTER;
    *dir = direction_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PinCore::QueryAccept(const AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    HRESULT hr = VerifyMediaType(MediaTypeValue::View(type));
    return FAILED(hr) ? S_FALSE : hr;
}

HRESULT STDMETHODCALLTYPE PinCore::EnumMediaTypes(IEnumMediaTypes** enumerator) {
    if (!enumerator) return E_POINTER;
    *enumerator = MediaTypeEnumerator::Create(this);
    return *enumerator ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE PinCore::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    segmentStart_ = start;
    segmentStop_ = stop;
    segmentRate_ = rate;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PinCore::Notify(IBaseFilter*, Quality) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE PinCore::SetSink(IQualityControl* sink) {
    ScopedLock hold(*pinLock_);
    qualitySink_ = sink;
    return S_OK;
}

}  // namespace dvclip
