#include "dvseq/clips/windows_path.h"

#include "base/platform.h"
#include "base/text_encoding.h"
#include "engine/cut_list.h"

namespace dvclip {

namespace {

bool IsAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

}  // namespace

bool ResolvePath(const std::wstring& written, const std::wstring& baseDir, std::wstring* resolved,
                 std::string* error) {
    if (written.empty()) {
        *error = "the path is empty";
        return false;
    }
    if (!ResolveUserPath(written, baseDir, resolved)) {
        *error = "'" + Utf8FromWide(written) + "' is not a valid path";
        return false;
    }
    return true;
}

std::wstring FileApiPath(const std::wstring& path) {
    if (path.size() < MAX_PATH) return path;
    if (path.compare(0, 4, L"\\\\?\\") == 0 || path.compare(0, 4, L"\\\\.\\") == 0) return path;
    // The prefix turns off the functions' own clean-up of the path, so it is made with
    // backslashes only (a resolved path has no "." or ".." left).
    std::wstring clean = path;
    for (wchar_t& c : clean)
        if (c == L'/') c = L'\\';
    if (clean.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + clean.substr(2);
    if (clean.size() >= 3 && IsAsciiLetter(clean[0]) && clean[1] == L':' && clean[2] == L'\\')
        return L"\\\\?\\" + clean;
    return path;
}

}  // namespace dvclip
