#include "framework/com_object.h"

namespace dvclip {

std::atomic<LONG> objectCount{0};

CountedObject::CountedObject(const wchar_t*) noexcept {
    ++objectCount;
}

CountedObject::~CountedObject() {
    --objectCount;
}

ComObject::ComObject(const wchar_t* objectName, IUnknown* outer) noexcept
    : CountedObject(objectName), owner_(outer != nullptr ? outer : InnerIUnknown()), refCount_(0) {}

ComObject::~ComObject() = default;

HRESULT STDMETHODCALLTYPE ComObject::InnerQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown)) return HandOutInterface(InnerIUnknown(), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

// The counts returned are those of the atomic operation itself: reading refCount again
// after a Release could touch an object another thread has destroyed meanwhile.
ULONG STDMETHODCALLTYPE ComObject::InnerAddRef() {
    const LONG count = ++refCount_;
    return static_cast<ULONG>(count < 1 ? 1 : count);
}

ULONG STDMETHODCALLTYPE ComObject::InnerRelease() {
    const LONG count = --refCount_;
    if (count == 0) {
        // AddRef/Release pairs made by the destructors cannot reach 0 a second time.
        refCount_ = 1;
        delete this;
        return 0;
    }
    return static_cast<ULONG>(count < 1 ? 1 : count);
}

HRESULT HandOutInterface(IUnknown* itf, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = itf;
    itf->AddRef();
    return S_OK;
}

}  // namespace dvclip
