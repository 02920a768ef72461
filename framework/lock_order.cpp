/*
 * Keeps the process-wide handler for broken expectations and passes each report to it, or to the
 * debugger's output when none is set.
 */
#include "framework/lock_order.h"

#include <atomic>
#include <cstdio>

namespace dvclip {

namespace {

std::atomic<BrokenExpectationHandler> brokenExpectationHandler{nullptr};

}  // namespace

BrokenExpectationHandler SetBrokenExpectationHandler(BrokenExpectationHandler handler) noexcept {
    return brokenExpectationHandler.exchange(handler);
}

void ReportBrokenExpectation(const char* expectation, const char* file, int line) noexcept {
    // Read once, so the pointer tested is the one called even if another thread swaps it. Text
    // over 511 characters is cut.
    const BrokenExpectationHandler handler = brokenExpectationHandler.load();
    if (handler != nullptr) {
        handler(expectation, file, line);
        return;
    }
    char text[512];
    std::snprintf(text, sizeof text, "%s(%d): broken expectation: %s\n", file, line, expectation);
    OutputDebugStringA(text);
}

}  // namespace dvclip
