/*
 * Opens disk files for reading and serves reads at given positions; a failed open leaves its
 * reason in the last error, a failed read in failure_.
 */
#include "engine/clip_file_source.h"

#include "base/file_api_path.h"
#include "base/win32_result.h"

#include <new>

namespace dvclip {

namespace {

UniqueFile OpenFile(const wchar_t* path, DWORD flags) noexcept {
    try {
        return UniqueFile(CreateFileW(FileApiPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      flags, nullptr));
    } catch (const std::bad_alloc&) {
        // The empty file returned carries no reason, so the last error has to tell it.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return UniqueFile();
    }
}

}  // namespace

UniqueFile OpenClipFile(const wchar_t* path, DWORD flags) noexcept {
    UniqueFile file = OpenFile(path, flags);
    if (file && GetFileType(file.get()) != FILE_TYPE_DISK) {
        file.reset();
        // Set after the close, which may itself change the last error.
        SetLastError(ERROR_BAD_FILE_TYPE);
    }
    return file;
}

bool ClipFileSource::ReadAt(std::uint64_t position, void* buffer, std::uint32_t size, std::uint32_t* read) {
    OVERLAPPED at = {};
    // Position 0x100000010 becomes Offset 0x10 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD done = 0;
    ++*reads_;
    *read = 0;
    if (!ReadFile(file_, buffer, size, &done, &at)) {
        // A read starting at or past the end succeeds with *read 0.
        if (GetLastError() == ERROR_HANDLE_EOF) return true;
        failure_ = HresultFromLastError();
        return false;
    }
    *read = done;
    return true;
}

}  // namespace dvclip
