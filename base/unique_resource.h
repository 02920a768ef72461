// One small owner per kind of platform resource. A traits type names how the resource is
// released and which values mean "none"; UniqueResource does the rest with the same
// get/put/reset/release vocabulary for every kind.
#pragma once

#include "base/platform.h"

namespace dvclip {

template <typename Traits>
class UniqueResource {
public:
    using Type = typename Traits::Type;

    UniqueResource() noexcept = default;
    explicit UniqueResource(Type value) noexcept : value_(value) {}
    UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;
    ~UniqueResource() { reset(); }

    Type get() const noexcept { return value_; }
    bool valid() const noexcept { return Traits::IsValid(value_); }
    explicit operator bool() const noexcept { return valid(); }

    // Releases what is held (keeping the thread's last error intact) and takes value.
    void reset(Type value = Traits::None()) noexcept {
        Type old = value_;
        value_ = value;
        if (Traits::IsValid(old)) {
            DWORD lastError = GetLastError();
            Traits::Close(old);
            SetLastError(lastError);
        }
    }
    // Releases what is held now and tells whether the release went through, for a resource whose
    // release can fail in a way that matters (a file's close can report a failed write-behind).
    // True when nothing was held; on false the thread's last error is the release's.
    bool close() noexcept {
        const Type old = release();
        return !Traits::IsValid(old) || Traits::Close(old);
    }
    // Gives up ownership without releasing.
    Type release() noexcept {
        Type old = value_;
        value_ = Traits::None();
        return old;
    }
    // For out-parameters: releases what is held and hands out the slot to fill.
    Type* put() noexcept {
        reset();
        return &value_;
    }

private:
    Type value_ = Traits::None();
};

// The "none" of most kinds: a null value. A traits type of such a kind adds only its Close.
template <typename T>
struct NullIsNone {
    using Type = T;
    static Type None() noexcept { return nullptr; }
    static bool IsValid(Type value) noexcept { return value != nullptr; }
};

// A kernel handle whose "none" is null, as CreateEvent and CreateThread answer on failure.
struct KernelHandleTraits : NullIsNone<HANDLE> {
    static bool Close(Type h) noexcept { return CloseHandle(h) != FALSE; }
};
using UniqueHandle = UniqueResource<KernelHandleTraits>;

// A file handle, whose "none" is INVALID_HANDLE_VALUE, as CreateFile answers on failure.
struct FileHandleTraits {
    using Type = HANDLE;
    static Type None() noexcept { return INVALID_HANDLE_VALUE; }
    static bool IsValid(Type h) noexcept { return h != INVALID_HANDLE_VALUE; }
    static bool Close(Type h) noexcept { return CloseHandle(h) != FALSE; }
};
using UniqueFile = UniqueResource<FileHandleTraits>;

struct RegistryKeyTraits : NullIsNone<HKEY> {
    static void Close(Type k) noexcept { RegCloseKey(k); }
};
using UniqueRegKey = UniqueResource<RegistryKeyTraits>;

// A block of COM task memory.
template <typename T>
struct TaskMemoryTraits : NullIsNone<T*> {
    static void Close(T* p) noexcept { CoTaskMemFree(p); }
};
template <typename T>
using UniqueTaskMemory = UniqueResource<TaskMemoryTraits<T>>;

// A block of local memory, as FormatMessage hands out with FORMAT_MESSAGE_ALLOCATE_BUFFER.
template <typename T>
struct LocalMemoryTraits : NullIsNone<T*> {
    static void Close(T* p) noexcept { LocalFree(p); }
};
template <typename T>
using UniqueLocalMemory = UniqueResource<LocalMemoryTraits<T>>;

// A reference on a loaded module, as LoadLibrary and GetModuleHandleEx (without
// GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) hand one out.
struct ModuleTraits : NullIsNone<HMODULE> {
    static bool Close(Type m) noexcept { return FreeLibrary(m) != FALSE; }
};
using UniqueModule = UniqueResource<ModuleTraits>;

// COM initialised on the calling thread, held as the answer CoInitialize or CoInitializeEx gave:
// every success (S_OK, and S_FALSE for a thread initialised already) takes one CoUninitialize,
// a failure (RPC_E_CHANGED_MODE for a thread of the other apartment kind) takes none. It is
// released on the thread that made it, so it stays on that thread's stack or object.
struct ComInitialisationTraits {
    using Type = HRESULT;
    static Type None() noexcept { return CO_E_NOTINITIALIZED; }
    static bool IsValid(Type hr) noexcept { return SUCCEEDED(hr); }
    static void Close(Type) noexcept { CoUninitialize(); }
};
using UniqueComInitialisation = UniqueResource<ComInitialisationTraits>;

}  // namespace dvclip
