// The COM class keys under HKEY_CLASSES_ROOT: written at registration, removed with
// everything below them at unregistration.
#pragma once

#include "base/platform.h"

namespace dvclip {

// Writes CLSID\{classId} with the default value name, and below it the key serverKeyName
// with the default value modulePath and the value "ThreadingModel" = threadingModel, all
// REG_SZ in the ANSI code page. Values and subkeys already there and not named here stay.
// A registry failure comes back as 0x80070000 combined with its error; what was written
// before it stays.
HRESULT WriteClassKey(REFCLSID classId, LPCWSTR name, LPCWSTR modulePath, LPCWSTR threadingModel,
                      LPCWSTR serverKeyName);

// Deletes CLSID\{classId} with every subkey; a missing key counts as removed. Always S_OK.
HRESULT RemoveClassKey(REFCLSID classId);

// Writes Media Type\Extensions\<extension> with the value "Source Filter" = the class
// identifier's text in braces (REG_SZ): a host's filter graph opens files of that extension
// with that class as their source filter. Errors as for WriteClassKey.
HRESULT WriteExtensionSource(LPCWSTR extension, REFCLSID classId);

// Deletes Media Type\Extensions\<extension> with everything below it when its "Source
// Filter" names classId; a key that names another filter, or none, stays as it is. Always S_OK.
HRESULT RemoveExtensionSource(LPCWSTR extension, REFCLSID classId);

// Deletes parent\subKey with everything below it. E_FAIL for an empty (or null) subKey,
// deleting nothing; otherwise S_OK, also when the key is missing. Always ends: a child that
// cannot be deleted is stepped over, and then the key itself stays too.
HRESULT DeleteKeyTree(HKEY parent, LPCSTR subKey);

}  // namespace dvclip
