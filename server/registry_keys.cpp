#include "server/registry_keys.h"

#include "base/unique_resource.h"
#include "base/win32_result.h"

namespace dvclip {

namespace {

constexpr int kRegistryTextLength = 260;

// Converts to the ANSI code page within the buffer; false when the text does not fit.
bool ToAnsi(LPCWSTR text, char (&ansi)[kRegistryTextLength]) {
    return WideCharToMultiByte(CP_ACP, 0, text, -1, ansi, kRegistryTextLength, nullptr, nullptr) != 0;
}

// "{...}" in upper case, as StringFromGUID2 writes it.
void ClassIdText(REFCLSID classId, char (&text)[kRegistryTextLength]) {
    wchar_t classText[39];
    StringFromGUID2(classId, classText, 39);
    wsprintfA(text, "%ls", classText);
}

// "CLSID\{...}" with the identifier's upper-case text in braces.
void BuildClassKeyPath(REFCLSID classId, char (&path)[kRegistryTextLength]) {
    char classText[kRegistryTextLength];
    ClassIdText(classId, classText);
    wsprintfA(path, "CLSID\\%s", classText);
}

constexpr char kSourceFilterValue[] = "Source Filter";

// "Media Type\Extensions\<extension>"; false when it does not fit.
bool BuildExtensionKeyPath(LPCWSTR extension, char (&path)[kRegistryTextLength]) {
    char ansiExtension[kRegistryTextLength];
    if (!ToAnsi(extension, ansiExtension) || lstrlenA(ansiExtension) + 24 >= kRegistryTextLength) return false;
    wsprintfA(path, "Media Type\\Extensions\\%s", ansiExtension);
    return true;
}

}  // namespace

HRESULT WriteExtensionSource(LPCWSTR extension, REFCLSID classId) {
    char keyPath[kRegistryTextLength];
    if (!BuildExtensionKeyPath(extension, keyPath)) return HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER);
    char classText[kRegistryTextLength];
    ClassIdText(classId, classText);
    UniqueRegKey key;
    HRESULT hr = HresultFromWin32Result(RegCreateKeyA(HKEY_CLASSES_ROOT, keyPath, key.put()));
    if (FAILED(hr)) return hr;
    return HresultFromWin32Result(RegSetValueExA(key.get(), kSourceFilterValue, 0, REG_SZ,
                                                 reinterpret_cast<const BYTE*>(classText), lstrlenA(classText) + 1));
}

HRESULT RemoveExtensionSource(LPCWSTR extension, REFCLSID classId) {
    char keyPath[kRegistryTextLength];
    if (!BuildExtensionKeyPath(extension, keyPath)) return S_OK;
    char named[kRegistryTextLength] = "";
    {
        UniqueRegKey key;
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, keyPath, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) return S_OK;
        DWORD type = 0;
        DWORD size = sizeof named - 1;
        if (RegQueryValueExA(key.get(), kSourceFilterValue, nullptr, &type, reinterpret_cast<BYTE*>(named), &size) !=
                ERROR_SUCCESS ||
            type != REG_SZ) {
            return S_OK;
        }
    }
    // Written by hand or by another tool, the text may be in lower case.
    char classText[kRegistryTextLength];
    ClassIdText(classId, classText);
    if (lstrcmpiA(named, classText) == 0) DeleteKeyTree(HKEY_CLASSES_ROOT, keyPath);
    return S_OK;
}

HRESULT WriteClassKey(REFCLSID classId, LPCWSTR name, LPCWSTR modulePath, LPCWSTR threadingModel,
                      LPCWSTR serverKeyName) {
    char ansiName[kRegistryTextLength];
    char ansiPath[kRegistryTextLength];
    char ansiThreadingModel[kRegistryTextLength];
    char ansiServerKeyName[kRegistryTextLength];
    if (!ToAnsi(name, ansiName) || !ToAnsi(modulePath, ansiPath) || !ToAnsi(threadingModel, ansiThreadingModel) ||
        !ToAnsi(serverKeyName, ansiServerKeyName)) {
        return HresultFromWin32Error(GetLastError());
    }

    char classKeyPath[kRegistryTextLength];
    BuildClassKeyPath(classId, classKeyPath);

    UniqueRegKey classKey;
    HRESULT hr = HresultFromWin32Result(RegCreateKeyA(HKEY_CLASSES_ROOT, classKeyPath, classKey.put()));
    if (FAILED(hr)) return hr;
    hr = HresultFromWin32Result(RegSetValueA(classKey.get(), nullptr, REG_SZ, ansiName, lstrlenA(ansiName) + 1));
    if (FAILED(hr)) return hr;

    UniqueRegKey serverKey;
    hr = HresultFromWin32Result(RegCreateKeyA(classKey.get(), ansiServerKeyName, serverKey.put()));
    if (FAILED(hr)) return hr;
    hr = HresultFromWin32Result(RegSetValueA(serverKey.get(), nullptr, REG_SZ, ansiPath, lstrlenA(ansiPath) + 1));
    if (FAILED(hr)) return hr;
    return HresultFromWin32Result(RegSetValueExA(serverKey.get(), "ThreadingModel", 0, REG_SZ,
                                                 reinterpret_cast<const BYTE*>(ansiThreadingModel),
                                                 lstrlenA(ansiThreadingModel) + 1));
}

HRESULT RemoveClassKey(REFCLSID classId) {
    char classKeyPath[kRegistryTextLength];
    BuildClassKeyPath(classId, classKeyPath);
    DeleteKeyTree(HKEY_CLASSES_ROOT, classKeyPath);
    return S_OK;
}

HRESULT DeleteKeyTree(HKEY parent, LPCSTR subKey) {
    // A null or empty name would open parent itself and empty it.
    if (subKey == nullptr || *subKey == '\0') return E_FAIL;

    UniqueRegKey key;
    if (RegOpenKeyExA(parent, subKey, 0, MAXIMUM_ALLOWED, key.put()) != ERROR_SUCCESS) return S_OK;

    // Children are taken from the front while they go away. One that is still in its place
    // after the attempt (no rights, or a name the ANSI code page cannot spell, so the name
    // read back opens nothing) is stepped over instead of being tried for ever; with the
    // attempts bounded by the number of children the walk ends whatever the registry does.
    DWORD childCount = 0;
    RegQueryInfoKeyA(key.get(), nullptr, nullptr, nullptr, &childCount, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr);
    DWORD keptChildren = 0;
    for (DWORD attempt = 0; attempt < childCount; ++attempt) {
        char child[kRegistryTextLength];
        DWORD childLength = kRegistryTextLength;
        if (RegEnumKeyExA(key.get(), keptChildren, child, &childLength, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        DeleteKeyTree(key.get(), child);

        char next[kRegistryTextLength];
        DWORD nextLength = kRegistryTextLength;
        if (RegEnumKeyExA(key.get(), keptChildren, next, &nextLength, nullptr, nullptr, nullptr, nullptr) ==
                ERROR_SUCCESS &&
            lstrcmpA(next, child) == 0) {
            ++keptChildren;
        }
    }
    key.reset();
    RegDeleteKeyA(parent, subKey);
    return S_OK;
}

}  // namespace dvclip
