// Bounded copy of a wide string, used by the pin and filter information queries.
#pragma once

#include "base/platform.h"

namespace dvclip {

// Copies source (NUL-terminated) into destination, whose size is capacity characters. The
// result is always terminated within the capacity: at most capacity - 1 characters are
// copied; capacity 1 writes only the terminator and capacity 0 writes nothing. Returns
// destination.
wchar_t* CopyWideString(wchar_t* destination, const wchar_t* source, size_t capacity) noexcept;

}  // namespace dvclip
