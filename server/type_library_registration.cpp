#include "server/type_library_registration.h"

#include <wrl/client.h>

#include "base/unique_resource.h"

namespace dvclip {

using Microsoft::WRL::ComPtr;

HRESULT RegisterTypeLibrary(LPCWSTR modulePath) {
    // Registered with the path as given, the one the class key names: the platform's loader
    // may register a path of its own making instead (here a "\\?\" path).
    ComPtr<ITypeLib> library;
    HRESULT hr = LoadTypeLibEx(modulePath, REGKIND_NONE, &library);
    if (FAILED(hr)) return hr;
    // The platform declares the path without const; it only reads it.
    return RegisterTypeLib(library.Get(), const_cast<LPOLESTR>(modulePath), nullptr);
}

HRESULT UnregisterTypeLibrary(LPCWSTR modulePath) {
    ComPtr<ITypeLib> library;
    HRESULT hr = LoadTypeLibEx(modulePath, REGKIND_NONE, &library);
    if (FAILED(hr)) return hr;
    TLIBATTR* attributes = nullptr;
    hr = library->GetLibAttr(&attributes);
    if (FAILED(hr)) return hr;
    const TLIBATTR registered = *attributes;
    library->ReleaseTLibAttr(attributes);

    // UnRegisterTypeLib fails on a library that is not there; unregistering what was never
    // registered succeeds, as it does for the class keys. The entry of this width is looked for
    // itself: the platform's own look-up lets a 64-bit caller find a 32-bit entry.
    wchar_t libraryText[39];
    StringFromGUID2(registered.guid, libraryText, 39);
    wchar_t entryPath[128];
    wsprintfW(entryPath, L"TypeLib\\%ls\\%u.%u\\%lx\\%ls", libraryText, registered.wMajorVerNum,
              registered.wMinorVerNum, static_cast<unsigned long>(registered.lcid),
              registered.syskind == SYS_WIN64 ? L"win64" : L"win32");
    {
        UniqueRegKey entry;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, entryPath, 0, KEY_QUERY_VALUE, entry.put()) != ERROR_SUCCESS) return S_OK;
    }
    return UnRegisterTypeLib(registered.guid, registered.wMajorVerNum, registered.wMinorVerNum, registered.lcid,
                             registered.syskind);
}

}  // namespace dvclip
