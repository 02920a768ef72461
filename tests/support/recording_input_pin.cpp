/*
 * Acts as the downstream end of a connection: it records the calls and samples a source sends and
 * answers them with results or hooks the test has set. Setters, getters and COM methods share one
 * mutex, since the source may stream on its own thread while the test reads. Record appends each
 * event and wakes the two WaitFor methods, which test the recorded lists again under that mutex.
 * Hooks and type checks are copied under the mutex but called outside it, so they can use the pin
 * themselves. A test normally scripts the answers first, then connects and streams, and reads the
 * records last.
 */
#include "tests/support/recording_input_pin.h"

#include "framework/com_object.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace dvclip {

using Microsoft::WRL::ComPtr;

namespace dvtest {
namespace {

// IEnumMediaTypes over a snapshot of the pin's offered types.
class TypeListEnumerator final : public RefCounted<IEnumMediaTypes> {
public:
    // Shares the list instead of copying it. The list behind the pointer is const, so types the
    // pin gains later do not change this enumeration.
    TypeListEnumerator(std::shared_ptr<const RecordingInputPin::TypeList> types, size_t position)
        : types_(std::move(types)), position_(position) {}

    // Hands out up to count records, each allocated for the caller, who must free them. With three
    // types and position_ at 1, Next(5) gives two records, sets fetched to 2 and answers S_FALSE.
    HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override {
        if (!types) return E_POINTER;
        ULONG done = 0;
        while (done < count && position_ < types_->size()) {
            auto* record = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
            // Running out of memory ends the batch early; the records already stored stay with the
            // caller and are included in fetched.
            if (!record) break;
            if (FAILED(CopyTypeRecord(record, (*types_)[position_].get()))) {
                DeleteTypeRecord(record);
                break;
            }
            types[done++] = record;
            // Advanced only after a successful copy, so a type whose copy failed is tried again by
            // the next call.
            ++position_;
        }
        if (fetched) *fetched = done;
        return done == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        position_ = std::min<size_t>(types_->size(), position_ + count);
        return position_ < types_->size() ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        position_ = 0;
        return S_OK;
    }
    // The copy goes on from the current position over the same shared list, and the two then move
    // independently.
    HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** copy) override {
        if (!copy) return E_POINTER;
        *copy = new TypeListEnumerator(types_, position_);
        (*copy)->AddRef();
        return S_OK;
    }

private:
    ~TypeListEnumerator() = default;

    std::shared_ptr<const RecordingInputPin::TypeList> types_;
    size_t position_;
};

}  // namespace

// The toolchain's ComPtr::Attach adds a reference, so the new pin starts at 0 and the
// returned pointer takes the first one.
ComPtr<RecordingInputPin> RecordingInputPin::Create() { return ComPtr<RecordingInputPin>(new RecordingInputPin); }

RecordingInputPin::~RecordingInputPin() = default;

// The caller must hold mutex_, which this method does not take itself; locking it again here would
// be undefined for a std::mutex. All waiters are woken because they may be waiting for different
// events or counts.
void RecordingInputPin::Record(PinEvent event) {
    events_.push_back(event);
    changed_.notify_all();
}

void RecordingInputPin::SetDirection(PIN_DIRECTION direction) {
    std::lock_guard<std::mutex> hold(mutex_);
    direction_ = direction;
}

void RecordingInputPin::SetMemInputPinAvailable(bool available) {
    std::lock_guard<std::mutex> hold(mutex_);
    memInputPinAvailable_ = available;
}

void RecordingInputPin::RefuseTypes(std::function<HRESULT(const AM_MEDIA_TYPE&)> check) {
    std::lock_guard<std::mutex> hold(mutex_);
    typeCheck_ = std::move(check);
}

