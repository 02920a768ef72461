// Single frames of the clips of a run, read through one open reader per file: the joins of a
// long list of short ranges of one capture read two frames for each range, and opening the file
// anew for each (its headers parsed, the frame found through its index) cost more than the
// frames themselves. The readers are the engine's clip reader, so the frames are the very ones a
// run writes.
#pragma once

#include "base/platform.h"
#include "engine/clip_reader.h"

#include <memory>
#include <string>
#include <vector>

namespace dvclip {

class ClipFrameReader {
public:
    ClipFrameReader() = default;
    ClipFrameReader(const ClipFrameReader&) = delete;
    ClipFrameReader& operator=(const ClipFrameReader&) = delete;

    // Frame `frame` of the clip file at path into *bytes, as many bytes as the file's frames.
    // The reader's failure when the file cannot be opened or the frame not read: E_FAIL for a
    // frame the file does not hold whole (it ends first), HRESULT_FROM_WIN32 of a file error.
    HRESULT Read(const std::wstring& path, DWORD frame, std::vector<BYTE>* bytes);

private:
    struct OpenClip {
        std::wstring path;
        std::unique_ptr<ClipReader> reader;
    };
    // A handful of files stay open at a time, as many as a list alternates between.
    static constexpr size_t kFilesKept = 8;

    std::vector<OpenClip> open_;
    size_t oldest_ = 0;
};

}  // namespace dvclip
