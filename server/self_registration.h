// Self-registration: the exports DllRegisterServer and DllUnregisterServer (declared by the
// platform's headers) and the procedure behind them.
#pragma once

#include "base/platform.h"

namespace dvclip {

// Registers (TRUE) or unregisters (FALSE) every row of the class table: its class keys and
// its filter mapper entry; and the module's type library. Registration writes the class keys
// and the type library first; unregistration removes the filter mapper entries first and the
// class keys and the type library only when that succeeded.
// A module path that does not fit 260 characters, or that the ANSI code page cannot spell,
// is refused before anything is written or removed.
HRESULT RegisterServer(BOOL registering);

// WriteClassKey (registering) or RemoveClassKey for each row in table order; the first
// failure ends the walk.
HRESULT UpdateClassKeys(LPCWSTR modulePath, BOOL registering);

}  // namespace dvclip
