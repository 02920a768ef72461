// Copies of wide strings across COM boundaries: bounded into a caller's array (the pin and filter
// information queries), or into COM task memory (strings that interface methods hand out).
#pragma once

#include "base/platform.h"

#include <string>

namespace dvclip {

// Copies source (NUL-terminated) into destination, whose size is capacity characters. The
// result is always terminated within the capacity: at most capacity - 1 characters are
// copied; capacity 1 writes only the terminator and capacity 0 writes nothing. Returns
// destination.
wchar_t* CopyWideString(wchar_t* destination, const wchar_t* source, size_t capacity) noexcept;

// A terminated copy of text in COM task memory, which the receiver frees with CoTaskMemFree;
// null without memory for it.
wchar_t* TaskMemoryCopy(const std::wstring& text) noexcept;

}  // namespace dvclip
