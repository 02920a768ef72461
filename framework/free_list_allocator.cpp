/*
 * Hands out media samples from one block of memory, which Commit allocates to the layout
 * SetProperties and SetBackToBack settled beforehand. GetBuffer takes a free sample under the
 * lock, or sleeps until TakeBack or Decommit wakes it, then resets the sample and gives it its
 * first reference. When the last reference is dropped, the sample calls TakeBack, which marks it
 * free and may wake a taker. The count of samples out guards the block: while it is not zero,
 * neither the properties nor the layout can change. Samples' own fields are read and written
 * without the lock, by whoever holds them.
 */
#include "framework/free_list_allocator.h"

#include "framework/lock_order.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

namespace dvclip {

namespace {

// A power of two shares no bit with the number below it: 8 & 7 is 0, while 6 & 5 is 4. Zero and
// negative values are refused first.
bool IsPowerOfTwo(long value) noexcept { return value > 0 && (value & (value - 1)) == 0; }

// Works for a value that is already a multiple, which stays as it is: with alignment 16, 20
// becomes 32, and 32 stays 32. The alignment must not be 0.
long RoundUp(long value, long alignment) noexcept { return (value + alignment - 1) / alignment * alignment; }

}  // namespace

// --- FreeListSample ---

void FreeListSample::Reset() noexcept {
    // Until the user sets a length, the whole buffer counts as data. The times and the type record
    // keep their old contents, which the cleared flags hide from the getters.
    actualLength_ = size_;
    timeValid_ = stopValid_ = mediaTimeValid_ = false;
    syncPoint_ = preroll_ = discontinuity_ = typeChanged_ = false;
}

void FreeListSample::LastReferenceDropped() noexcept { allocator_->TakeBack(this); }

HRESULT STDMETHODCALLTYPE FreeListSample::GetPointer(BYTE** buffer) {
    if (buffer == nullptr) return E_POINTER;
    *buffer = data_;
    return S_OK;
}

long STDMETHODCALLTYPE FreeListSample::GetSize() { return size_; }

HRESULT STDMETHODCALLTYPE FreeListSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
    if (start == nullptr || stop == nullptr) return E_POINTER;
    if (!timeValid_) return VFW_E_SAMPLE_TIME_NOT_SET;
    *start = start_;
    if (stopValid_) {
        *stop = stop_;
        return S_OK;
    }
    *stop = start_ + 1;
    // Without a stop time the caller still gets a usable interval, one unit long: a start of 500
    // gives a stop of 501, and the success code tells that the stop is made up.
    return VFW_S_NO_STOP_TIME;
}

HRESULT STDMETHODCALLTYPE FreeListSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
    timeValid_ = start != nullptr;
    // A stop time counts only together with a start, so a null start clears both whatever stop is.
    stopValid_ = start != nullptr && stop != nullptr;
    if (start != nullptr) start_ = *start;
    if (stopValid_) stop_ = *stop;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FreeListSample::IsSyncPoint() { return syncPoint_ ? S_OK : S_FALSE; }

