#include "server/filter_class_factory.h"

#include "server/class_table.h"

namespace dvclip {

std::atomic<LONG> serverLockCount{0};

FilterClassFactory::FilterClassFactory(const ClassTemplate* classTemplate) noexcept : classTemplate_(classTemplate) {}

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
