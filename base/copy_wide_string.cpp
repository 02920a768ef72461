/*
 * Copies wide text either into a caller's array, cut to fit, or into a COM task allocation sized
 * for all of it.
 */
#include "base/copy_wide_string.h"

#include <cstring>

namespace dvclip {

wchar_t* CopyWideString(wchar_t* destination, const wchar_t* source, size_t capacity) noexcept {
    if (capacity == 0) return destination;
    size_t copied = 0;
    // Stops one short of capacity, leaving room for the terminator.
    while (copied + 1 < capacity && source[copied] != L'\0') {
        destination[copied] = source[copied];
        ++copied;
    }
    destination[copied] = L'\0';
    return destination;
}

wchar_t* TaskMemoryCopy(const std::wstring& text) noexcept {
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    if (copy) std::memcpy(copy, text.c_str(), bytes);
    return copy;
}

}  // namespace dvclip
