// Paths as the wide file functions take them (CreateFileW, MoveFileExW, DeleteFileW,
// GetFileAttributesW, LoadLibraryExW): the one rule for paths past the platform's length limit.
#pragma once

#include <string>

namespace dvclip {

// The whole path of path as the file functions would read it: a relative or drive-relative path
// taken from the current directory, forward slashes made backslashes, "." and ".." resolved.
// False (*full untouched) when it has none, as for an empty path.
bool FullPathOf(const std::wstring& path, std::wstring* full);

// The form of path to hand a wide file function. A path of MAX_PATH characters or more is made
// whole first (FullPathOf), since the extended-length form takes the path as it is, and then gets
// the prefix that lifts the limit: "\\?\C:\..." for a drive, "\\?\UNC\server\share\..." for a
// share. Shorter paths, and those in the "\\?\" or device ("\\.\") forms already, stay as they
// are, so that a short name the platform reads its own way (a device such as "COM1") keeps its
// meaning. A path that cannot be made whole stays as it is, for the function to refuse.
std::wstring FileApiPath(const std::wstring& path);

}  // namespace dvclip
