#include "dvseq/inspect/frame_read_failure.h"

#include "dvseq/console/error_text.h"

#include "base/text_encoding.h"
#include "engine/clip_admission.h"
#include "engine/clip_reader.h"

#include <vector>

namespace dvclip {

namespace {

std::string Bytes(std::uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

// "the chunk at byte 5012 ('01wb', 7680 bytes)"
std::string ChunkText(const ChunkHeaderAt& chunk) {
    return "the chunk at byte " + std::to_string(chunk.position) + " (" + Utf8FromWide(FourCcText(chunk.id)) + ", " +
           Bytes(chunk.size) + ")";
}

}  // namespace

std::string ReadFailureText(const ClipReader& reader, HRESULT hr) {
    const ClipReadSite& site = reader.FailureSite();
    const DWORD frame = site.frame;
    switch (reader.LastFailure()) {
    case ClipReadFailure::None:
        break;
    case ClipReadFailure::FileError:
        return "reading the file failed: " + ErrorText(hr);
    case ClipReadFailure::NotDvFile:
        return "its headers are no longer those of a DV file the filter takes";
    case ClipReadFailure::NoFrameThere:
        return "the file holds no frame " + std::to_string(frame) + ": its frame chunks end before it";
    case ClipReadFailure::ChunkPastFileEnd: {
        const ChunkOverrun& overrun = site.overrun;
        return ChunkText(overrun.chunk) + " runs past the end of the file (" + Bytes(site.fileSize) + "), so no frame " +
               std::to_string(frame) + " comes after it: " +
               (overrun.afterOther ? "the file is cut short there, or " + ChunkText(overrun.other) +
                                         ", which the walk stepped over to get there, has a damaged size"
                                   : std::string("the file is cut short in that chunk, or its size is damaged"));
    }
    case ClipReadFailure::FileEndsInFrame:
        return "the file ends inside the frame: its data starts at byte " + std::to_string(site.dataPosition) +
               ", and the file ends at byte " + std::to_string(site.fileSize);
    case ClipReadFailure::OutOfMemory:
        return "there is not enough memory to read it";
    }
    return ErrorText(hr);
}

std::string FrameReadFailure(const std::wstring& path, DWORD frame, HRESULT streamError) {
    ClipReader reader;
    ClipFormat format;
    HRESULT hr = reader.Open(path.c_str(), frame, &format);
    if (SUCCEEDED(hr)) {
        std::vector<BYTE> buffer(format.frameSize);
        hr = reader.ReadFrame(buffer.data());
    }
    if (FAILED(hr)) return ReadFailureText(reader, hr);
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
