// InputPinCore: a PinCore of direction input that takes media samples through IMemInputPin.
// It offers upstream the allocator the derived pin supplies, keeps the allocator upstream
// settled on, and hands samples, end-of-stream and flushes to hooks of the derived pin; samples
// are refused while the filter is stopped or the pin flushes. Samples are taken on the
// upstream pin's thread, one at a time, as they come.
#pragma once

#include "framework/pin_core.h"

#include <atomic>

namespace dvclip {

class InputPinCore : public Implements<PinCore, IMemInputPin> {
public:
    InputPinCore(FilterCore* filter, SectionLock* lock, const wchar_t* pinName) noexcept;

    // PinCore steps. Activate clears a flush left over from before; Deactivate refuses every
    // sample from then on.
    HRESULT Activate() override;
    HRESULT Deactivate() override;
    // Lets go of the allocator upstream settled on.
    HRESULT TearDownConnection() override;
    HRESULT FinishConnection(IPin* peer) override;

    // Hook operations, continuing PinCore's order.
    // The allocator offered to upstream, with a reference for the caller; VFW_E_NO_ALLOCATOR
    // (upstream brings its own) unless the derived pin has one.
    virtual HRESULT OfferAllocator(IMemAllocator** allocator);
    // A sample of an active pin outside a flush: S_OK asks for more, any other answer ends
    // upstream's delivery.
    virtual HRESULT TakeSample(IMediaSample* sample) = 0;
    // The end of the stream, outside a flush.
    virtual HRESULT TakeEndOfStream() = 0;
    // The two halves of a flush, after the pin has begun or stopped refusing samples. A sample
    // being taken when the flush begins may still be on its way: BeginFlushing must make it
    // return soon if it can wait.
    virtual void BeginFlushing();
    virtual void EndFlushing();

    // IPin: the id is the pin's name; there are no internal connections to tell of.
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** pins, ULONG* count) override;
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;

    // IMemInputPin. The pin states no requirements; a sample refused for the pin's state gets
    // VFW_E_WRONG_STATE when stopped and S_FALSE during a flush.
    HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) override;
    HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
    HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override;
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
    HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, long count, long* processed) override;
    // TakeSample may wait (for the disk, for the clock): S_OK.
    HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override;

    // No reference is added; null until upstream has named one.
    IMemAllocator* UpstreamAllocator() const noexcept { return allocator_.Get(); }
    bool IsFlushing() const noexcept { return flushing_.load(std::memory_order_acquire); }
    bool IsActive() const noexcept { return active_.load(std::memory_order_acquire); }

protected:
    Microsoft::WRL::ComPtr<IMemAllocator> allocator_;

private:
    std::atomic<bool> active_{false};
    std::atomic<bool> flushing_{false};
};

}  // namespace dvclip
