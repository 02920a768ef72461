/*
 * Keeps a small pool of open readers, so that a path seen before only has its reader moved to the
 * frame, while a new path is opened at that frame. A reader enters the pool only once its open has
 * succeeded.
 */
#include "dvseq/clips/clip_frame_reader.h"

#include "engine/clip_engine.h"

namespace dvclip {

HRESULT ClipFrameReader::Read(const std::wstring& path, DWORD frame, std::vector<BYTE>* bytes) {
    ClipReader* reader = nullptr;
    for (OpenClip& clip : open_) {
        if (clip.path == path) reader = clip.reader.get();
    }
    HRESULT hr = S_OK;
    if (reader != nullptr) {
        hr = reader->MoveToFrame(frame);
    } else {
        OpenClip clip{path, std::unique_ptr<ClipReader>(new ClipReader)};
        ClipFormat format;
        hr = clip.reader->Open(path.c_str(), frame, &format);
        if (FAILED(hr)) return hr;
        // The raw pointer stays good through the moves below, since they hand on the unique_ptr
        // and not the reader itself.
        reader = clip.reader.get();
        if (open_.size() < kFilesKept) {
            open_.push_back(std::move(clip));
        } else {
            // The file opened longest ago gives way, however recently it was read: the ninth file
            // takes slot 0, the tenth slot 1.
            open_[oldest_] = std::move(clip);
            oldest_ = (oldest_ + 1) % kFilesKept;
        }
    }
    if (FAILED(hr)) return hr;
    bytes->resize(reader->FrameSize());
    return reader->ReadFrame(bytes->data(), static_cast<DWORD>(bytes->size()));
}

}  // namespace dvclip
