#include "framework/output_pin_core.h"

using Microsoft::WRL::ComPtr;

OutputPinCore::OutputPinCore(const wchar_t* objectName, FilterCore* filter, SectionLock* lock, HRESULT* result,
                             const wchar_t* pinName) noexcept
    : PinCore(objectName, filter, lock, result, pinName, PINDIR_OUTPUT) {}

HRESULT OutputPinCore::ValidatePeer(IPin* peer) {
    HRESULT hr = PinCore::ValidatePeer(peer);
    if (FAILED(hr)) return hr;
    hr = peer->QueryInterface(IID_PPV_ARGS(&inputPin));
    return FAILED(hr) ? hr : S_OK;
}

HRESULT OutputPinCore::TearDownConnection() {
    if (allocator) {
        HRESULT hr = allocator->Decommit();
        if (FAILED(hr)) return hr;
        allocator.Reset();
    }
    inputPin.Reset();
    return S_OK;
}

HRESULT OutputPinCore::FinishConnection(IPin*) {
    return ChooseAllocator(inputPin.Get(), allocator.ReleaseAndGetAddressOf());
}

HRESULT OutputPinCore::ChooseAllocator(IMemInputPin* pin, IMemAllocator** chosen) {
    *chosen = nullptr;
    // One request for both attempts: whatever the first ConfigureBuffers writes into it is
    // what the second one receives. A pin without requirements leaves it as it is.
    ALLOCATOR_PROPERTIES request = {};
    pin->GetAllocatorRequirements(&request);
    if (request.cbAlign == 0) request.cbAlign = 1;

    ComPtr<IMemAllocator> candidate;
    HRESULT hr = pin->GetAllocator(&candidate);
    if (SUCCEEDED(hr)) hr = ConfigureBuffers(candidate.Get(), &request);
    if (SUCCEEDED(hr)) hr = pin->NotifyAllocator(candidate.Get(), FALSE);
    if (SUCCEEDED(hr)) {
        *chosen = candidate.Detach();
        return S_OK;
    }

    // The input pin's allocator is not to be had; why is of no interest, since one of our own
    // serves as well.
    candidate.Reset();
    hr = CreateDefaultAllocator(&candidate);
    if (FAILED(hr)) return hr;
    hr = ConfigureBuffers(candidate.Get(), &request);
    if (SUCCEEDED(hr)) hr = pin->NotifyAllocator(candidate.Get(), FALSE);
    if (FAILED(hr)) return hr;
    *chosen = candidate.Detach();
    return S_OK;
}

HRESULT OutputPinCore::GetEmptySample(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                      DWORD flags) {
    if (!allocator) return E_NOINTERFACE;
    return allocator->GetBuffer(sample, start, stop, flags);
}

HRESULT OutputPinCore::DeliverSample(IMediaSample* sample) {
    if (!inputPin) return VFW_E_NOT_CONNECTED;
    return inputPin->Receive(sample);
}

HRESULT OutputPinCore::CreateDefaultAllocator(IMemAllocator** created) {
    return CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                            reinterpret_cast<void**>(created));
}

HRESULT OutputPinCore::SendEndOfStream() {
    if (!connectedPin) return VFW_E_NOT_CONNECTED;
    return connectedPin->EndOfStream();
}

HRESULT OutputPinCore::SendBeginFlush() {
    if (!connectedPin) return VFW_E_NOT_CONNECTED;
    return connectedPin->BeginFlush();
}

HRESULT OutputPinCore::SendEndFlush() {
    if (!connectedPin) return VFW_E_NOT_CONNECTED;
    return connectedPin->EndFlush();
}

HRESULT OutputPinCore::SendNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    if (!connectedPin) return VFW_E_NOT_CONNECTED;
    return connectedPin->NewSegment(start, stop, rate);
}

HRESULT OutputPinCore::CommitAllocator() {
    if (!allocator) return VFW_E_NO_ALLOCATOR;
    return allocator->Commit();
}

HRESULT OutputPinCore::DecommitAllocator() {
    if (!allocator) return VFW_E_NO_ALLOCATOR;
    return allocator->Decommit();
}

HRESULT STDMETHODCALLTYPE OutputPinCore::EndOfStream() { return E_UNEXPECTED; }
HRESULT STDMETHODCALLTYPE OutputPinCore::BeginFlush() { return E_UNEXPECTED; }
HRESULT STDMETHODCALLTYPE OutputPinCore::EndFlush() { return E_UNEXPECTED; }
