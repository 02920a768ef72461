// IUnknown, written once for every COM object of the module and of the hosts built on the
// framework: one reference count, QueryInterface answered from a list of interfaces, and one
// form for an object that lives inside another and is reached only through it.
//
// Three shapes cover every object:
//   class Enumerator : public RefCounted<IEnumPins> { ... };
//       an object of its own that nothing aggregates: its count, its identity (the first
//       interface listed), deleted by its last Release;
//   class Filter : public Implements<ComObject, IBaseFilter, IMediaFilter, IPersist>, CountedObject
//       an aggregatable object: built with an outer IUnknown, its interfaces answer for the
//       outer object while its inner IUnknown (InnerIUnknown, also its identity when it stands
//       alone) keeps the count; a further level adds interfaces with Implements<Filter, IMore>.
//       A pin is this shape too, with its inner AddRef and Release replaced by its filter's;
//   class Part : public SharedUnknown<IMediaSeeking> { ... };
//       a member of another object answering one of its interfaces: every IUnknown call is the
//       host's, so it has no count and no identity of its own.
#pragma once

#include "base/platform.h"

#include <atomic>
#include <type_traits>

namespace dvclip {

// Live objects that keep the module loaded: filters, pins, allocators and class factories. The
// module may unload only while it is 0.
extern std::atomic<LONG> objectCount;

// Counts itself in objectCount from the start of its construction to the end of its destruction.
class CountedObject {
public:
    CountedObject() noexcept { ++objectCount; }
    ~CountedObject() { --objectCount; }
    CountedObject(const CountedObject&) = delete;
    CountedObject& operator=(const CountedObject&) = delete;
};

// The one reference count. It starts at 0: whoever creates the object takes the first
// reference. The counts answered are those the atomic operation made: reading the count again
// after a Release could touch an object that another thread destroyed meanwhile.
class ReferenceCount {
public:
    ReferenceCount() noexcept = default;
    ReferenceCount(const ReferenceCount&) = delete;
    ReferenceCount& operator=(const ReferenceCount&) = delete;

    ULONG Add() noexcept { return static_cast<ULONG>(count_.fetch_add(1) + 1); }
    // 0: the caller dropped the last reference.
    ULONG Drop() noexcept { return static_cast<ULONG>(count_.fetch_sub(1) - 1); }
    // Before the destruction that follows the last reference: the destroying thread holds it,
    // and AddRef/Release pairs made by the destructors then count from 1 and cannot reach 0 a
    // second time.
    void HoldForDestruction() noexcept { count_.store(1); }

private:
    std::atomic<LONG> count_{0};
};

// The non-delegating IUnknown of an object. Its three operations sit in the same slots as
// IUnknown's, so a pointer to it is handed out as the object's IUnknown* (InnerIUnknown).
struct InnerUnknown {
    virtual HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG STDMETHODCALLTYPE InnerAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE InnerRelease() = 0;

protected:
    // Objects are destroyed through ComObject's virtual destructor, never through this one.
    ~InnerUnknown() = default;
};

// The hand-out step of every QueryInterface: stores itf in *ppv and AddRefs it through itf
// itself, so a public interface counts on the owner and the inner IUnknown on the object.
HRESULT HandOutInterface(IUnknown* itf, void** ppv);

// The root of an aggregatable object (see Implements).
class ComObject : public InnerUnknown {
public:
    // outer: the aggregating object, or null when the object stands alone.
    explicit ComObject(IUnknown* outer = nullptr) noexcept : owner_(outer != nullptr ? outer : InnerIUnknown()) {}
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;
    virtual ~ComObject() = default;

    // InnerUnknown: IID_IUnknown is the inner IUnknown, even when aggregated; every other IID
    // that no level above answered is refused.
    HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE InnerAddRef() override;
    // Destroys the object when the count reaches 0.
    ULONG STDMETHODCALLTYPE InnerRelease() override;

