// Paths as a user writes them, made into the absolute Windows paths the filter opens.
//
// Under Wine a Unix path ("/home/me/a.avi") names the file Wine maps it to ("Z:\home\me\a.avi");
// on Windows such a path keeps its Windows meaning (the root of the current drive). A relative
// path is taken against a base folder, or the current directory when there is none.
#pragma once

#include <string>

namespace dvclip {

bool IsUnixAbsolutePath(const std::string& path);
bool IsRelativeWindowsPath(const std::string& path);

// The absolute Windows path of written (ANSI code page), or false with the reason.
bool ResolvePath(const std::string& written, const std::string& baseDir, std::string* resolved,
                 std::string* error);

// A path in the ANSI code page as the wide text the engine's reader opens.
std::wstring WidePath(const std::string& ansiPath);

// The folder part of a Windows path ("C:\a\b.txt" -> "C:\a"); empty when there is none.
std::string FolderOf(const std::string& path);

}  // namespace dvclip
