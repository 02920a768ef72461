// Reads the DV frames of one clip with plain file I/O, straight into the caller's buffer: a
// type-1 or type-2 DV AVI file by the chunk walk of AviFrameLocator, a raw DV file by
// arithmetic. The file's kind and layout come from the reader of avi/ (dv_file_reader.h).
#pragma once

#include "avi/avi_frame_locator.h"
#include "base/unique_resource.h"
#include "engine/clip_file_source.h"

#include <memory>

namespace dvclip {

struct DvFileFacts;
class ClipSoundSource;

// The duration of one frame of a stream of rate / scale frames per second, in 100-nanosecond
// units (truncated), as the sample times count it.
constexpr LONGLONG FrameDurationOf(DWORD scale, DWORD rate) noexcept {
    constexpr LONGLONG kHundredNanosecondsPerSecond = 10000000;
    return static_cast<LONGLONG>(scale) * kHundredNanosecondsPerSecond / static_cast<LONGLONG>(rate);
}

// Why the reader's last Open, MoveToFrame or ReadFrame failed, in the file's own terms.
enum class ClipReadFailure {
    None,
    FileError,         // a call on the file failed (the HRESULT answered names it)
    NotDvFile,         // the headers are not those of a DV file of a kind the reader takes
    NoFrameThere,      // the file holds no frame chunk for the frame: its frames end before it
    ChunkPastFileEnd,  // a chunk before the frame claims more bytes than the file holds from it
    FileEndsInFrame,   // the file ends inside the frame's data
    OutOfMemory,
};

// Where in the file the reader's last failure of a frame was found, for messages in the file's
// own terms.
struct ClipReadSite {
    DWORD frame = 0;                 // the frame that could not be had
    std::uint64_t dataPosition = 0;  // FileEndsInFrame: of the frame's data
    ChunkOverrun overrun;            // ChunkPastFileEnd: the chunk, and the one stepped over before it
    std::uint64_t fileSize = 0;
};

// What a clip's headers tell the stream.
struct ClipFormat {
    DWORD frameSize = 0;         // bytes per frame
    LONGLONG frameDuration = 0;  // 100-nanosecond units
    DVINFO dvInfo = {};
};

// The system calls the reader has made on its file since it was opened: reads (ReadFile, also
// those at a given position) and seeks (SetFilePointerEx).
struct FileAccessCounts {
    DWORD reads = 0;
    DWORD seeks = 0;
};

// In an AVI file the frames are the chunks of "movi" that the file's FrameChunkRule takes (type-1:
// every chunk of the frame size; type-2: the DV stream's chunks of that size), in the order of
// the chunk walk of AviFrameLocator: every other chunk (JUNK, sound, index chunks, oversized
// chunks) is stepped over, 'rec ' lists are entered, and an OpenDML continuation RIFF is entered
// wherever it is met. The first frame is found with the file's index where it agrees with the
// file, by the walk otherwise; from there every frame is read with one ReadFile of its chunk
// header and one of its data, and no seek between frames that follow each other - or, into a
// buffer with room for a chunk header behind the frame, with one ReadFile of its data and the
// next chunk's header together. In a raw DV file frame n lies at n x frame size: one seek, then
// one ReadFile per frame. File positions are 64-bit.
// An empty chunk of the DV stream is a frame the writer dropped, which the stream header counts:
// it is read as the frame chunk before it again (one seek there, one read, one seek back), so
// that every frame the stream counts comes, and the stream's time stays that of its frames.
// A type-2 file whose frames carry no sound plays with its sound stream's: each frame read gets
// its share of the stream's samples written into it (ClipSoundSource), so every reader of the
// frames - the filter, dvseq's scans - sees the frames the stream plays. The walk reads the
// stream's chunks it meets into the sound source instead of stepping over them (the same one
// call, the next chunk's header with them), and goes on past a frame through the chunks of
// the stream right behind it before it fills the frame: where a writer puts a frame's sound
// beside it, the sound costs no call of its own.
class ClipReader {
public:
    ClipReader() noexcept;
    ~ClipReader();
    ClipReader(const ClipReader&) = delete;
    ClipReader& operator=(const ClipReader&) = delete;

    // Opens path for reading (sharing it with readers only, so nobody writes the clip while it
    // plays), reads the headers into *format and leaves the file on frame firstFrame.
    // format->frameSize is the size of the file's frames (DvFileFacts::frameRule: never 0).
    // format->dvInfo is a type-1 file's stream format, and for the other kinds built from the
    // file's first frame.
    // On failure nothing stays open and *format is unchanged:
    //   HRESULT_FROM_WIN32(error) when the file cannot be opened or positioned or read,
    //   E_FAIL when the file is of no DV kind the reader takes, ends before the headers or the
    //   first frame, has no "movi" list before some other chunk, or its rate or scale is 0;
    //   E_OUTOFMEMORY when the file's headers or index cannot be held.
    HRESULT Open(const wchar_t* path, DWORD firstFrame, ClipFormat* format,
                 FramePositioning positioning = FramePositioning::IndexWhenConsistent) noexcept;

