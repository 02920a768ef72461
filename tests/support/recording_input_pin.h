// A downstream input pin double (IPin + IMemInputPin) that records every call an output pin
// makes on it and can be told how to answer: refuse types, fail GetAllocator or
// NotifyAllocator, offer an allocator of its own, propose allocator requirements, offer media
// types of its own, refuse samples.
//
//   auto peer = dvtest::RecordingInputPin::Create();
//   peer->RefuseTypes([](const AM_MEDIA_TYPE& t) { return t.majortype == MEDIATYPE_Video
//                                                      ? VFW_E_TYPE_NOT_ACCEPTED : S_OK; });
//   ASSERT_EQ(outputPin->Connect(peer.Get(), nullptr), S_OK);
//   ... run ...
//   ASSERT_TRUE(peer->WaitForSamples(6, 5000));
//   ASSERT_TRUE(peer->WaitForEvent(dvtest::PinEvent::EndOfStream, 1, 5000));
//
// It is thread-safe: the worker thread of the pin under test delivers while the test thread
// reads the records. It stands alone (no filter: QueryPinInfo gives a null pFilter) and counts
// its own references, so tests can check that a failed attempt leaves RefCount() where it was.
#pragma once

#include "framework/media_type_value.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>
#include <wrl/client.h>

namespace dvclip {

namespace dvtest {

// The calls that change or use the connection, in the order they arrive.
enum class PinEvent {
    ReceiveConnection,  // only the accepted ones
    Disconnect,
    NotifyAllocator,  // also the refused ones
    Receive,
    EndOfStream,
    BeginFlush,
    EndFlush,
    NewSegment,
};

struct ReceivedSample {
    HRESULT timeResult = E_FAIL;  // of GetTime: VFW_E_SAMPLE_TIME_NOT_SET when the sample has none
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    bool syncPoint = false;
    bool discontinuity = false;
    long actualLength = 0;                       // GetActualDataLength
    long bufferSize = 0;                         // GetSize
    std::vector<BYTE> data;                      // the first actualLength bytes, when KeepSampleData(true)
    std::shared_ptr<MediaTypeValue> typeChange;  // GetMediaType's type; null when it carries none
};

struct AllocatorNotification {
    IMemAllocator* allocator;  // compared by address only: no reference is kept here
    BOOL readOnly;
    HRESULT answer;
};

class RecordingInputPin final : public IPin, public IMemInputPin {
public:
    // A new pin with one reference, held by the returned pointer.
    static Microsoft::WRL::ComPtr<RecordingInputPin> Create();

    // How the pin answers (all of it may be changed at any time; defaults in brackets).
    // [PINDIR_INPUT] A pin that reports PINDIR_OUTPUT stands in for a pin of the wrong side.
    void SetDirection(PIN_DIRECTION direction);
    // [true] false: QueryInterface for IMemInputPin fails with E_NOINTERFACE.
    void SetMemInputPinAvailable(bool available);
    // [accept all] The check behind ReceiveConnection and QueryAccept: S_OK accepts, a failure
    // is ReceiveConnection's answer (QueryAccept answers S_FALSE).
    void RefuseTypes(std::function<HRESULT(const AM_MEDIA_TYPE&)> check);
    // [none] Types offered by the pin's own EnumMediaTypes, in order (deep copies are kept).
    void AddOfferedType(const AM_MEDIA_TYPE& type);
    // [S_OK] A failure makes EnumMediaTypes fail (with a null enumerator).
    void SetEnumMediaTypesResult(HRESULT result);
    // [E_NOTIMPL, record untouched] GetAllocatorRequirements answers result and, when props is
    // not null, writes *props.
    void SetAllocatorRequirements(HRESULT result, const ALLOCATOR_PROPERTIES* props);
    // [none] An allocator the pin hands out from GetAllocator (one reference is kept).
    void OfferAllocator(IMemAllocator* allocator);
    // [VFW_E_NO_ALLOCATOR] GetAllocator's answer while no allocator is offered.
    void SetGetAllocatorResult(HRESULT result);
    // [S_OK] NotifyAllocator's answer for every allocator...
    void SetNotifyAllocatorResult(HRESULT result);
    // [S_OK] ... or only for the allocator the pin offered itself.
    void SetOwnAllocatorNotifyResult(HRESULT result);
    // [S_OK] Receive's answer, unless a hook is set, whose answer counts instead. The hook runs
    // on the delivering thread, without the pin's lock, after the sample was recorded.
    void SetReceiveResult(HRESULT result);
    void SetReceiveHook(std::function<HRESULT(IMediaSample*)> hook);
    // [none] Runs after an end-of-stream was recorded, on the delivering thread, without the
    // pin's lock; its answer is EndOfStream's.
    void SetEndOfStreamHook(std::function<HRESULT()> hook);
    // [false] Keep a copy of each sample's data.
    void KeepSampleData(bool keep);

