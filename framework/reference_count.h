// The reference count of a COM object with a lifetime of its own: the enumerators and the class
// factory. (Filters and pins count through ComObject, whose count is the owner's.)
#pragma once

#include "base/platform.h"

#include <atomic>

namespace dvclip {

// Add and Drop answer the count they made: reading the count again after a Release could touch
// an object that another thread has destroyed meanwhile.
class ReferenceCount {
public:
    explicit ReferenceCount(LONG initial) noexcept : count_(initial) {}
    ReferenceCount(const ReferenceCount&) = delete;
    ReferenceCount& operator=(const ReferenceCount&) = delete;

    ULONG Add() noexcept { return static_cast<ULONG>(count_.fetch_add(1) + 1); }
    // 0: the caller dropped the last reference and destroys the object.
    ULONG Drop() noexcept { return static_cast<ULONG>(count_.fetch_sub(1) - 1); }

private:
    std::atomic<LONG> count_;
};

}  // namespace dvclip
