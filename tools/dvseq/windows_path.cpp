/*
 * Converts paths between the ANSI code page and wide text, and makes a user's path absolute.
 * ResolvePath widens its input, lets the engine's ResolveUserPath apply the path rules, and
 * converts the result back, refusing it if characters were replaced on the way.
 */
#include "windows_path.h"

#include "base/platform.h"
#include "engine/cut_list.h"

#include <vector>

namespace dvclip {

namespace {

std::string Narrow(const std::wstring& text, bool* lossy) {
    BOOL usedDefault = FALSE;
    // This first call only measures, and the length includes the terminator: "a.dv" gives 5. Zero
    // or less means the conversion failed, which is reported as lossy with an empty string.
    const int length = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, &usedDefault);
    if (length <= 0) {
        *lossy = true;
        return std::string();
    }
    std::vector<char> ansi(static_cast<size_t>(length));
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, ansi.data(), length, nullptr, &usedDefault);
    *lossy = usedDefault != FALSE;
    return ansi.data();
}

}  // namespace

bool AnsiFromWide(const std::wstring& text, std::string* ansi) {
    bool lossy = false;
    std::string converted = Narrow(text, &lossy);
    if (lossy) return false;
    *ansi = std::move(converted);
    return true;
}

std::string NarrowForMessage(const std::wstring& text) {
    bool lossy = false;
    return Narrow(text, &lossy);
}

bool ResolvePath(const std::string& written, const std::string& baseDir, std::string* resolved,
                 std::string* error) {
    if (written.empty()) {
        *error = "the path is empty";
        return false;
    }
    std::wstring full;
    if (!ResolveUserPath(WidePath(written), WidePath(baseDir), &full)) {
        *error = "'" + written + "' is not a valid path";
        return false;
    }
    // Can fail even though written was ANSI text, since the absolute path may take in folder names
    // that the code page lacks.
    if (!AnsiFromWide(full, resolved)) {
        *error = "'" + written + "' cannot be written in the ANSI code page";
        return false;
    }
    return true;
}

std::wstring WidePath(const std::string& ansiPath) {
    const int length = MultiByteToWideChar(CP_ACP, 0, ansiPath.c_str(), -1, nullptr, 0);
    // A length of 1 is just the terminator and 0 is a failure; both give an empty path.
    if (length <= 1) return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansiPath.c_str(), -1, &wide[0], length);
    // Drops the terminator that the call wrote: for "a.dv", 5 characters become 4. Left in, it
    // would count as part of the path and spoil comparisons and appending.
    wide.resize(static_cast<size_t>(length) - 1);
    return wide;
}

}  // namespace dvclip
