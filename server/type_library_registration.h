// The module's type library (its resource TYPELIB 1, compiled from the public interface's IDL):
// registered beside the class so that COM-aware languages find the control interfaces.
#pragma once

#include "base/platform.h"

namespace dvclip {

// Registers the type library in the module at modulePath under TypeLib\{library id}\1.0, in
// the entry of the module's own width (win32 or win64), naming modulePath. The platform's
// failure when the module carries no type library or the registry refuses the write.
HRESULT RegisterTypeLibrary(LPCWSTR modulePath);

// Removes that registration: the entry of the module's width, and the version and library
// keys once no other width's entry is left in them. A library that is not registered counts
// as removed; S_OK then.
HRESULT UnregisterTypeLibrary(LPCWSTR modulePath);

}  // namespace dvclip
