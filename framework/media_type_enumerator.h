// IEnumMediaTypes over the preferred media types of a pin. Each type is asked of the pin with
// MediaTypeAt when it is needed, and changes of the pin's types are noticed by its
// TypeSetVersion; only Reset brings an enumerator that fell out of sync back.
#pragma once

#include "framework/com_object.h"

namespace dvclip {

class PinCore;

// Not counted in objectCount: it holds its pin, and so the filter, which are.
class MediaTypeEnumerator final : public RefCounted<IEnumMediaTypes> {
public:
    // A new enumerator with one reference for its creator, or null when memory runs out. It
    // holds a reference on pin's IPin for its whole life. With a source it continues at the
    // source's position and version.
    static IEnumMediaTypes* Create(PinCore* pin, const MediaTypeEnumerator* source = nullptr) noexcept;

    // IEnumMediaTypes: each returned record and its format block are COM task memory that
    // belong to the caller.
    HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** copy) override;

    ~MediaTypeEnumerator() override;

private:
    MediaTypeEnumerator(PinCore* pin, const MediaTypeEnumerator* source) noexcept;
    bool InSync() const;

    LONG position_;
    PinCore* const pin_;
    LONG typeSetVersion_;
};

}  // namespace dvclip
