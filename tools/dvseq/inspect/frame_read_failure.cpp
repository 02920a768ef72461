#include "dvseq/inspect/frame_read_failure.h"

#include "dvseq/console/error_text.h"

#include "base/text_encoding.h"
#include "engine/clip_engine.h"
#include "engine/clip_reader.h"

#include <vector>

namespace dvclip {

namespace {

std::string ReasonOf(const ClipReader& reader, HRESULT hr, DWORD frame) {
    switch (reader.LastFailure()) {
    case ClipReadFailure::None:
        break;
    case ClipReadFailure::FileError:
        return "reading the file failed: " + ErrorText(hr);
    case ClipReadFailure::NotDvFile:
        return "its headers are no longer those of a DV file the filter takes";
    case ClipReadFailure::NoFrameThere:
        return "the file holds no frame " + std::to_string(frame) + ": its frame chunks end before it";
    case ClipReadFailure::FileEndsInFrame:
        return "the file ends inside the frame";
    case ClipReadFailure::OutOfMemory:
        return "there is not enough memory to read it";
    }
    return ErrorText(hr);
}

}  // namespace

std::string FrameReadFailure(const std::wstring& path, DWORD frame, HRESULT streamError) {
    ClipReader reader;
    ClipFormat format;
    HRESULT hr = reader.Open(path.c_str(), frame, &format);
    if (SUCCEEDED(hr)) {
        std::vector<BYTE> buffer(format.frameSize);
        hr = reader.ReadFrame(buffer.data());
    }
    if (FAILED(hr)) return ReasonOf(reader, hr, frame);
    return "the stream stopped with " + ErrorText(streamError) + ", though the frame reads now";
}

std::string StreamFailureAt(const std::vector<ClipRequest>& clips, ULONGLONG framesWritten, HRESULT streamError) {
    ULONGLONG clipStart = 0;
    for (size_t i = 0; i < clips.size(); ++i) {
        if (framesWritten < clipStart + clips[i].frameCount) {
            const DWORD frame = clips[i].firstFrame + static_cast<DWORD>(framesWritten - clipStart);
            return "frame " + std::to_string(frame) + " of clip " + std::to_string(i + 1) + " (" +
                   Utf8FromWide(clips[i].path) + ") cannot be read: " + FrameReadFailure(clips[i].path, frame, streamError);
        }
        clipStart += clips[i].frameCount;
    }
    return "the stream stopped with an error: " + ErrorText(streamError);
}

}  // namespace dvclip
