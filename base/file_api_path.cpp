/*
 * Resolves paths through GetFullPathNameW and adds the extended-length prefix to long ones.
 * FileApiPath falls back to its input when FullPathOf fails.
 */
#include "base/file_api_path.h"

#include "base/platform.h"

namespace dvclip {

namespace {

bool StartsWith(const std::wstring& text, const std::wstring& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// "\\?\" and "\\.\": forms the functions take as they are.
bool IsInAPrefixedForm(const std::wstring& path) {
    return StartsWith(path, L"\\\\?\\") || StartsWith(path, L"\\\\.\\");
}

}  // namespace

bool FullPathOf(const std::wstring& path, std::wstring* full) {
    if (path.empty()) return false;
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return false;
    std::wstring whole(needed, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), needed, &whole[0], nullptr);
    // The first call's count includes the terminator, a successful second call's does not. A
    // length of needed or more means the path outgrew the buffer between the calls, as after a
    // change of current directory.
    if (length == 0 || length >= needed) return false;
    whole.resize(length);
    *full = std::move(whole);
    return true;
}

std::wstring FileApiPath(const std::wstring& path) {
    if (path.size() < MAX_PATH || IsInAPrefixedForm(path)) return path;
    std::wstring full;
    if (!FullPathOf(path, &full)) return path;
    if (IsInAPrefixedForm(full)) return full;
    // substr(2) drops the share's two leading backslashes, which the UNC prefix replaces.
    if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
    return full;
}

}  // namespace dvclip
