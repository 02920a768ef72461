// IEnumMediaTypes over the preferred media types of a pin. Each type is asked of the pin with
// MediaTypeAt when it is needed, and changes of the pin's types are noticed by its
// TypeSetVersion; only Reset brings an enumerator that fell out of sync back.
#pragma once

#include "base/platform.h"
#include "framework/reference_count.h"

namespace dvclip {

class PinCore;

class MediaTypeEnumerator : public IEnumMediaTypes {
public:
    // Holds a reference on pin's IPin for its whole life and starts with one reference for
    // its creator. With a source it continues at the source's position and version.
    MediaTypeEnumerator(PinCore* pin, const MediaTypeEnumerator* source) noexcept;

    // IUnknown:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IEnumMediaTypes: each returned record and its format block are COM task memory that
    // belong to the caller.
    HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** copy) override;

    virtual ~MediaTypeEnumerator();

    MediaTypeEnumerator(const MediaTypeEnumerator&) = delete;
    MediaTypeEnumerator& operator=(const MediaTypeEnumerator&) = delete;

private:
    bool InSync() const;

    LONG position_;
    PinCore* const pin_;
    LONG typeSetVersion_;
    ReferenceCount refCount_;
};

}  // namespace dvclip
