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

// A kernel handle whose "none" is null, as CreateEvent and CreateThread answer on failure.
struct KernelHandleTraits {
    using Type = HANDLE;
    static Type None() noexcept { return nullptr; }
    static bool IsValid(Type h) noexcept { return h != nullptr; }
    static void Close(Type h) noexcept { CloseHandle(h); }
};
using UniqueHandle = UniqueResource<KernelHandleTraits>;

// A file handle, whose "none" is INVALID_HANDLE_VALUE, as CreateFile answers on failure.
struct FileHandleTraits {
    using Type = HANDLE;
    static Type None() noexcept { return INVALID_HANDLE_VALUE; }
    static bool IsValid(Type h) noexcept { return h != INVALID_HANDLE_VALUE; }
    static void Close(Type h) noexcept { CloseHandle(h); }
};
using UniqueFile = UniqueResource<FileHandleTraits>;

struct RegistryKeyTraits {
    using Type = HKEY;
    static Type None() noexcept { return nullptr; }
    static bool IsValid(Type k) noexcept { return k != nullptr; }
    static void Close(Type k) noexcept { RegCloseKey(k); }
};
using UniqueRegKey = UniqueResource<RegistryKeyTraits>;

// A block of COM task memory.
template <typename T>
struct TaskMemoryTraits {
    using Type = T*;
    static Type None() noexcept { return nullptr; }
    static bool IsValid(Type p) noexcept { return p != nullptr; }
    static void Close(Type p) noexcept { CoTaskMemFree(p); }
};
template <typename T>
using UniqueTaskMemory = UniqueResource<TaskMemoryTraits<T>>;

}  // namespace dvclip