    // Reads the next frame into buffer, which holds capacity bytes, at least the frame size of
    // Open (0: exactly the frame size). With kChunkHeaderRoom bytes to spare the header of the
    // chunk after the frame is read with it, into those bytes, and kept for the next frame.
    // E_FAIL when the file ends first (no further frame chunk, or a frame cut short);
    // HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER), reading nothing, when capacity is not 0 and
    // less than the frame size; HRESULT_FROM_WIN32(error) when reading fails.
    HRESULT ReadFrame(BYTE* buffer, DWORD capacity = 0) noexcept;

    // Moves an open reader on to frame firstFrame, as Open would have left it, without reading
    // the headers again; nothing at all when the reader stands on that frame already. A failure
    // is Open's, and leaves the file open but on no frame.
    HRESULT MoveToFrame(DWORD firstFrame) noexcept;
    // The frame the next ReadFrame reads, counted as Open's firstFrame.
    DWORD NextFrame() const noexcept { return nextFrame_; }

    // Why the last failed call failed; None after a call that succeeded.
    ClipReadFailure LastFailure() const noexcept { return failure_; }
    // Where the last failure of ChunkPastFileEnd or FileEndsInFrame lies, and of which frame.
    const ClipReadSite& FailureSite() const noexcept { return site_; }
    // Whether the last frame read was a dropped frame, delivered as the frame before it.
    bool LastFrameRepeated() const noexcept { return lastRepeated_; }

    // The spare bytes behind a frame in which ReadFrame reads the next chunk's header.
    static constexpr DWORD kChunkHeaderRoom = 8;

    // Closes the file. FALSE only when CloseHandle failed; TRUE also when nothing was open.
    BOOL Close() noexcept;

    bool IsOpen() const noexcept { return file_.valid(); }
    DWORD FrameSize() const noexcept { return frameRule_.size; }
    // Since the last Open, successful or not.
    const FileAccessCounts& AccessCounts() const noexcept { return counts_; }
    // Whether the last successful Open found its first frame with the file's index.
    bool PositionedByIndex() const noexcept { return positionedByIndex_; }
    // Whether the frames read get the file's sound stream written into them.
    bool WritesStreamSound() const noexcept;

private:
    HRESULT ReadHeaders(ClipFormat* format, DvFileFacts* facts) noexcept;
    HRESULT PositionOnFrame(DWORD firstFrame, FramePositioning positioning) noexcept;
    HRESULT OpenSound(const wchar_t* path, const DvFileFacts& facts) noexcept;
    // Leaves the file on the data of the next frame chunk, or past the next dropped frame's
    // (empty) chunk, *dropped then set. E_FAIL with *end telling why when no frame follows.
    HRESULT SeekNextFrame(bool* dropped, ClipReadFailure* end) noexcept;
    // The frame a dropped frame shows into buffer, the file left where it was.
    HRESULT ReadStandIn(BYTE* buffer) noexcept;
    HRESULT ReadExactly(void* buffer, DWORD size) noexcept;
    HRESULT ReadFrameAndNextHeader(BYTE* buffer) noexcept;
    // On the data of a chunk of this header: reads it into the sound source, with the next
    // header, when the sound source takes it (*taken).
    HRESULT PassSoundChunk(FOURCC id, DWORD size, bool* taken) noexcept;
    // Reads the chunks of the sound stream right behind the frame just read, as far as they
    // hold its samples.
    HRESULT PassSoundAhead() noexcept;
    HRESULT MoveBy(LONGLONG distance) noexcept;
    HRESULT MoveTo(LONGLONG position) noexcept;
    // Both moves: the file pointer by a method of SetFilePointerEx, counted, its place kept.
    HRESULT Seek(LONGLONG distance, DWORD method) noexcept;
    // hr, with failure_ set to what it means where it arose: failure for E_FAIL, a file error for
    // a code of the system, OutOfMemory for E_OUTOFMEMORY; None for a success.
    HRESULT Failed(HRESULT hr, ClipReadFailure failure) noexcept;

    UniqueFile file_;
    // The locator of the open AVI file and the source it reads through, made by the first
    // positioning: a reader moved about a file again and again reads its index once.
    std::unique_ptr<ClipFileSource> locatorSource_;
    std::unique_ptr<AviFrameLocator> locator_;
    std::uint64_t fileSize_ = 0;
    std::uint64_t position_ = 0;  // of the file pointer, as the reader's own calls moved it
    // The data of the frame chunk a dropped frame met next shows: the last one read, or, after
    // positioning, the one the locator names.
    std::uint64_t standInData_ = 0;
    bool lastRepeated_ = false;
    FrameChunkRule frameRule_;
    bool chunked_ = true;  // frames in chunks (AVI) rather than back to back (raw DV)
    FileAccessCounts counts_;
    bool positionedByIndex_ = false;
    ClipReadFailure failure_ = ClipReadFailure::None;
    ClipReadSite site_;
    AviFileHeaders layout_;                                                 // of an AVI, for positioning again
    FramePositioning positioning_ = FramePositioning::IndexWhenConsistent;  // Open's
    DWORD nextFrame_ = 0;
    // The header of the chunk after the last frame read, read with that frame.
    bool headerAhead_ = false;
    BYTE aheadHeader_[kChunkHeaderRoom] = {};
    // The sound chunk read right behind the last frame, when the walk to the next frame starts
    // after one: the chunk it then stepped over last.
    bool soundAhead_ = false;
    ChunkHeaderAt soundAheadChunk_;
    std::unique_ptr<ClipSoundSource> sound_;  // made for the first file that needs it
};

}  // namespace dvclip