    // Where the public interfaces' IUnknown calls go: the outer object when aggregated,
    // otherwise the inner IUnknown. No reference is held.
    IUnknown* Owner() const noexcept { return owner_; }
    IUnknown* InnerIUnknown() noexcept { return reinterpret_cast<IUnknown*>(static_cast<InnerUnknown*>(this)); }

private:
    IUnknown* const owner_;
    ReferenceCount references_;
};

namespace com_detail {

// Whether another interface of the list derives from Interface: the class then inherits
// Interface through that one, and a second copy would make every cast to it ambiguous.
template <typename Interface, typename... Listed>
constexpr bool kReachedThroughAnother = (... ||
                                         (!std::is_same_v<Interface, Listed> && std::is_base_of_v<Interface, Listed>));

template <typename Interface, bool reachedThroughAnother>
struct InterfaceBase : Interface {};
template <typename Interface>
struct InterfaceBase<Interface, true> {};

template <typename First, typename...>
struct FirstOf {
    using Type = First;
};

template <typename... Interfaces, typename Object>
bool AnswerFromList(Object* object, REFIID riid, void** ppv) {
    return (... || (IsEqualIID(riid, __uuidof(Interfaces)) &&
                    SUCCEEDED(HandOutInterface(static_cast<Interfaces*>(object), ppv))));
}

}  // namespace com_detail

// An object of its own with the Interfaces (listed as for Implements), which nothing
// aggregates: IID_IUnknown and the first interface are one pointer, its identity.
template <typename... Interfaces>
class RefCounted
    : public com_detail::InterfaceBase<Interfaces, com_detail::kReachedThroughAnother<Interfaces, Interfaces...>>... {
public:
    RefCounted() noexcept = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown)) return HandOutInterface(Identity(), ppv);
        if (com_detail::AnswerFromList<Interfaces...>(this, riid, ppv)) return S_OK;
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return references_.Add(); }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG remaining = references_.Drop();
        if (remaining == 0) LastReferenceDropped();
        return remaining;
    }

protected:
    virtual ~RefCounted() = default;
    // Destroys the object. A pooled object (a sample of an allocator) returns itself to its pool
    // instead, its count at 0 again for the next taker.
    virtual void LastReferenceDropped() noexcept {
        references_.HoldForDestruction();
        delete this;
    }

private:
    IUnknown* Identity() noexcept { return static_cast<typename com_detail::FirstOf<Interfaces...>::Type*>(this); }

    ReferenceCount references_;
};

// Base with the Interfaces added, whose IUnknown slots all go to Owner(), and whose inner
// QueryInterface answers each listed interface (an interface the list also names through one
// that derives from it, such as IMediaFilter beside IBaseFilter, is inherited once) before it
// passes the IID on to Base's. Base is ComObject or a class built on Implements.
template <typename Base, typename... Interfaces>
class Implements
    : public Base,
      public com_detail::InterfaceBase<Interfaces, com_detail::kReachedThroughAnother<Interfaces, Interfaces...>>... {
public:
    using Base::Base;

    HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        if (com_detail::AnswerFromList<Interfaces...>(this, riid, ppv)) return S_OK;
        return Base::InnerQueryInterface(riid, ppv);
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        return this->Owner()->QueryInterface(riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return this->Owner()->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return this->Owner()->Release(); }
};

// The Interfaces of an object that lives inside its host (a member of it) and is handed out by
// the host's QueryInterface: its IUnknown is the host's, so references on it keep the host.
template <typename... Interfaces>
class SharedUnknown : public Interfaces... {
public:
    // host: the host's IUnknown, as its own public interfaces answer; no reference is held.
    explicit SharedUnknown(IUnknown* host) noexcept : host_(host) {}
    SharedUnknown(const SharedUnknown&) = delete;
    SharedUnknown& operator=(const SharedUnknown&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        return host_->QueryInterface(riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return host_->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return host_->Release(); }

protected:
    ~SharedUnknown() = default;

private:
    IUnknown* const host_;
};

}  // namespace dvclip
