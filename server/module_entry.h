// The module's face towards its host: the entry point and the exports DllGetClassObject and
// DllCanUnloadNow (declared by the platform's headers).
#pragma once

#include "base/platform.h"

namespace dvclip {

// The module's own handle, recorded at process attach; self-registration asks the module's
// file name with it. Null in a program that links the server code without loading it as a
// module, where it names the program itself.
extern HINSTANCE moduleHandle;

}  // namespace dvclip
