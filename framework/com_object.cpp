/*
 * Ends the chain of inner QueryInterface calls that the derived levels pass down, and keeps the
 * count that decides when an aggregatable object is deleted.
 */
#include "framework/com_object.h"

namespace dvclip {

std::atomic<LONG> objectCount{0};

HRESULT HandOutInterface(IUnknown* itf, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = itf;
    itf->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE ComObject::InnerQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown)) return HandOutInterface(InnerIUnknown(), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE ComObject::InnerAddRef() { return references_.Add(); }

ULONG STDMETHODCALLTYPE ComObject::InnerRelease() {
    const ULONG remaining = references_.Drop();
    if (remaining == 0) {
        references_.HoldForDestruction();
        delete this;
    }
    // Answered from the local copy: after the delete above, references_ no longer exists.
    return remaining;
}

}  // namespace dvclip