    // What happened.
    std::vector<PinEvent> Events() const;
    size_t CountOf(PinEvent event) const;
    std::vector<ReceivedSample> Samples() const;
    size_t SampleCount() const;
    std::vector<AllocatorNotification> Notifications() const;
    // QueryInterface calls for IID_IMemInputPin, answered or not.
    size_t MemInputPinQueries() const;
    // EnumMediaTypes calls, answered or not.
    size_t EnumMediaTypesCalls() const;
    // The last NewSegment's values.
    void LastSegment(REFERENCE_TIME* start, REFERENCE_TIME* stop, double* rate) const;
    // Forgets the recorded calls; the configuration and the connection stay.
    void ClearRecords();

    bool IsConnected() const;
    // The connecting pin (no reference added) while connected, else null.
    IPin* Connector() const;
    // A copy of the type accepted by the last ReceiveConnection.
    HRESULT AcceptedType(MediaTypeValue* type) const;
    // The allocator accepted by the last successful NotifyAllocator (no reference added).
    IMemAllocator* AcceptedAllocator() const;
    LONG RefCount() const { return refCount_; }

    // Wait until at least count samples (or events of a kind) were recorded; false on timeout.
    bool WaitForSamples(size_t count, DWORD timeoutMs) const;
    bool WaitForEvent(PinEvent event, size_t count, DWORD timeoutMs) const;

    // IUnknown:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IPin:
    HRESULT STDMETHODCALLTYPE Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE Disconnect() override;
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* dir) override;
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** enumerator) override;
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** pins, ULONG* count) override;
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    // IMemInputPin:
    HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) override;
    HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
    HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override;
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
    HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, long count, long* processed) override;
    HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override;

    using TypeList = std::vector<std::shared_ptr<MediaTypeValue>>;

private:
    RecordingInputPin() = default;
    ~RecordingInputPin();
    void Record(PinEvent event);  // with mutex_ held

    volatile LONG refCount_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;

    // Configuration.
    PIN_DIRECTION direction_ = PINDIR_INPUT;
    bool memInputPinAvailable_ = true;
    std::function<HRESULT(const AM_MEDIA_TYPE&)> typeCheck_;
    std::shared_ptr<const TypeList> offeredTypes_ = std::make_shared<TypeList>();
    HRESULT enumMediaTypesResult_ = S_OK;
    HRESULT requirementsResult_ = E_NOTIMPL;
    bool hasRequirements_ = false;
    ALLOCATOR_PROPERTIES requirements_ = {};
    Microsoft::WRL::ComPtr<IMemAllocator> offeredAllocator_;
    HRESULT getAllocatorResult_ = VFW_E_NO_ALLOCATOR;
    HRESULT notifyResult_ = S_OK;
    HRESULT ownAllocatorNotifyResult_ = S_OK;
    HRESULT receiveResult_ = S_OK;
    std::function<HRESULT(IMediaSample*)> receiveHook_;
    std::function<HRESULT()> endOfStreamHook_;
    bool keepSampleData_ = false;

    // Connection.
    Microsoft::WRL::ComPtr<IPin> connector_;
    MediaTypeValue acceptedType_;
    Microsoft::WRL::ComPtr<IMemAllocator> acceptedAllocator_;

    // Records.
    std::vector<PinEvent> events_;
    std::vector<ReceivedSample> samples_;
    std::vector<AllocatorNotification> notifications_;
    size_t memInputPinQueries_ = 0;
    size_t enumMediaTypesCalls_ = 0;
    REFERENCE_TIME segmentStart_ = 0;
    REFERENCE_TIME segmentStop_ = 0;
    double segmentRate_ = 0;
};

}  // namespace dvtest

}  // namespace dvclip