void RecordingInputPin::AddOfferedType(const AM_MEDIA_TYPE& type) {
    auto copy = std::make_shared<MediaTypeValue>();
    copy->Assign(type);
    std::lock_guard<std::mutex> hold(mutex_);
    // The list is replaced, not extended in place: enumerators may still be reading the old one
    // without the pin's lock. They keep it alive through their own shared pointer, and later
    // enumerators get the new one.
    auto types = std::make_shared<TypeList>(*offeredTypes_);
    types->push_back(std::move(copy));
    offeredTypes_ = std::move(types);
}

void RecordingInputPin::SetEnumMediaTypesResult(HRESULT result) {
    std::lock_guard<std::mutex> hold(mutex_);
    enumMediaTypesResult_ = result;
}

void RecordingInputPin::SetAllocatorRequirements(HRESULT result, const ALLOCATOR_PROPERTIES* props) {
    std::lock_guard<std::mutex> hold(mutex_);
    requirementsResult_ = result;
    // With null props, GetAllocatorRequirements leaves the caller's structure untouched and
    // returns just the result.
    hasRequirements_ = props != nullptr;
    if (props) requirements_ = *props;
}

// The pin keeps a reference on the allocator. Passing null withdraws the offer, and GetAllocator
// then answers with getAllocatorResult_.
void RecordingInputPin::OfferAllocator(IMemAllocator* allocator) {
    std::lock_guard<std::mutex> hold(mutex_);
    offeredAllocator_ = allocator;
}

void RecordingInputPin::SetGetAllocatorResult(HRESULT result) {
    std::lock_guard<std::mutex> hold(mutex_);
    getAllocatorResult_ = result;
}

void RecordingInputPin::SetNotifyAllocatorResult(HRESULT result) {
    std::lock_guard<std::mutex> hold(mutex_);
    notifyResult_ = result;
}

// This answer is used when the connector chooses the allocator this pin offered, so a test can
// refuse that one and still accept another.
void RecordingInputPin::SetOwnAllocatorNotifyResult(HRESULT result) {
    std::lock_guard<std::mutex> hold(mutex_);
    ownAllocatorNotifyResult_ = result;
}

void RecordingInputPin::SetReceiveResult(HRESULT result) {
    std::lock_guard<std::mutex> hold(mutex_);
    receiveResult_ = result;
}

void RecordingInputPin::SetReceiveHook(std::function<HRESULT(IMediaSample*)> hook) {
    std::lock_guard<std::mutex> hold(mutex_);
    receiveHook_ = std::move(hook);
}

void RecordingInputPin::SetEndOfStreamHook(std::function<HRESULT()> hook) {
    std::lock_guard<std::mutex> hold(mutex_);
    endOfStreamHook_ = std::move(hook);
}

void RecordingInputPin::KeepSampleData(bool keep) {
    std::lock_guard<std::mutex> hold(mutex_);
    keepSampleData_ = keep;
}

std::vector<PinEvent> RecordingInputPin::Events() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return events_;
}

size_t RecordingInputPin::CountOf(PinEvent event) const {
    std::lock_guard<std::mutex> hold(mutex_);
    return std::count(events_.begin(), events_.end(), event);
}

std::vector<ReceivedSample> RecordingInputPin::Samples() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return samples_;
}

size_t RecordingInputPin::SampleCount() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return samples_.size();
}

std::vector<AllocatorNotification> RecordingInputPin::Notifications() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return notifications_;
}

size_t RecordingInputPin::MemInputPinQueries() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return memInputPinQueries_;
}

size_t RecordingInputPin::EnumMediaTypesCalls() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return enumMediaTypesCalls_;
}

void RecordingInputPin::LastSegment(REFERENCE_TIME* start, REFERENCE_TIME* stop, double* rate) const {
    std::lock_guard<std::mutex> hold(mutex_);
    *start = segmentStart_;
    *stop = segmentStop_;
    *rate = segmentRate_;
}

// Clears what was recorded but keeps the connection, the scripted answers and the last segment.
// Later WaitForSamples and WaitForEvent calls count from zero again.
void RecordingInputPin::ClearRecords() {
    std::lock_guard<std::mutex> hold(mutex_);
    events_.clear();
    samples_.clear();
    notifications_.clear();
    memInputPinQueries_ = 0;
    enumMediaTypesCalls_ = 0;
}

