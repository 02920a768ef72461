// FreeListAllocator: an IMemAllocator whose samples come from a free list under a critical
// section. Taking a free sample and giving one back make no kernel call; an event is waited on
// (and set) only when a taker finds every sample out and has to wait for one to come back.
//
// Every buffer may carry headroom: bytes in front of the buffer's data (and of any prefix its
// user asked for) that only the allocator's owner knows of. A consumer that writes a header
// and the data behind it can put the header there and hand both to the disk in one write,
// without copying the data. (The prefix, too, belongs to whoever holds the sample, so the room
// in front of the data is headroom and prefix together.)
//
// Laid back to back (SetBackToBack), the buffers follow one another in memory and are handed out
// in that order, round and round: a consumer that keeps the samples it receives until it has
// written them finds consecutive samples' headroom and data as one run of memory, which it can
// write in one call. Each sample's data then starts where the frame of the one before it ends; a
// buffer longer than that reaches into the front of the next one, so a sample is handed out only
// while the one behind it is free as well.
#pragma once

#include "framework/com_object.h"
#include "framework/media_type_value.h"
#include "base/sync_primitives.h"

#include <memory>

namespace dvclip {

class FreeListAllocator;

// One buffer of a FreeListAllocator; its references are its own (0 while it is free), and the
// last one given back returns it to the free list.
class FreeListSample final : public RefCounted<IMediaSample> {
public:
    HRESULT STDMETHODCALLTYPE GetPointer(BYTE** buffer) override;
    long STDMETHODCALLTYPE GetSize() override;
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
    HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
    HRESULT STDMETHODCALLTYPE IsSyncPoint() override;
    HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL sync) override;
    HRESULT STDMETHODCALLTYPE IsPreroll() override;
    HRESULT STDMETHODCALLTYPE SetPreroll(BOOL preroll) override;
    long STDMETHODCALLTYPE GetActualDataLength() override;
    HRESULT STDMETHODCALLTYPE SetActualDataLength(long length) override;
    HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** type) override;
    HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE IsDiscontinuity() override;
    HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL discontinuity) override;
    HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG* start, LONGLONG* end) override;
    HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG* start, LONGLONG* end) override;

private:
    friend class FreeListAllocator;

    // The fresh state of a sample just taken from the free list.
    void Reset() noexcept;
    void LastReferenceDropped() noexcept override;

    FreeListAllocator* allocator_ = nullptr;
    FreeListSample* nextFree_ = nullptr;
    bool out_ = false;
    BYTE* data_ = nullptr;
    long size_ = 0;
    long actualLength_ = 0;
    REFERENCE_TIME start_ = 0;
    REFERENCE_TIME stop_ = 0;
    LONGLONG mediaStart_ = 0;
    LONGLONG mediaEnd_ = 0;
    bool timeValid_ = false;
    bool stopValid_ = false;
    bool mediaTimeValid_ = false;
    bool syncPoint_ = false;
    bool preroll_ = false;
    bool discontinuity_ = false;
    bool typeChanged_ = false;
    MediaTypeValue type_;
};

class FreeListAllocator final : public Implements<ComObject, IMemAllocator>, public CountedObject {
public:
    // headroom: bytes kept in front of every buffer for the owner (see HeadroomOf).
    explicit FreeListAllocator(DWORD headroom = 0) noexcept;
    ~FreeListAllocator() override;

    // IMemAllocator. The properties are granted as asked (at least one buffer of at least one
    // byte, an alignment of at least 1, which must be a power of two); the buffers are
    // allocated at Commit and kept until the properties change or the allocator goes.
    HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
    HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* props) override;
    HRESULT STDMETHODCALLTYPE Commit() override;
    // Wakes every GetBuffer waiting; samples still out come back to the free list as usual.
    HRESULT STDMETHODCALLTYPE Decommit() override;
    // Waits for a free sample unless flags has AM_GBF_NOWAIT; fails with VFW_E_NOT_COMMITTED
    // while decommitted (also for a taker that was waiting).
    HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                        DWORD flags) override;
    // A sample comes back with its own last Release, so nothing is left for this to do: it
    // answers E_NOTIMPL.
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample* sample) override;

    // The writable bytes in front of the data of sample - headroom, prefix and alignment - when
    // it is one of this allocator's samples (for whoever holds the sample), otherwise 0.
    DWORD HeadroomOf(IMediaSample* sample) const noexcept;
    bool Owns(IMediaSample* sample) const noexcept;

    // The buffers lie back to back, each sample's data frameBytes (what one sample carries,
    // rounded up to the alignment) after the front of its own, and SetProperties grants at least
    // minimumBuffers of them, whatever fewer a taker asks for. 0 ends it. Before SetProperties;
    // ignored while committed or while samples are out.
    void SetBackToBack(DWORD frameBytes, long minimumBuffers) noexcept;
    bool IsBackToBack() const noexcept { return backToBackBytes_ != 0; }

private:
    friend class FreeListSample;

    void TakeBack(FreeListSample* sample) noexcept;
    // Under the lock: sample is free again.
    void TakeBackLocked(FreeListSample* sample) noexcept;
    HRESULT AllocateBuffers() noexcept;
    // Under the lock: whether GetBuffer can hand out a sample now, and the sample it hands out
    // (null while it must wait).
    bool CanHandOut() const noexcept;
    FreeListSample* TakeFree() noexcept;

    const DWORD headroom_;
    SectionLock lock_;
    // Woken under lock_ when a taker can take a sample, or the allocator is decommitted.
    SectionCondition sampleReturned_;
    ALLOCATOR_PROPERTIES properties_ = {};
    bool propertiesSet_ = false;
    bool committed_ = false;
    long waiting_ = 0;
    long outstanding_ = 0;
    std::unique_ptr<BYTE[]> memory_;
    std::unique_ptr<FreeListSample[]> samples_;
    long sampleCount_ = 0;
    // Bytes from the start of each buffer to its data.
    DWORD front_ = 0;
    FreeListSample* freeList_ = nullptr;
    // Back to back: the frame bytes of each sample (0: buffers apart, from the free list), the
    // buffers at least, and the sample handed out next.
    DWORD backToBackBytes_ = 0;
    long backToBackBuffers_ = 0;
    long nextInOrder_ = 0;
    // Whether each buffer reaches into the front of the next.
    bool reachesNext_ = false;
};

}  // namespace dvclip
