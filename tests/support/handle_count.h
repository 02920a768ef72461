// The number of handles the process holds, found by asking the system about every handle value
// in turn: GetProcessHandleCount reports nothing useful under Wine. Takes about half a second.
#pragma once

#include "base/platform.h"

#include <cstddef>

namespace dvclip {

namespace dvtest {

size_t CountOpenHandles();

// Waits up to timeoutMs for the handle count to come down to at most count (threads that end
// let go of their handles a moment after the objects that ran them); answers the last count.
size_t WaitForHandleCountAtMost(size_t count, DWORD timeoutMs);

}  // namespace dvtest

}  // namespace dvclip
