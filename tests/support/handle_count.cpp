#include "tests/support/handle_count.h"

namespace dvclip {

namespace dvtest {

namespace {

// Handle values are multiples of 4; the system hands out the lowest free ones, so a process of
// a few hundred handles stays far below this.
constexpr ULONG_PTR kHandleValueBound = ULONG_PTR{1} << 16;

}  // namespace

size_t CountOpenHandles() {
    size_t count = 0;
    for (ULONG_PTR value = 4; value < kHandleValueBound; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    }
    return count;
}

size_t WaitForHandleCountAtMost(size_t count, DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    size_t now = CountOpenHandles();
    while (now > count && GetTickCount64() < deadline) {
        Sleep(50);
        now = CountOpenHandles();
    }
    return now;
}

}  // namespace dvtest

}  // namespace dvclip