HRESULT STDMETHODCALLTYPE FreeListSample::SetSyncPoint(BOOL sync) {
    syncPoint_ = sync != FALSE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FreeListSample::IsPreroll() { return preroll_ ? S_OK : S_FALSE; }

HRESULT STDMETHODCALLTYPE FreeListSample::SetPreroll(BOOL preroll) {
    preroll_ = preroll != FALSE;
    return S_OK;
}

long STDMETHODCALLTYPE FreeListSample::GetActualDataLength() { return actualLength_; }

HRESULT STDMETHODCALLTYPE FreeListSample::SetActualDataLength(long length) {
    // A refused length leaves the earlier one in force; 0 and the full size are both accepted.
    if (length < 0 || length > size_) return VFW_E_BUFFER_OVERFLOW;
    actualLength_ = length;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FreeListSample::GetMediaType(AM_MEDIA_TYPE** type) {
    if (type == nullptr) return E_POINTER;
    *type = nullptr;
    // S_FALSE with a null type means that no type was attached since the sample was taken.
    if (!typeChanged_) return S_FALSE;
    // The caller gets a copy of its own in task memory, to free itself, so the sample's record can
    // change or be reused meanwhile.
    auto* copy = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (copy == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = CopyTypeRecord(copy, &type_);
    if (FAILED(hr)) {
        DeleteTypeRecord(copy);
        return hr;
    }
    *type = copy;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FreeListSample::SetMediaType(AM_MEDIA_TYPE* type) {
    if (type == nullptr) {
        typeChanged_ = false;
        return S_OK;
    }
    const HRESULT hr = type_.Assign(*type);
    // A failed assignment also withdraws a type set earlier, so GetMediaType does not report a
    // record that was not fully taken over.
    typeChanged_ = SUCCEEDED(hr);
    return hr;
}

HRESULT STDMETHODCALLTYPE FreeListSample::IsDiscontinuity() { return discontinuity_ ? S_OK : S_FALSE; }

HRESULT STDMETHODCALLTYPE FreeListSample::SetDiscontinuity(BOOL discontinuity) {
    discontinuity_ = discontinuity != FALSE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FreeListSample::GetMediaTime(LONGLONG* start, LONGLONG* end) {
    if (start == nullptr || end == nullptr) return E_POINTER;
    if (!mediaTimeValid_) return VFW_E_MEDIA_TIME_NOT_SET;
    *start = mediaStart_;
    *end = mediaEnd_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FreeListSample::SetMediaTime(LONGLONG* start, LONGLONG* end) {
    mediaTimeValid_ = start != nullptr && end != nullptr;
    if (mediaTimeValid_) {
        mediaStart_ = *start;
        mediaEnd_ = *end;
    }
    return S_OK;
}

// --- FreeListAllocator ---

FreeListAllocator::FreeListAllocator(DWORD headroom) noexcept : headroom_(headroom) {}

FreeListAllocator::~FreeListAllocator() = default;

HRESULT STDMETHODCALLTYPE FreeListAllocator::SetProperties(ALLOCATOR_PROPERTIES* request,
                                                           ALLOCATOR_PROPERTIES* actual) {
    if (request == nullptr || actual == nullptr) return E_POINTER;
    const long alignment = request->cbAlign == 0 ? 1 : request->cbAlign;
    if (!IsPowerOfTwo(alignment) || request->cBuffers < 0 || request->cbBuffer < 0 || request->cbPrefix < 0)
        return VFW_E_BADALIGN;
    ScopedLock hold(lock_);
    if (committed_) return VFW_E_ALREADY_COMMITTED;
    // Samples still out point into the block that a change of properties would free, so the change
    // has to wait for them even after Decommit.
    if (outstanding_ != 0) return VFW_E_BUFFERS_OUTSTANDING;
    ALLOCATOR_PROPERTIES granted = {};
    // Back to back, the larger of the two counts wins: a request for 2 buffers with a minimum of 8
    // is granted 8. Otherwise a request for 0 is granted 1.
    granted.cBuffers =
        std::max(request->cBuffers > 0 ? request->cBuffers : 1L, backToBackBytes_ != 0 ? backToBackBuffers_ : 1L);
    granted.cbBuffer = request->cbBuffer > 0 ? request->cbBuffer : 1;
    granted.cbAlign = alignment;
    granted.cbPrefix = request->cbPrefix;
    // Asking again for what is already granted keeps the buffers, so the next Commit need not
    // allocate.
    if (!propertiesSet_ || std::memcmp(&granted, &properties_, sizeof granted) != 0) {
        // Other properties want other buffers, allocated at the next Commit.
        samples_.reset();
        memory_.reset();
        freeList_ = nullptr;
        sampleCount_ = 0;
    }
    properties_ = granted;
    propertiesSet_ = true;
    *actual = granted;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FreeListAllocator::GetProperties(ALLOCATOR_PROPERTIES* props) {
    if (props == nullptr) return E_POINTER;
    ScopedLock hold(lock_);
    *props = properties_;
    return S_OK;
}

// Runs under the lock with properties set and no buffers present. For example, headroom 20, no
// prefix, alignment 16, 3 buffers of 80 bytes and frames of 50 give a front of 32, a spacing of 64
// and a stride of 96. The data starts at 32, 128 and 224, and each buffer runs 16 bytes into the
// next one's front.
HRESULT FreeListAllocator::AllocateBuffers() noexcept {
    DVCLIP_EXPECT_HELD(lock_);
    // Each buffer: [headroom][prefix][data], the data aligned, every buffer a whole number of
    // alignments long so that the next one is aligned too. Back to back, the next buffer's front
    // starts where this one's frame ends, and the last buffer's reach gets memory of its own.
    const long alignment = properties_.cbAlign;
    const long front = RoundUp(static_cast<long>(headroom_) + properties_.cbPrefix, alignment);
    const long buffer = RoundUp(properties_.cbBuffer, alignment);
    const long spacing = backToBackBytes_ != 0
                             ? RoundUp(std::min(static_cast<long>(backToBackBytes_), properties_.cbBuffer), alignment)
                             : buffer;
    const long stride = front + spacing;
    const long count = properties_.cBuffers;
    // The last two terms are the final buffer's reach beyond its frame and the slack for aligning
    // the start. In the example above that is 288 + 16 + 16 = 320 bytes.
    const size_t bytes = size_t(stride) * size_t(count) + size_t(buffer - spacing) + size_t(alignment);
    memory_.reset(new (std::nothrow) BYTE[bytes]);
    samples_.reset(new (std::nothrow) FreeListSample[count]);
    if (!memory_ || !samples_) {
        // Both go together, since Commit takes the presence of samples_ to mean that the memory is
        // there too.
        memory_.reset();
        samples_.reset();
        return E_OUTOFMEMORY;
    }
    const uintptr_t base = reinterpret_cast<uintptr_t>(memory_.get());
    // Moves up to the next aligned address: with alignment 16, a base 5 past a boundary moves by
    // 11. The outer remainder turns a full step of 16 into 0 when the base is aligned already.
    BYTE* first = memory_.get() + (uintptr_t(alignment) - base % uintptr_t(alignment)) % uintptr_t(alignment);
    sampleCount_ = count;
    front_ = static_cast<DWORD>(front);
    reachesNext_ = buffer > spacing;
    nextInOrder_ = 0;
    freeList_ = nullptr;
    // Built from the last sample to the first, so that the list starts with sample 0.
    for (long i = sampleCount_ - 1; i >= 0; --i) {
        FreeListSample& sample = samples_[i];
        sample.allocator_ = this;
        sample.data_ = first + size_t(stride) * size_t(i) + front;
        sample.size_ = properties_.cbBuffer;
        sample.out_ = false;
        sample.nextFree_ = freeList_;
        freeList_ = &sample;
    }
    return S_OK;
}

void FreeListAllocator::SetBackToBack(DWORD frameBytes, long minimumBuffers) noexcept {
    ScopedLock hold(lock_);
    // An unchanged layout keeps its buffers, and is accepted silently even while committed.
    if (frameBytes == backToBackBytes_ && minimumBuffers == backToBackBuffers_) return;
    if (committed_ || outstanding_ != 0) return;
    backToBackBytes_ = frameBytes;
    backToBackBuffers_ = minimumBuffers;
    // Buffers laid out the other way are made anew at the next Commit.
    samples_.reset();
    memory_.reset();
    freeList_ = nullptr;
    sampleCount_ = 0;
}

// Needs the lock, and buffers when back to back. The last buffer has no neighbour to check, since
// its reach has memory of its own.
bool FreeListAllocator::CanHandOut() const noexcept {
    if (backToBackBytes_ == 0) return freeList_ != nullptr;
    if (samples_[nextInOrder_].out_) return false;
    // Filling this buffer writes into the front of the next one, which must not be in use then.
    return !(reachesNext_ && nextInOrder_ + 1 < sampleCount_ && samples_[nextInOrder_ + 1].out_);
}

FreeListSample* FreeListAllocator::TakeFree() noexcept {
    if (!CanHandOut()) return nullptr;
    if (backToBackBytes_ == 0) {
        FreeListSample* taken = freeList_;
        freeList_ = taken->nextFree_;
        taken->out_ = true;
        return taken;
    }
    FreeListSample& next = samples_[nextInOrder_];
    // Wraps after the last sample: with 3 buffers the order is 0, 1, 2, 0. The turn stays at a
    // sample that is still out, even if others are free.
    nextInOrder_ = (nextInOrder_ + 1) % sampleCount_;
    next.out_ = true;
    return &next;
}

HRESULT STDMETHODCALLTYPE FreeListAllocator::Commit() {
    ScopedLock hold(lock_);
    if (!propertiesSet_) return VFW_E_SIZENOTSET;
    if (committed_) return S_OK;
    // Buffers kept from an earlier commit are used again; samples of that time still out are
    // marked so and are not handed out twice.
    if (!samples_) {
        const HRESULT hr = AllocateBuffers();
        if (FAILED(hr)) return hr;
    }
    committed_ = true;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FreeListAllocator::Decommit() {
    ScopedLock hold(lock_);
    committed_ = false;
    // The flag is cleared first under the lock, so each woken taker finds it false and leaves its
    // loop.
    sampleReturned_.WakeAll();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FreeListAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*,
                                                       DWORD flags) {
    if (sample == nullptr) return E_POINTER;
    *sample = nullptr;
    lock_.Lock();
    FreeListSample* taken = nullptr;
    // Checked anew after each wake-up, because another taker may have got the sample first or the
    // allocator may have been decommitted.
    while (committed_ && (taken = TakeFree()) == nullptr) {
        if ((flags & AM_GBF_NOWAIT) != 0) {
            lock_.Unlock();
            return VFW_E_TIMEOUT;
        }
        ++waiting_;
        sampleReturned_.Sleep(lock_);
        --waiting_;
    }
    if (!committed_) {
        lock_.Unlock();
        return VFW_E_NOT_COMMITTED;
    }
    // One taker may have been woken for two samples.
    if (waiting_ != 0 && CanHandOut()) sampleReturned_.WakeOne();
    ++outstanding_;
    lock_.Unlock();

    // No lock is needed here: the sample is marked out, so no other taker can get it.
    taken->Reset();
    taken->AddRef();
    // An outstanding sample keeps its allocator.
    AddRef();
    *sample = taken;
    return S_OK;
}

void FreeListAllocator::TakeBackLocked(FreeListSample* sample) noexcept {
    sample->out_ = false;
    sample->nextFree_ = freeList_;
    freeList_ = sample;
}

// Called by the sample itself when its count reaches 0, on whichever thread released it last.
void FreeListAllocator::TakeBack(FreeListSample* sample) noexcept {
    lock_.Lock();
    TakeBackLocked(sample);
    --outstanding_;
    // A taker is woken only when it can take a sample: back to back, it waits for one buffer in
    // particular, and a wake-up for any other costs it a trip through the system for nothing.
    if (waiting_ != 0 && CanHandOut()) sampleReturned_.WakeOne();
    lock_.Unlock();
    // Gives back the reference GetBuffer took for the sample. It comes after the unlock because it
    // may be the last one, and would then destroy the lock and the sample with the allocator.
    Release();
}

HRESULT STDMETHODCALLTYPE FreeListAllocator::ReleaseBuffer(IMediaSample*) { return E_NOTIMPL; }

// Takes no lock: while the caller holds one of these samples, the array cannot be replaced.
bool FreeListAllocator::Owns(IMediaSample* sample) const noexcept {
    const FreeListSample* first = samples_.get();
    if (first == nullptr) return false;
    const auto* candidate = static_cast<const void*>(sample);
    // std::less orders pointers even into unrelated memory, where a plain < promises nothing, and
    // sample may come from another allocator.
    const std::less<const void*> before;
    return !before(candidate, first) && before(candidate, first + sampleCount_);
}

DWORD FreeListAllocator::HeadroomOf(IMediaSample* sample) const noexcept { return Owns(sample) ? front_ : 0; }

}  // namespace dvclip
