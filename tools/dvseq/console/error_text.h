// Failures in words, for messages to the user.
#pragma once

#include "base/platform.h"

#include <string>

namespace dvclip {

// "0x80070005 Access is denied." - the code and, when the system has one, its message (UTF-8).
std::string ErrorText(HRESULT hr);

}  // namespace dvclip
