/*
 * Connects an output pin to its peer's IMemInputPin, agrees on an allocator with it, and then
 * passes samples and stream events downstream. PinCore drives the connection: ValidatePeer fetches
 * inputPin_, FinishConnection uses it to fill allocator_, and TearDownConnection clears both.
 * Samples travel through inputPin_, while end of stream, flushes and segments go through
 * connectedPin_, which PinCore sets. Buffers come from allocator_, which must be committed before
 * GetEmptySample can succeed.
 */
#include "framework/output_pin_core.h"

namespace dvclip {

using Microsoft::WRL::ComPtr;

OutputPinCore::OutputPinCore(FilterCore* filter, SectionLock* lock, const wchar_t* pinName) noexcept
    : PinCore(filter, lock, pinName, PINDIR_OUTPUT) {}

HRESULT OutputPinCore::ValidatePeer(IPin* peer) {
    HRESULT hr = PinCore::ValidatePeer(peer);
    if (FAILED(hr)) return hr;
    hr = peer->QueryInterface(IID_PPV_ARGS(&inputPin_));
    return FAILED(hr) ? hr : S_OK;
}

HRESULT OutputPinCore::TearDownConnection() {
    // PinCore may run this twice for one failed attempt, or before an allocator was chosen, so an
    // empty allocator_ is a normal case and the second run does nothing.
    if (allocator_) {
        HRESULT hr = allocator_->Decommit();
        if (FAILED(hr)) return hr;
        allocator_.Reset();
    }
    inputPin_.Reset();
    return S_OK;
}

HRESULT OutputPinCore::FinishConnection(IPin*) {
    // Relies on ValidatePeer having filled inputPin_ earlier in the same attempt. An allocator
    // left from before is released before the new one is stored.
    return ChooseAllocator(inputPin_.Get(), allocator_.ReleaseAndGetAddressOf());
}

HRESULT OutputPinCore::ChooseAllocator(IMemInputPin* pin, IMemAllocator** chosen) {
    *chosen = nullptr;
    // One request for both attempts: whatever the first ConfigureBuffers writes into it is
    // what the second one receives. A pin without requirements leaves it as it is.
    ALLOCATOR_PROPERTIES request = {};
    // The result is ignored because a pin may have no requirements; the zeroed request then
    // stands, with the alignment raised from 0 to 1 below.
    pin->GetAllocatorRequirements(&request);
    if (request.cbAlign == 0) request.cbAlign = 1;

    ComPtr<IMemAllocator> candidate;
    HRESULT hr = pin->GetAllocator(&candidate);
    if (SUCCEEDED(hr)) hr = ConfigureBuffers(candidate.Get(), &request);
    // The input pin has the last word: an allocator that was configured well but is refused here
    // still leads to the second attempt. FALSE tells the pin that the samples are not read-only.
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
    // The candidate is released on return and chosen stays null, so a failed negotiation leaves no
    // allocator behind in allocator_.
    if (FAILED(hr)) return hr;
    *chosen = candidate.Detach();
    return S_OK;
}

HRESULT OutputPinCore::GetEmptySample(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags) {
    if (!allocator_) return E_NOINTERFACE;
    return allocator_->GetBuffer(sample, start, stop, flags);
}

HRESULT OutputPinCore::DeliverSample(IMediaSample* sample) {
    if (!inputPin_) return VFW_E_NOT_CONNECTED;
    return inputPin_->Receive(sample);
}

HRESULT OutputPinCore::CreateDefaultAllocator(IMemAllocator** created) {
    return CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                            reinterpret_cast<void**>(created));
}

HRESULT OutputPinCore::SendEndOfStream() {
    if (!connectedPin_) return VFW_E_NOT_CONNECTED;
    return connectedPin_->EndOfStream();
}

HRESULT OutputPinCore::SendBeginFlush() {
    if (!connectedPin_) return VFW_E_NOT_CONNECTED;
    return connectedPin_->BeginFlush();
}

HRESULT OutputPinCore::SendEndFlush() {
    if (!connectedPin_) return VFW_E_NOT_CONNECTED;
    return connectedPin_->EndFlush();
}

// Forwards the segment to the peer without storing it: SegmentStart, SegmentStop and SegmentRate
// of this pin change through its own NewSegment.
HRESULT OutputPinCore::SendNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    if (!connectedPin_) return VFW_E_NOT_CONNECTED;
    return connectedPin_->NewSegment(start, stop, rate);
}

// ChooseAllocator does not commit what it chose, so this call has to come before buffers are
// requested.
HRESULT OutputPinCore::CommitAllocator() {
    if (!allocator_) return VFW_E_NO_ALLOCATOR;
    return allocator_->Commit();
}

HRESULT OutputPinCore::DecommitAllocator() {
    if (!allocator_) return VFW_E_NO_ALLOCATOR;
    return allocator_->Decommit();
}

HRESULT STDMETHODCALLTYPE OutputPinCore::EndOfStream() { return E_UNEXPECTED; }
HRESULT STDMETHODCALLTYPE OutputPinCore::BeginFlush() { return E_UNEXPECTED; }
HRESULT STDMETHODCALLTYPE OutputPinCore::EndFlush() { return E_UNEXPECTED; }

}  // namespace dvclip
