// Reference-counted COM objects with an inner, non-delegating IUnknown, aggregation and a
// module-wide count of live objects.
#pragma once

#include "base/platform.h"

#include <atomic>

namespace dvclip {

// The non-delegating IUnknown of an aggregatable object. Its three operations sit in the
// same slots as IUnknown's, so a pointer to it can be handed out as the object's IUnknown*
// (see ComObject::InnerIUnknown).
struct InnerUnknown {
    virtual HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG STDMETHODCALLTYPE InnerAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE InnerRelease() = 0;

protected:
    // Objects are destroyed through ComObject's virtual destructor, never through this one.
    ~InnerUnknown() = default;
};

// Live objects of the module (filters, pins, class factories). The module may unload only
// while it is 0.
extern std::atomic<LONG> objectCount;

// Counts itself in objectCount from the start of its construction to the end of its
// destruction.
class CountedObject {
public:
    // The name is a debugging label with no effect.
    explicit CountedObject(const wchar_t* objectName = nullptr) noexcept;
    ~CountedObject();
    CountedObject(const CountedObject&) = delete;
    CountedObject& operator=(const CountedObject&) = delete;
};

// Base of the filter and its pins. Starts with refCount 0: whoever creates the object takes
// the first reference. The public interfaces of a derived class forward QueryInterface,
// AddRef and Release to Owner(), which is the outer object when aggregated and the inner
// IUnknown otherwise.
class ComObject : public InnerUnknown, public CountedObject {
public:
    // outer: the aggregating object, or null when the object stands alone.
    ComObject(const wchar_t* objectName, IUnknown* outer) noexcept;

    // InnerUnknown:
    // Derived classes answer their own interfaces first and pass every other IID on; this
    // version answers IID_IUnknown with the inner IUnknown, even when aggregated.
    HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE InnerAddRef() override;
    // Destroys the object when the count reaches 0.
    ULONG STDMETHODCALLTYPE InnerRelease() override;

    virtual ~ComObject();

    IUnknown* Owner() const noexcept { return owner_; }
    IUnknown* InnerIUnknown() noexcept {
        return reinterpret_cast<IUnknown*>(static_cast<InnerUnknown*>(this));
    }

protected:
    IUnknown* const owner_;  // no reference held
    std::atomic<LONG> refCount_;
};

// The hand-out step of every QueryInterface: stores itf in *ppv and AddRefs it through itf
// itself, so a public interface counts on the owner and the inner IUnknown on the object.
HRESULT HandOutInterface(IUnknown* itf, void** ppv);

}  // namespace dvclip
