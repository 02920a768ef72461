#include "base/copy_wide_string.h"

namespace dvclip {

wchar_t* CopyWideString(wchar_t* destination, const wchar_t* source, size_t capacity) noexcept {
    if (capacity == 0) return destination;
    size_t copied = 0;
    while (copied + 1 < capacity && source[copied] != L'\0') {
        destination[copied] = source[copied];
        ++copied;
    }
    destination[copied] = L'\0';
    return destination;
}

}  // namespace dvclip
