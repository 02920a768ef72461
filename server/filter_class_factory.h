// The class factory handed out by DllGetClassObject, and the server lock count it keeps.
#pragma once

#include "framework/com_object.h"
#include "framework/reference_count.h"

namespace dvclip {

struct ClassTemplate;

// Balance of LockServer(TRUE) and LockServer(FALSE) calls over every factory; while it is
// above 0 the module stays loaded.
extern std::atomic<LONG> serverLockCount;

// Creates objects of one class table row. Counted in objectCount while it lives, so a host
// that keeps a factory keeps the module loaded. The class is registered with the threading
// model "Both", so one factory may be shared by threads: its count changes atomically.
class FilterClassFactory final : public IClassFactory, public CountedObject {
public:
    // refCount 0: the creator takes the first reference.
    explicit FilterClassFactory(const ClassTemplate* classTemplate) noexcept;
    FilterClassFactory(const FilterClassFactory&) = delete;
    FilterClassFactory& operator=(const FilterClassFactory&) = delete;

    // IUnknown:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IClassFactory:
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

private:
    // Only the last Release destroys a factory.
    ~FilterClassFactory() = default;

    const ClassTemplate* const classTemplate_;
    ReferenceCount refCount_;
};

}  // namespace dvclip
