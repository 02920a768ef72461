// A clip file as the readers of avi/ see it, and the one way the engine opens a clip file.
#pragma once

#include "avi/avi_byte_source.h"
#include "base/platform.h"
#include "base/unique_resource.h"

namespace dvclip {

// Opens path for reading, shared with readers only (nobody writes a clip while it is read).
// A path of MAX_PATH characters or more is opened through its extended-length form, so that the
// platform's path limit does not apply. flags are CreateFileW's flags and attributes.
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