bool RecordingInputPin::IsConnected() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return connector_ != nullptr;
}

// The pointer carries no reference for the caller; it is valid only as long as something else,
// such as this connection, holds the connector.
IPin* RecordingInputPin::Connector() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return connector_.Get();
}

HRESULT RecordingInputPin::AcceptedType(MediaTypeValue* type) const {
    std::lock_guard<std::mutex> hold(mutex_);
    return type->Assign(acceptedType_);
}

IMemAllocator* RecordingInputPin::AcceptedAllocator() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return acceptedAllocator_.Get();
}

// Waits for a total since the last ClearRecords, not for count further samples. With 3 recorded,
// asking for 3 returns true at once; false means the time ran out with the total still short.
bool RecordingInputPin::WaitForSamples(size_t count, DWORD timeoutMs) const {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return samples_.size() >= count; });
}

bool RecordingInputPin::WaitForEvent(PinEvent event, size_t count, DWORD timeoutMs) const {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
        return static_cast<size_t>(std::count(events_.begin(), events_.end(), event)) >= count;
    });
}

HRESULT STDMETHODCALLTYPE RecordingInputPin::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // Both interfaces derive from IUnknown, so IUnknown is always answered through the IPin base.
    // COM compares IUnknown pointers to tell whether two interfaces belong to one object.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPin)) {
        *ppv = static_cast<IPin*>(this);
    } else if (IsEqualIID(riid, IID_IMemInputPin)) {
        std::lock_guard<std::mutex> hold(mutex_);
        // Counted before availability is looked at, so refused queries show up in
        // MemInputPinQueries as well.
        ++memInputPinQueries_;
        if (memInputPinAvailable_) *ppv = static_cast<IMemInputPin*>(this);
    }
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE RecordingInputPin::AddRef() { return InterlockedIncrement(&refCount_); }

ULONG STDMETHODCALLTYPE RecordingInputPin::Release() {
    // The count is kept in a local because refCount_ no longer exists once the object has deleted
    // itself.
    LONG remaining = InterlockedDecrement(&refCount_);
    if (remaining == 0) delete this;
    return remaining;
}

// An input pin is the receiving side here; connections arrive through ReceiveConnection.
HRESULT STDMETHODCALLTYPE RecordingInputPin::Connect(IPin*, const AM_MEDIA_TYPE*) { return E_UNEXPECTED; }

