// Reading class keys under HKEY_CLASSES_ROOT back, for the server's registration tests. The
// platform's own functions do the reading, so that a test does not rely on the code it checks.
#pragma once

#include "base/platform.h"
#include "base/unique_resource.h"

#include <optional>
#include <string>

namespace dvclip {

namespace servertest {

inline bool KeyExists(const std::wstring& path) {
    UniqueRegKey key;
    return RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

// A REG_SZ value as its ANSI bytes (valueName null: the default value); nothing when the value
// is missing or of another type.
inline std::optional<std::string> ReadString(const std::wstring& path, const char* valueName) {
    char ansiPath[520];
    if (WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, ansiPath, sizeof(ansiPath), nullptr, nullptr) == 0) {
        return std::nullopt;
    }
    char data[1024];
    DWORD size = sizeof(data);
    DWORD type = 0;
    if (RegGetValueA(HKEY_CLASSES_ROOT, ansiPath, valueName, RRF_RT_ANY, &type, data, &size) != ERROR_SUCCESS ||
        type != REG_SZ) {
        return std::nullopt;
    }
    return std::string(data);
}

inline bool CreateKey(const std::wstring& path) {
    UniqueRegKey key;
    return RegCreateKeyW(HKEY_CLASSES_ROOT, path.c_str(), key.put()) == ERROR_SUCCESS;
}

}  // namespace servertest

}  // namespace dvclip
