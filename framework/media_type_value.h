// MediaTypeValue: an AM_MEDIA_TYPE that owns its format block (COM task memory, present
// exactly when cbFormat is not 0) and its optional pUnk reference, and the three operations
// on a bare record that crosses a platform interface.
#pragma once

#include "base/platform.h"

namespace dvclip {

// Overwrites *target with a deep copy of *source without releasing what target held.
// E_OUTOFMEMORY when the format block cannot be copied: target then has no format block
// but still holds its own pUnk reference, and is safe to free.
HRESULT CopyTypeRecord(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source) noexcept;
// Releases the format block and pUnk that record owns; the record itself stays.
void FreeTypeContents(AM_MEDIA_TYPE* record) noexcept;
// The counterpart of a record allocated with CoTaskMemAlloc: frees its contents and the
// record. Null does nothing.
void DeleteTypeRecord(AM_MEDIA_TYPE* record) noexcept;

// Exactly an AM_MEDIA_TYPE (no field and no virtual operation added), so a pointer to one
// serves wherever the platform expects an AM_MEDIA_TYPE* and the reverse.
class MediaTypeValue : public AM_MEDIA_TYPE {
public:
    MediaTypeValue() noexcept { InitFields(); }
    ~MediaTypeValue() { FreeTypeContents(this); }
    // A copy can fail for want of memory, so copies are made explicitly through Assign
    // (or the assignment operators, which accept that a failed copy has no format block).
    MediaTypeValue(const MediaTypeValue&) = delete;

    // A record handed in through a platform interface, seen as a value (a value is exactly
    // the record). The view owns nothing of its own: it must not be destroyed as a value.
    static const MediaTypeValue* View(const AM_MEDIA_TYPE* record) noexcept {
        return static_cast<const MediaTypeValue*>(record);
    }

    MediaTypeValue& operator=(const MediaTypeValue& source) noexcept {
        Assign(source);
        return *this;
    }
    MediaTypeValue& operator=(const AM_MEDIA_TYPE& source) noexcept {
        Assign(source);
        return *this;
    }

    // The fresh state: every byte 0, then fixed-size samples of 1 byte. Frees nothing:
    // whatever block or pUnk was held before is forgotten.
    void InitFields() noexcept;

    void PutMajortype(const GUID& type) noexcept { majortype = type; }
    void PutSubtype(const GUID& type) noexcept { subtype = type; }
    void PutFormattype(const GUID& type) noexcept { formattype = type; }
    // A size of 0 means variable-size samples and keeps the previous lSampleSize.
    void PutSampleSize(unsigned long size) noexcept;
    void PutVariableSize() noexcept { bFixedSizeSamples = FALSE; }
    void PutTemporalCompression(BOOL compressed) noexcept { bTemporalCompression = compressed; }

    // A block of length bytes with undefined contents, reusing the present block when the
    // length is unchanged. Null only when growing was needed and the allocation failed;
    // when a shrink cannot allocate, the old, longer block stays with its old cbFormat.
    BYTE* ReserveFormat(unsigned long length) noexcept;
    // FALSE (and nothing changed) when the block cannot be reserved.
    BOOL PutFormat(const BYTE* data, unsigned long length) noexcept;
    // Frees the format block; pUnk is not touched.
    void DropFormat() noexcept;

    // Deep copy of source over this value: S_OK, or E_OUTOFMEMORY with no format block.
    HRESULT Assign(const AM_MEDIA_TYPE& source) noexcept;
    // Moves every field into target, which takes over the format block and the pUnk
    // reference; this value is left in the fresh state and owns nothing.
    void HandOverTo(AM_MEDIA_TYPE* target) noexcept;

    // Same major type, subtype, format type and format block; the sample fields and pUnk
    // play no part.
    BOOL Equals(const AM_MEDIA_TYPE& other) const noexcept;
    // A null major type or a null format type makes a type a pattern; the subtype does not.
    BOOL IsPartial() const noexcept;
    // Asked of a complete type: does it match every field that partial sets?
    BOOL FitsPartial(const AM_MEDIA_TYPE& partial) const noexcept;
};

static_assert(sizeof(MediaTypeValue) == sizeof(AM_MEDIA_TYPE), "MediaTypeValue must be exactly an AM_MEDIA_TYPE");

}  // namespace dvclip
