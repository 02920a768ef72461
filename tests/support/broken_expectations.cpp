// Every test program fails the test that runs when the module's code breaks one of its
// expectations (a lock its caller should hold, the thread a hook should run on; see
// framework/lock_order.h), on whichever thread that happens. Linked into each program as an
// object of its own, so that it is there even where nothing refers to it.
#include "framework/lock_order.h"

#include <gtest/gtest.h>

namespace {

void FailTheRunningTest(const char* expectation, const char* file, int line) {
    ADD_FAILURE_AT(file, line) << "broken expectation: " << expectation;
}

[[maybe_unused]] const dvclip::BrokenExpectationHandler replacedHandler =
    dvclip::SetBrokenExpectationHandler(FailTheRunningTest);

}  // namespace
