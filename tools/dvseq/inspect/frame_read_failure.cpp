/*
 * Turns a bare stream failure into a sentence about one frame of one clip. A count of delivered
 * frames is mapped to the clip and file frame that come next, and that frame is read again with a
 * fresh reader, whose recorded failure site supplies the byte positions and sizes. If the second
 * read succeeds, the message says so, and the stream's own error is the only cause left to give.
 */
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

// Works from the state the reader kept from its failed call, so it must be called before that
// reader is used again. hr enters the text for a file error, and for a failure that no case below
// puts into words.
std::string ReadFailureText(const ClipReader& reader, HRESULT hr) {
    const ClipReadSite& site = reader.FailureSite();
    const DWORD frame = site.frame;
    switch (reader.LastFailure()) {
    case ClipReadFailure::None: break;
    case ClipReadFailure::FileError: return "reading the file failed: " + ErrorText(hr);
    case ClipReadFailure::NotDvFile: return "its headers are no longer those of a DV file the filter takes";
    case ClipReadFailure::NoFrameThere:
        return "the file holds no frame " + std::to_string(frame) + ": its frame chunks end before it";
    // A chunk said to hold 7680 bytes at byte 5012 cannot fit in a file of 9000 bytes. If the walk
    // stepped over another chunk to get there, that chunk's size may be the wrong one and may have
    // led to a false position, so both explanations are offered.
    case ClipReadFailure::ChunkPastFileEnd: {
        const ChunkOverrun& overrun = site.overrun;
        return ChunkText(overrun.chunk) + " runs past the end of the file (" + Bytes(site.fileSize) +
               "), so no frame " + std::to_string(frame) + " comes after it: " +
               (overrun.afterOther ? "the file is cut short there, or " + ChunkText(overrun.other) +
                                         ", which the walk stepped over to get there, has a damaged size"
                                   : std::string("the file is cut short in that chunk, or its size is damaged"));
    }
    case ClipReadFailure::FileEndsInFrame:
        return "the file ends inside the frame: its data starts at byte " + std::to_string(site.dataPosition) +
               ", and the file ends at byte " + std::to_string(site.fileSize);
    case ClipReadFailure::OutOfMemory: return "there is not enough memory to read it";
    }
    return ErrorText(hr);
}

namespace {

// Reads the frame again with the reader the filter plays with: false, and why in the file's own
// terms, when it cannot be read.
bool FrameReads(const std::wstring& path, DWORD frame, std::string* why) {
    // A reader of its own leaves the one that plays the stream undisturbed. Its failure details go
    // when it does, so the text is made before returning.
    ClipReader reader;
    ClipFormat format;
    HRESULT hr = reader.Open(path.c_str(), frame, &format);
    if (SUCCEEDED(hr)) {
        // The frame size is known only once Open has succeeded, so the buffer cannot be made
        // earlier.
        std::vector<BYTE> buffer(format.frameSize);
        hr = reader.ReadFrame(buffer.data());
    }
    if (SUCCEEDED(hr)) return true;
    *why = ReadFailureText(reader, hr);
    return false;
}

// The clip (its index) that holds the frame after framesGiven frames of the clips in playing
// order, and that frame's number in its file; false when no clip holds it.
bool ClipHolding(const std::vector<ClipRequest>& clips, ULONGLONG framesGiven, size_t* clip, DWORD* frame) {
    // framesGiven counts delivered frames, so it is also the zero-based place of the next one.
    // With clips of 100 and 50 frames, the second starting at file frame 20, a count of 120 skips
    // the first clip, leaves 20 within the second and gives index 1, frame 40. A count of 150 lies
    // past both and gives false.
    ULONGLONG clipStart = 0;
    // clipStart must grow by this clip's count before i moves on, which the order around the comma
    // ensures. A clip of no frames can never match.
    for (size_t i = 0; i < clips.size(); clipStart += clips[i].frameCount, ++i) {
        if (framesGiven < clipStart + clips[i].frameCount) {
            *clip = i;
            *frame = clips[i].firstFrame + static_cast<DWORD>(framesGiven - clipStart);
            return true;
        }
    }
    return false;
}

}  // namespace

std::string FrameReadFailure(const std::wstring& path, DWORD frame, HRESULT streamError) {
    std::string why;
    // The fresh reader's reason wins over streamError, which is used only when the frame now
    // reads.
    if (!FrameReads(path, frame, &why)) return why;
    return "the stream stopped with " + ErrorText(streamError) + ", though the frame reads now";
}

std::string StreamFailureAt(const std::vector<ClipRequest>& clips, ULONGLONG framesWritten, HRESULT streamError) {
    size_t clip = 0;
    DWORD frame = 0;
    if (!ClipHolding(clips, framesWritten, &clip, &frame))
        return "the stream stopped with an error: " + ErrorText(streamError);
    // Clips are counted from 1 for people, while the frame keeps its number in the file.
    return "frame " + std::to_string(frame) + " of clip " + std::to_string(clip + 1) + " (" +
           Utf8FromWide(clips[clip].path) +
           ") cannot be read: " + FrameReadFailure(clips[clip].path, frame, streamError);
}

std::string ShortStreamAt(const std::vector<ClipRequest>& clips, ULONGLONG framesGiven) {
    size_t clip = 0;
    DWORD frame = 0;
    if (!ClipHolding(clips, framesGiven, &clip, &frame)) return std::string();
    const std::string path = Utf8FromWide(clips[clip].path);
    std::string why;
    if (FrameReads(clips[clip].path, frame, &why))
        return ", at frame " + std::to_string(frame) + " of clip " + std::to_string(clip + 1) + " (" + path +
               "), which reads whole now";
    return ", in clip " + std::to_string(clip + 1) + " (" + path + "), whose frame " + std::to_string(frame) +
           " cannot be read: " + why;
}

}  // namespace dvclip
