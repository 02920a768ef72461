// COM for a test's thread, undone when the test's scope ends: by default in the multithreaded
// apartment the pin's worker uses.
#pragma once

#include "base/unique_resource.h"

namespace dvclip {

namespace dvtest {

class ComApartment : public UniqueComInitialisation {
public:
    explicit ComApartment(DWORD model = COINIT_MULTITHREADED) noexcept
        : UniqueComInitialisation(CoInitializeEx(nullptr, model)) {}
};

}  // namespace dvtest

}  // namespace dvclip