HRESULT STDMETHODCALLTYPE RecordingInputPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
    if (!connector || !type) return E_POINTER;
    std::function<HRESULT(const AM_MEDIA_TYPE&)> check;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (connector_) return VFW_E_ALREADY_CONNECTED;
        check = typeCheck_;
    }
    // The check runs without the lock, so that it may call back into the pin.
    HRESULT verdict = check ? check(*type) : S_OK;
    if (FAILED(verdict)) return verdict;
    std::lock_guard<std::mutex> hold(mutex_);
    // The type is stored before connector_ is set, so a failed copy leaves the pin reporting
    // itself as not connected and no event is recorded.
    if (FAILED(acceptedType_.Assign(*type))) return E_OUTOFMEMORY;
    connector_ = connector;
    Record(PinEvent::ReceiveConnection);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE RecordingInputPin::Disconnect() {
    ComPtr<IPin> oldConnector;
    ComPtr<IMemAllocator> oldAllocator;
    std::lock_guard<std::mutex> hold(mutex_);
    // Recorded before the connection test, so the event count includes calls on an unconnected pin
    // that are answered S_FALSE.
    Record(PinEvent::Disconnect);
    if (!connector_) return S_FALSE;
    // Released after the lock is left, in case the last reference runs foreign code.
    oldConnector.Swap(connector_);
    // The allocator belongs to the connection and goes with it. The accepted type stays stored, so
    // AcceptedType can still be read afterwards.
    oldAllocator.Swap(acceptedAllocator_);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE RecordingInputPin::ConnectedTo(IPin** pin) {
    if (!pin) return E_POINTER;
    std::lock_guard<std::mutex> hold(mutex_);
    *pin = connector_.Get();
    if (!*pin) return VFW_E_NOT_CONNECTED;
    (*pin)->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE RecordingInputPin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    std::lock_guard<std::mutex> hold(mutex_);
    if (!connector_) {
        // Zeroed so that a caller who frees the record despite the error finds no format block or
        // object pointer in it.
        std::memset(type, 0, sizeof(*type));
        return VFW_E_NOT_CONNECTED;
    }
    return CopyTypeRecord(type, &acceptedType_);
}

HRESULT STDMETHODCALLTYPE RecordingInputPin::QueryPinInfo(PIN_INFO* info) {
    if (!info) return E_POINTER;
    std::lock_guard<std::mutex> hold(mutex_);
    // The pin belongs to no filter, so there is no filter reference for the caller to release.
    info->pFilter = nullptr;
    info->dir = direction_;
    lstrcpynW(info->achName, L"Recording input", ARRAYSIZE(info->achName));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE RecordingInputPin::QueryDirection(PIN_DIRECTION* dir) {
    if (!dir) return E_POINTER;
    std::lock_guard<std::mutex> hold(mutex_);
    *dir = direction_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE RecordingInputPin::QueryId(LPWSTR* id) {
    if (!id) return E_POINTER;
    static const wchar_t name[] = L"In";
    *id = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof(name)));
    if (!*id) return E_OUTOFMEMORY;
    std::memcpy(*id, name, sizeof(name));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE RecordingInputPin::QueryAccept(const AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    std::function<HRESULT(const AM_MEDIA_TYPE&)> check;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        check = typeCheck_;
    }
    // Every failure of the check becomes S_FALSE here, while ReceiveConnection passes the check's
    // own code on. Any success code, S_FALSE included, counts as acceptance.
    return !check || SUCCEEDED(check(*type)) ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE RecordingInputPin::EnumMediaTypes(IEnumMediaTypes** enumerator) {
    if (!enumerator) return E_POINTER;
    std::lock_guard<std::mutex> hold(mutex_);
    // Counted before the scripted failure is returned, so a test can see that the connector tried
    // to enumerate.
    ++enumMediaTypesCalls_;
    *enumerator = nullptr;
    if (FAILED(enumMediaTypesResult_)) return enumMediaTypesResult_;
    *enumerator = new TypeListEnumerator(offeredTypes_, 0);
    (*enumerator)->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE RecordingInputPin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE RecordingInputPin::EndOfStream() {
    std::function<HRESULT()> hook;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        Record(PinEvent::EndOfStream);
        hook = endOfStreamHook_;
    }
    // The event is already recorded when the hook runs, and the lock has been left, so the hook
    // can query the pin and will find this end of stream.
    return hook ? hook() : S_OK;
}

HRESULT STDMETHODCALLTYPE RecordingInputPin::BeginFlush() {
    std::lock_guard<std::mutex> hold(mutex_);
    Record(PinEvent::BeginFlush);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE RecordingInputPin::EndFlush() {
    std::lock_guard<std::mutex> hold(mutex_);
    Record(PinEvent::EndFlush);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE RecordingInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    std::lock_guard<std::mutex> hold(mutex_);
    segmentStart_ = start;
    segmentStop_ = stop;
    segmentRate_ = rate;
    // The values and the event are stored under one lock, so a waiter woken by this event does not
    // read the previous segment from LastSegment.
    Record(PinEvent::NewSegment);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE RecordingInputPin::GetAllocator(IMemAllocator** allocator) {
    if (!allocator) return E_POINTER;
    std::lock_guard<std::mutex> hold(mutex_);
    *allocator = offeredAllocator_.Get();
    if (!*allocator) return getAllocatorResult_;
    (*allocator)->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE RecordingInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
    std::lock_guard<std::mutex> hold(mutex_);
    HRESULT answer = notifyResult_;
    // A failing notifyResult_ wins for every allocator; the separate answer counts only if that
    // one succeeds. With notifyResult_ S_OK and ownAllocatorNotifyResult_ E_FAIL, the pin's own
    // allocator is refused and a foreign one is accepted.
    if (SUCCEEDED(answer) && allocator && allocator == offeredAllocator_.Get()) answer = ownAllocatorNotifyResult_;
    notifications_.push_back({allocator, readOnly, answer});
    Record(PinEvent::NotifyAllocator);
    // A refused notification is still recorded, but it leaves the previously accepted allocator in
    // place.
    if (FAILED(answer)) return answer;
    acceptedAllocator_ = allocator;
    return answer;
}

HRESULT STDMETHODCALLTYPE RecordingInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) {
    if (!props) return E_POINTER;
    std::lock_guard<std::mutex> hold(mutex_);
    if (hasRequirements_) *props = requirements_;
    return requirementsResult_;
}

HRESULT STDMETHODCALLTYPE RecordingInputPin::Receive(IMediaSample* sample) {
    if (!sample) return E_POINTER;
    ReceivedSample record;
    record.timeResult = sample->GetTime(&record.start, &record.stop);
    // Compared with S_OK because the sample says no with S_FALSE, which SUCCEEDED would take for
    // yes.
    record.syncPoint = sample->IsSyncPoint() == S_OK;
    record.discontinuity = sample->IsDiscontinuity() == S_OK;
    record.actualLength = sample->GetActualDataLength();
    record.bufferSize = sample->GetSize();
    AM_MEDIA_TYPE* carried = nullptr;
    // A sample without a type change answers S_FALSE and gives no record. A record that does come
    // is allocated for the receiver, so it is copied and then freed.
    if (sample->GetMediaType(&carried) == S_OK && carried != nullptr) {
        record.typeChange = std::make_shared<MediaTypeValue>();
        record.typeChange->Assign(*carried);
        DeleteTypeRecord(carried);
    }

    std::function<HRESULT(IMediaSample*)> hook;
    HRESULT answer;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        BYTE* data = nullptr;
        // The bytes are copied because the allocator may reuse the buffer once the sample is
        // released. Without KeepSampleData, or with an actual length of 0, the record's data stays
        // empty.
        if (keepSampleData_ && record.actualLength > 0 && SUCCEEDED(sample->GetPointer(&data)) && data) {
            record.data.assign(data, data + record.actualLength);
        }
        // Stored before the event is recorded and under the same lock, so a waiter that sees the
        // Receive event also finds its sample.
        samples_.push_back(std::move(record));
        Record(PinEvent::Receive);
        hook = receiveHook_;
        answer = receiveResult_;
    }
    // A hook replaces the scripted result. It runs outside the lock, so it can hold the streaming
    // thread up while the test goes on reading the records; the sample is already counted by then.
    return hook ? hook(sample) : answer;
}

HRESULT STDMETHODCALLTYPE RecordingInputPin::ReceiveMultiple(IMediaSample** samples, long count, long* processed) {
    if (!samples || !processed) return E_POINTER;
    *processed = 0;
    HRESULT hr = S_OK;
    while (*processed < count) {
        hr = Receive(samples[*processed]);
        // Any answer other than S_OK ends the batch, S_FALSE included, and that sample is not
        // counted as processed although Receive has recorded it. If the second of three samples
        // gets S_FALSE, processed is 1, two samples are recorded and S_FALSE is returned.
        if (hr != S_OK) break;
        ++*processed;
    }
    return hr;
}

HRESULT STDMETHODCALLTYPE RecordingInputPin::ReceiveCanBlock() { return S_FALSE; }

}  // namespace dvtest

}  // namespace dvclip
