#include "server/filter_class_factory.h"

#include "server/class_table.h"

namespace dvclip {

std::atomic<LONG> serverLockCount{0};

FilterClassFactory::FilterClassFactory(const ClassTemplate* classTemplate) noexcept
    : CountedObject(nullptr), classTemplate_(classTemplate), refCount_(0) {}

HRESULT STDMETHODCALLTYPE FilterClassFactory::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
        return HandOutInterface(static_cast<IClassFactory*>(this), ppv);
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE FilterClassFactory::AddRef() { return refCount_.Add(); }

ULONG STDMETHODCALLTYPE FilterClassFactory::Release() {
    const ULONG remaining = refCount_.Drop();
    if (remaining == 0) delete this;
    return remaining;
}

HRESULT STDMETHODCALLTYPE FilterClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    // An aggregated object can only be handed to its outer object through its inner IUnknown.
    if (outer != nullptr && !IsEqualIID(riid, IID_IUnknown)) return E_NOINTERFACE;

    HRESULT result = S_OK;
    InnerUnknown* object = classTemplate_->createObject(outer, &result);
    if (object == nullptr) return FAILED(result) ? result : E_OUTOFMEMORY;

    // The new object holds no reference yet: the one taken here is dropped again below, which
    // destroys the object unless riid handed out another.
    object->InnerAddRef();
    HRESULT hr = FAILED(result) ? result : object->InnerQueryInterface(riid, ppv);
    object->InnerRelease();
    return hr;
}

HRESULT STDMETHODCALLTYPE FilterClassFactory::LockServer(BOOL lock) {
    if (lock) {
        ++serverLockCount;
    } else {
        --serverLockCount;
    }
    return S_OK;
}

}  // namespace dvclip
