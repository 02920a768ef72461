// OutputPinCore: a PinCore of direction output that delivers media samples to the connected
// input pin through its IMemInputPin, in buffers of an allocator agreed during the connection.
// The derived pin decides the buffer sizes (ConfigureBuffers) and the media types.
#pragma once

#include "framework/pin_core.h"

namespace dvclip {

class OutputPinCore : public PinCore {
public:
    OutputPinCore(FilterCore* filter, SectionLock* lock, const wchar_t* pinName) noexcept;

    // Connection steps of PinCore:
    // The direction test, then the peer's IMemInputPin, kept in inputPin.
    HRESULT ValidatePeer(IPin* peer) override;
    // Decommits and releases the allocator, then releases inputPin. A failing Decommit stops
    // the tear-down with everything still held.
    HRESULT TearDownConnection() override;
    HRESULT FinishConnection(IPin* peer) override;

    // Hook operations, continuing PinCore's order.
    // The input pin's own allocator when it can be configured and is accepted, otherwise a
    // memory allocator of our own; only the second attempt's failure is reported.
    virtual HRESULT ChooseAllocator(IMemInputPin* pin, IMemAllocator** chosen);
    // Sets the allocator's properties with SetProperties; request holds the input pin's
    // requirements (alignment at least 1) and is shared by both attempts of ChooseAllocator.
    virtual HRESULT ConfigureBuffers(IMemAllocator* candidate, ALLOCATOR_PROPERTIES* request) = 0;
    // Delivery, called on the worker thread without a lock: the allocator, inputPin and
    // connectedPin stay fixed while the filter is active.
    // E_NOINTERFACE without an allocator; otherwise the allocator's GetBuffer.
    virtual HRESULT GetEmptySample(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags);
    // VFW_E_NOT_CONNECTED without an input pin; otherwise its Receive.
    virtual HRESULT DeliverSample(IMediaSample* sample);
    virtual HRESULT CreateDefaultAllocator(IMemAllocator** created);
    // These four answer VFW_E_NOT_CONNECTED while not connected, else the peer's result.
    virtual HRESULT SendEndOfStream();
    virtual HRESULT SendBeginFlush();
    virtual HRESULT SendEndFlush();
    virtual HRESULT SendNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

    // VFW_E_NO_ALLOCATOR without an allocator; otherwise the allocator's Commit / Decommit.
    // Decommitting also wakes a worker waiting in GetEmptySample.
    HRESULT CommitAllocator();
    HRESULT DecommitAllocator();

    // IPin methods that only an input pin serves: E_UNEXPECTED.
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;

    // No reference is added; null while not connected.
    IMemAllocator* Allocator() const noexcept { return allocator_.Get(); }
    IMemInputPin* InputPin() const noexcept { return inputPin_.Get(); }

protected:
    Microsoft::WRL::ComPtr<IMemAllocator> allocator_;
    Microsoft::WRL::ComPtr<IMemInputPin> inputPin_;
};

}  // namespace dvclip
