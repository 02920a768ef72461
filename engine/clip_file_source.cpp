#include "engine/clip_file_source.h"

#include "base/win32_result.h"

#include <cwchar>
#include <new>

namespace dvclip {

namespace {

constexpr wchar_t kExtendedPrefix[] = L"\\\\?\\";

// The extended-length form of a long path, allocated with new[]: the full path (the form takes
// no relative parts, '.', '..' or forward slashes) behind "\\?\" ("\\?\UNC" for a share).
// Null when the full path cannot be had.
wchar_t* ExtendedLengthPath(const wchar_t* path) noexcept {
    const DWORD needed = GetFullPathNameW(path, 0, nullptr, nullptr);
    if (needed == 0) return nullptr;
    constexpr size_t kRoom = 8;  // for the longer prefix
    wchar_t* buffer = new (std::nothrow) wchar_t[kRoom + needed];
    if (!buffer) return nullptr;
    wchar_t* full = buffer + kRoom;
    const DWORD length = GetFullPathNameW(path, needed, full, nullptr);
    if (length == 0 || length >= needed) {
        delete[] buffer;
        return nullptr;
    }
    // \\server\share\... becomes \\?\UNC\server\share\..., C:\... becomes \\?\C:\...
    const bool share = full[0] == L'\\' && full[1] == L'\\';
    const wchar_t* prefix = share ? L"\\\\?\\UNC" : kExtendedPrefix;
    const wchar_t* rest = share ? full + 1 : full;
    const size_t prefixLength = std::wcslen(prefix);
    std::wmemmove(buffer + prefixLength, rest, std::wcslen(rest) + 1);
    std::wmemcpy(buffer, prefix, prefixLength);
    return buffer;
}

UniqueFile OpenFile(const wchar_t* path, DWORD flags) noexcept {
    const bool alreadyExtended = std::wcsncmp(path, kExtendedPrefix, 4) == 0;
    if (alreadyExtended || std::wcslen(path) < MAX_PATH) {
        return UniqueFile(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, flags, nullptr));
    }
    wchar_t* extended = ExtendedLengthPath(path);
    if (!extended) return UniqueFile();
    UniqueFile file(CreateFileW(extended, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, flags, nullptr));
    const DWORD error = GetLastError();
    delete[] extended;
    SetLastError(error);
    return file;
}

}  // namespace

UniqueFile OpenClipFile(const wchar_t* path, DWORD flags) noexcept {
    UniqueFile file = OpenFile(path, flags);
    if (file && GetFileType(file.get()) != FILE_TYPE_DISK) {
        file.reset();
        SetLastError(ERROR_BAD_FILE_TYPE);
    }
    return file;
}

bool ClipFileSource::ReadAt(std::uint64_t position, void* buffer, std::uint32_t size, std::uint32_t* read) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD done = 0;
    ++*reads_;
    *read = 0;
    if (!ReadFile(file_, buffer, size, &done, &at)) {
        if (GetLastError() == ERROR_HANDLE_EOF) return true;
        failure_ = HresultFromLastError();
        return false;
    }
    *read = done;
    return true;
}

}  // namespace dvclip
