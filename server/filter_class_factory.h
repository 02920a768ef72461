// The class factory handed out by DllGetClassObject, and the server lock count it keeps.
#pragma once

#include "framework/com_object.h"

namespace dvclip {

struct ClassTemplate;

// Balance of LockServer(TRUE) and LockServer(FALSE) calls over every factory; while it is
// above 0 the module stays loaded.
extern std::atomic<LONG> serverLockCount;

// Creates objects of one class table row. Counted in objectCount while it lives, so a host
// that keeps a factory keeps the module loaded. The class is registered with the threading
// model "Both", so one factory may be shared by threads: its count changes atomically.
class FilterClassFactory final : public RefCounted<IClassFactory>, public CountedObject {
public:
    // A reference count of 0: the creator takes the first reference.
    explicit FilterClassFactory(const ClassTemplate* classTemplate) noexcept;

    // IClassFactory:
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

private:
    const ClassTemplate* const classTemplate_;
};

}  // namespace dvclip
