#include "windows_path.h"

#include "base/platform.h"

#include <cctype>
#include <vector>

namespace dvclip {

namespace {

// Wine's own conversion from a Unix path to the drive path it maps to; absent on Windows.
using UnixToDosName = WCHAR*(CDECL*)(const char*);

UnixToDosName WineUnixToDos() {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel == nullptr) return nullptr;
    return reinterpret_cast<UnixToDosName>(reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_dos_file_name")));
}

bool UnixToWindows(const std::string& unixPath, std::string* windowsPath, std::string* error) {
    UnixToDosName convert = WineUnixToDos();
    if (convert == nullptr) {
        *windowsPath = unixPath;
        return true;
    }
    WCHAR* wide = convert(unixPath.c_str());
    if (wide == nullptr) {
        *error = "'" + unixPath + "' has no Windows name";
        return false;
    }
    BOOL lossy = FALSE;
    int length = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, &lossy);
    std::vector<char> ansi(length > 0 ? length : 1);
    if (length > 0) WideCharToMultiByte(CP_ACP, 0, wide, -1, ansi.data(), length, nullptr, &lossy);
    HeapFree(GetProcessHeap(), 0, wide);
    if (length <= 0 || lossy) {
        *error = "'" + unixPath + "' cannot be written in the ANSI code page";
        return false;
    }
    *windowsPath = ansi.data();
    return true;
}

}  // namespace

bool IsUnixAbsolutePath(const std::string& path) {
    return path.size() >= 1 && path[0] == '/' && (path.size() == 1 || path[1] != '/');
}

bool IsRelativeWindowsPath(const std::string& path) {
    if (path.empty()) return true;
    if (path[0] == '\\' || path[0] == '/') return false;
    return !(path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':');
}

bool ResolvePath(const std::string& written, const std::string& baseDir, std::string* resolved,
                 std::string* error) {
    if (written.empty()) {
        *error = "the path is empty";
        return false;
    }
    std::string path = written;
    if (IsUnixAbsolutePath(written)) {
        if (!UnixToWindows(written, &path, error)) return false;
    } else if (IsRelativeWindowsPath(written) && !baseDir.empty()) {
        const char last = baseDir.back();
        path = baseDir + (last == '\\' || last == '/' ? "" : "\\") + written;
    }
    DWORD length = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
    if (length == 0) {
        *error = "'" + written + "' is not a valid path";
        return false;
    }
    std::vector<char> full(length);
    length = GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0 || length >= full.size()) {
        *error = "'" + written + "' is not a valid path";
        return false;
    }
    *resolved = std::string(full.data(), length);
    return true;
}

std::wstring WidePath(const std::string& ansiPath) {
    const int length = MultiByteToWideChar(CP_ACP, 0, ansiPath.c_str(), -1, nullptr, 0);
    if (length <= 1) return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansiPath.c_str(), -1, &wide[0], length);
    wide.resize(static_cast<size_t>(length) - 1);
    return wide;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of("\\/");
    if (slash == std::string::npos) {
        // "C:name" lies in the current folder of drive C.
        return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : std::string();
    }
    // Keep the root's separator: the folder of "C:\a.avi" is "C:\".
    if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
    return path.substr(0, slash);
}

}  // namespace dvclip
