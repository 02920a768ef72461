// A clip file as the readers of avi/ see it, and the one way the engine opens a clip file.
#pragma once

#include "avi/avi_byte_source.h"
#include "base/platform.h"
#include "base/unique_resource.h"

namespace dvclip {

// Opens path for reading, shared with readers only (nobody writes a clip while it is read): the
// one way the engine opens the files it reads, clips and cut lists. The path is opened in the
// form FileApiPath gives it, so that the platform's path limit does not apply. flags are
// CreateFileW's flags and attributes.
// Only a file on a disk is taken: a name that opens a device (a serial port such as "COM1" or
// "AUX", a console, a pipe) fails with ERROR_BAD_FILE_TYPE before anything is read from it, since
// a read of a device waits for whatever the device sends, which may be never.
UniqueFile OpenClipFile(const wchar_t* path, DWORD flags) noexcept;

// Reads at a given position, each one ReadFile that leaves the file pointer alone as far as
// its owner is concerned; counts the reads in *reads.
class ClipFileSource final : public AviByteSource {
public:
    ClipFileSource(HANDLE file, DWORD* reads) noexcept : file_(file), reads_(reads) {}

    bool ReadAt(std::uint64_t position, void* buffer, std::uint32_t size, std::uint32_t* read) override;

    // The failure of the last read that failed (E_FAIL before any).
    HRESULT Failure() const noexcept { return failure_; }

private:
    HANDLE file_;
    DWORD* reads_;
    HRESULT failure_ = E_FAIL;
};

}  // namespace dvclip
