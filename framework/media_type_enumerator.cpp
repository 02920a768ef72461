/*
 * Walks a pin's media types by index, asking the pin for each one as it is needed. The enumerator
 * remembers the version of the type set it began with, and Next, Skip and Clone refuse to go on
 * once the pin reports another, until Reset adopts it.
 */
#include "framework/media_type_enumerator.h"

#include "framework/media_type_value.h"
#include "framework/pin_core.h"

namespace dvclip {

IEnumMediaTypes* MediaTypeEnumerator::Create(PinCore* pin, const MediaTypeEnumerator* source) noexcept {
    MediaTypeEnumerator* enumerator = new (std::nothrow) MediaTypeEnumerator(pin, source);
    if (enumerator == nullptr) return nullptr;
    enumerator->AddRef();
    return enumerator;
}

// A clone takes over the source's position and version; a new enumerator starts at 0 with the
// pin's current version. The reference keeps the pin alive as long as the enumerator.
MediaTypeEnumerator::MediaTypeEnumerator(PinCore* pin, const MediaTypeEnumerator* source) noexcept
    : position_(source ? source->position_ : 0),
      pin_(pin),
      typeSetVersion_(source ? source->typeSetVersion_ : pin->TypeSetVersion()) {
    pin_->PinInterface()->AddRef();
}

MediaTypeEnumerator::~MediaTypeEnumerator() { pin_->PinInterface()->Release(); }

bool MediaTypeEnumerator::InSync() const { return pin_->TypeSetVersion() == typeSetVersion_; }

HRESULT STDMETHODCALLTYPE MediaTypeEnumerator::Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) {
    if (!types) return E_POINTER;
    if (!InSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    if (fetched) {
        *fetched = 0;
    } else if (count > 1) {
        // Without fetched the caller could not learn how many of several records it got.
        return E_INVALIDARG;
    }

    ULONG fetchedCount = 0;
    while (fetchedCount < count) {
        MediaTypeValue value;
        // The position moves on before the pin is asked, also when it has no type there.
        if (pin_->MediaTypeAt(position_++, &value) != S_OK) break;
        auto* record = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
        types[fetchedCount] = record;
        if (!record) break;
        // The record takes over the value's contents, and the caller then frees both.
        value.HandOverTo(record);
        ++fetchedCount;
    }
    if (fetched) *fetched = fetchedCount;
    return fetchedCount == count ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE MediaTypeEnumerator::Skip(ULONG count) {
    if (count == 0) return S_OK;
    if (!InSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    position_ += count;
    MediaTypeValue value;
    // Asks for the last type skipped: from position 0, Skip(2) looks at index 1. With just one
    // type it answers S_FALSE, and the position stays at 2.
    return pin_->MediaTypeAt(position_ - 1, &value) == S_OK ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE MediaTypeEnumerator::Reset() {
    position_ = 0;
    typeSetVersion_ = pin_->TypeSetVersion();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaTypeEnumerator::Clone(IEnumMediaTypes** copy) {
    if (!copy) return E_POINTER;
    *copy = nullptr;
    if (!InSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    *copy = Create(pin_, this);
    return *copy ? S_OK : E_OUTOFMEMORY;
}

}  // namespace dvclip
