/*
 * Copies, frees, compares and hands over AM_MEDIA_TYPE records that own a format block and a pUnk
 * reference. Ownership of the block hangs on cbFormat: it is freed and compared when that length
 * is not 0, so code that replaces pbFormat must keep the two in step. The free functions work on
 * bare records, and MediaTypeValue builds its destructor and Assign on them, releasing the old
 * contents before new ones are copied in.
 */
#include "framework/media_type_value.h"

#include <cstring>

namespace dvclip {

HRESULT CopyTypeRecord(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source) noexcept {
    *target = *source;
    // The field copy duplicated the pointer but not the reference. Both records will release pUnk
    // in FreeTypeContents, so target needs a reference of its own.
    if (target->pUnk) target->pUnk->AddRef();
    if (source->cbFormat != 0) {
        target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
        if (!target->pbFormat) {
            // The field copy brought in the source's length; left as it was, the record would
            // claim a block it does not have.
            target->cbFormat = 0;
            return E_OUTOFMEMORY;
        }
        std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
    }
    return S_OK;
}

void FreeTypeContents(AM_MEDIA_TYPE* record) noexcept {
    // cbFormat, not pbFormat, says whether a block is owned: a record with a length of 0
    // may carry a stale pointer that is not ours to free.
    if (record->cbFormat != 0) {
        CoTaskMemFree(record->pbFormat);
        record->cbFormat = 0;
        record->pbFormat = nullptr;
    }
    if (record->pUnk) {
        record->pUnk->Release();
        record->pUnk = nullptr;
    }
}

void DeleteTypeRecord(AM_MEDIA_TYPE* record) noexcept {
    if (!record) return;
    FreeTypeContents(record);
    CoTaskMemFree(record);
}

void MediaTypeValue::InitFields() noexcept {
    AM_MEDIA_TYPE& fields = *this;
    std::memset(&fields, 0, sizeof(fields));
    bFixedSizeSamples = TRUE;
    lSampleSize = 1;
}

void MediaTypeValue::PutSampleSize(unsigned long size) noexcept {
    if (size == 0) {
        PutVariableSize();
        return;
    }
    bFixedSizeSamples = TRUE;
    lSampleSize = size;
}

BYTE* MediaTypeValue::ReserveFormat(unsigned long length) noexcept {
    if (length == cbFormat) return pbFormat;
    // The new block is allocated before the old one is freed, so a failure loses nothing. With 40
    // bytes held, a failed request for 88 gives null, while a failed request for 20 gives the
    // 40-byte block back. Old contents are not carried over on success.
    BYTE* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (!block) return length > cbFormat ? nullptr : pbFormat;
    if (cbFormat != 0) CoTaskMemFree(pbFormat);
    pbFormat = block;
    cbFormat = length;
    return block;
}

BOOL MediaTypeValue::PutFormat(const BYTE* data, unsigned long length) noexcept {
    BYTE* block = ReserveFormat(length);
    if (!block) return FALSE;
    std::memcpy(block, data, length);
    return TRUE;
}

void MediaTypeValue::DropFormat() noexcept {
    if (cbFormat != 0) CoTaskMemFree(pbFormat);
    cbFormat = 0;
    pbFormat = nullptr;
}

HRESULT MediaTypeValue::Assign(const AM_MEDIA_TYPE& source) noexcept {
    // Without this test a self-assignment would free the very block it is about to copy.
    if (&source == static_cast<const AM_MEDIA_TYPE*>(this)) return S_OK;
    FreeTypeContents(this);
    if (FAILED(CopyTypeRecord(this, &source))) return E_OUTOFMEMORY;
    return S_OK;
}

void MediaTypeValue::HandOverTo(AM_MEDIA_TYPE* target) noexcept {
    *target = *this;
    // Clearing without freeing is what completes the move: target now holds the same pointers, and
    // the destructor here must find nothing to release.
    InitFields();
}

BOOL MediaTypeValue::Equals(const AM_MEDIA_TYPE& other) const noexcept {
    return IsEqualGUID(majortype, other.majortype) && IsEqualGUID(subtype, other.subtype) &&
           IsEqualGUID(formattype, other.formattype) && cbFormat == other.cbFormat &&
           (cbFormat == 0 || std::memcmp(pbFormat, other.pbFormat, cbFormat) == 0);
}

BOOL MediaTypeValue::IsPartial() const noexcept {
    return IsEqualGUID(majortype, GUID_NULL) || IsEqualGUID(formattype, GUID_NULL);
}

BOOL MediaTypeValue::FitsPartial(const AM_MEDIA_TYPE& partial) const noexcept {
    if (!IsEqualGUID(partial.majortype, GUID_NULL) && !IsEqualGUID(partial.majortype, majortype)) return FALSE;
    if (!IsEqualGUID(partial.subtype, GUID_NULL) && !IsEqualGUID(partial.subtype, subtype)) return FALSE;
    // A pattern without a format type matches before the blocks are looked at, so its own block,
    // if it has one, has no influence.
    if (IsEqualGUID(partial.formattype, GUID_NULL)) return TRUE;
    return IsEqualGUID(partial.formattype, formattype) && partial.cbFormat == cbFormat &&
           (cbFormat == 0 || std::memcmp(partial.pbFormat, pbFormat, cbFormat) == 0);
}

}  // namespace dvclip
