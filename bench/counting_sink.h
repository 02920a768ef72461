// The benchmarks' sink: an input pin that counts the samples it receives and drops them, with
// the allocator of its choice offered to upstream - none (upstream then takes the runtime's
// memory allocator) or a free-list allocator, whose samples are taken and given back without a
// kernel call. Its end of stream sets an event the benchmark waits on, so that it needs nothing
// of the graph's completion counting.
//
//   dvclip::CountingSink sink(dvclip::SinkAllocator::FreeList);
//   graph->AddFilter(sink.Filter(), L"sink");  ... connect to sink.Input(), run ...
//   sink.WaitForEnd(60000);  sink.Frames();
#pragma once

#include "framework/free_list_allocator.h"
#include "framework/input_pin_core.h"
#include "tests/support/pin_host_filter.h"

#include <wrl/client.h>

#include <atomic>

namespace dvclip {

enum class SinkAllocator { Runtime, FreeList };

class CountingSinkPin final : public InputPinCore {
public:
    CountingSinkPin(dvtest::PinHostFilter* host, SinkAllocator allocator) noexcept;

    HRESULT VerifyMediaType(const MediaTypeValue*) override { return S_OK; }
    HRESULT MediaTypeAt(int, MediaTypeValue*) override { return VFW_S_NO_MORE_ITEMS; }
    HRESULT OfferAllocator(IMemAllocator** allocator) override;
    HRESULT TakeSample(IMediaSample*) override {
        frames_.fetch_add(1, std::memory_order_relaxed);
        return S_OK;
    }
    HRESULT TakeEndOfStream() override {
        ended_.Set();
        return S_OK;
    }

    ULONGLONG Frames() const { return frames_.load(); }
    void Reset() {
        frames_ = 0;
        ended_.Clear();
    }
    bool WaitForEnd(DWORD timeoutMs) const { return ended_.Wait(timeoutMs); }

private:
    const SinkAllocator allocator_;
    Microsoft::WRL::ComPtr<FreeListAllocator> freeList_;
    std::atomic<ULONGLONG> frames_{0};
    SyncEvent ended_{SyncEvent::Reset::Manual};
};

// The filter with its one pin; holds one reference on the filter.
class CountingSink {
public:
    explicit CountingSink(SinkAllocator allocator)
        : host_(new dvtest::PinHostFilter),
          holder_(host_->BaseFilter()),
          pin_(host_->AddPin(new CountingSinkPin(host_, allocator))) {}

    IBaseFilter* Filter() const { return holder_.Get(); }
    IPin* Input() const { return pin_->PinInterface(); }
    CountingSinkPin& Pin() const { return *pin_; }

private:
    dvtest::PinHostFilter* host_;  // owned through holder_
    Microsoft::WRL::ComPtr<IBaseFilter> holder_;
    CountingSinkPin* pin_;  // owned by host_
};

}  // namespace dvclip
