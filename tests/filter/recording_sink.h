// A renderer for real filter graphs that records what reaches its input pin: samples (with
// their stamps and times), end-of-stream, both halves of a flush and new segments, in the order
// they came.
// The runtime's own renderers say nothing of flushes, so this one stands in for the Null
// Renderer where a test must see them. It is built on the framework's filter and pin, hosted
// by the test support's PinHostFilter, and counts in objectCount like any of the module's
// objects.
//
//   dvtest::RecordingSink sink;                       // the filter, with one reference
//   graph->AddFilter(sink.Filter(), L"sink");
//   graph->ConnectDirect(sourcePin, sink.Input(), nullptr);
//   ... run ...
//   ASSERT_TRUE(sink.WaitFor(dvtest::SinkEvent::EndFlush, 1, 10000));
#pragma once

#include "tests/support/dv_avi_fixture.h"
#include "tests/support/pin_host_filter.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>
#include <wrl/client.h>

namespace dvclip {

namespace dvtest {

enum class SinkEvent { Sample, EndOfStream, BeginFlush, EndFlush, NewSegment };

struct SinkRecord {
    SinkEvent event;
    // Samples: the fixture stamp of the frame and the sample's times; NewSegment: its start
    // and stop.
    DWORD fileId = 0;
    DWORD frameIndex = 0;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    double rate = 0;  // NewSegment only
};

class RecordingSinkPin final : public Implements<PinCore, IMemInputPin> {
public:
    explicit RecordingSinkPin(PinHostFilter* host) noexcept : Implements(host, &host->Lock(), L"In", PINDIR_INPUT) {}

    std::vector<SinkRecord> Records() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return records_;
    }
    size_t CountOf(SinkEvent event) const {
        std::lock_guard<std::mutex> hold(mutex_);
        return CountLocked(event);
    }
    bool WaitFor(SinkEvent event, size_t count, DWORD timeoutMs) const {
        std::unique_lock<std::mutex> hold(mutex_);
        return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                                 [&] { return CountLocked(event) >= count; });
    }
    void Clear() {
        std::lock_guard<std::mutex> hold(mutex_);
        records_.clear();
    }

    // PinCore: accepts whatever it is offered and offers nothing.
    HRESULT Activate() override { return S_OK; }
    HRESULT Deactivate() override { return S_OK; }
    HRESULT VerifyMediaType(const MediaTypeValue*) override { return S_OK; }
    HRESULT TearDownConnection() override { return S_OK; }
    HRESULT FinishConnection(IPin*) override { return S_OK; }
    HRESULT MediaTypeAt(int, MediaTypeValue*) override { return VFW_S_NO_MORE_ITEMS; }

    // IPin:
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override {
        if (id == nullptr) return E_POINTER;
        *id = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof L"In"));
        if (*id == nullptr) return E_OUTOFMEMORY;
        std::memcpy(*id, L"In", sizeof L"In");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EndOfStream() override { return Record(SinkRecord{SinkEvent::EndOfStream}); }
    HRESULT STDMETHODCALLTYPE BeginFlush() override { return Record(SinkRecord{SinkEvent::BeginFlush}); }
    HRESULT STDMETHODCALLTYPE EndFlush() override { return Record(SinkRecord{SinkEvent::EndFlush}); }
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override {
        SinkRecord record{SinkEvent::NewSegment};
        record.start = start;
        record.stop = stop;
        record.rate = rate;
        return Record(record);
    }

    // IMemInputPin: the source's own allocator is used.
    HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator**) override { return VFW_E_NO_ALLOCATOR; }
    HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator*, BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override {
        SinkRecord record{SinkEvent::Sample};
        BYTE* data = nullptr;
        if (sample->GetPointer(&data) == S_OK) {
            ReadStamp(data, static_cast<size_t>(sample->GetActualDataLength()), &record.fileId, &record.frameIndex);
        }
        sample->GetTime(&record.start, &record.stop);
        return Record(record);
    }
    HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, long count, long* processed) override {
        *processed = 0;
        for (; *processed < count; ++*processed) {
            const HRESULT hr = Receive(samples[*processed]);
            if (hr != S_OK) return hr;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override { return S_FALSE; }

private:
    HRESULT Record(const SinkRecord& record) {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            records_.push_back(record);
        }
        changed_.notify_all();
        return S_OK;
    }
    size_t CountLocked(SinkEvent event) const {
        size_t count = 0;
        for (const SinkRecord& record : records_) count += record.event == event ? 1 : 0;
        return count;
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<SinkRecord> records_;
};

// The filter with its one pin; holds one reference on the filter.
class RecordingSink {
public:
    RecordingSink()
        : host_(new PinHostFilter), holder_(host_->BaseFilter()), pin_(host_->AddPin(new RecordingSinkPin(host_))) {}

    IBaseFilter* Filter() const { return holder_.Get(); }
    IPin* Input() const { return pin_->PinInterface(); }
    RecordingSinkPin& Pin() const { return *pin_; }

private:
    PinHostFilter* host_;  // owned through holder_
    Microsoft::WRL::ComPtr<IBaseFilter> holder_;
    RecordingSinkPin* pin_;  // owned by host_
};

}  // namespace dvtest

}  // namespace dvclip
