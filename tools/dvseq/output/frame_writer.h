// The destination of the stream: one output file that takes DV frames in order. The file is
// created with the first frame, which also fixes the stream's DV system; a writer that never
// receives a frame leaves no file behind.
#pragma once

#include "avi/dv_frame_info.h"
#include "dvseq/output/output_file.h"

#include <string>

namespace dvclip {

class FrameWriter {
public:
    explicit FrameWriter(std::wstring path);
    virtual ~FrameWriter() = default;
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    // Appends one whole DV frame. After a failure every later call fails the same way.
    HRESULT WriteFrame(const BYTE* frame, DWORD size) { return Write(frame, size, nullptr, 0, false); }
    // The same for a frame with headroom: headroom writable bytes right in front of frame,
    // where a writer may put what goes before the frame in the file and write both at once.
    HRESULT WriteFrame(BYTE* frame, DWORD size, DWORD headroom) {
        return Write(frame, size, headroom != 0 ? frame - headroom : nullptr, headroom, false);
    }
    // The same for a frame whose bytes, headroom included, the caller keeps as they are until
    // GatheredBytes() is 0 again: the frame may wait to go to the disk in one write with the
    // frames that follow it in memory.
    HRESULT WriteKeptFrame(BYTE* frame, DWORD size, DWORD headroom) {
        return Write(frame, size, headroom != 0 ? frame - headroom : nullptr, headroom, true);
    }
    // Writes the frames gathered so far. After a failure every later call fails the same way.
    HRESULT WriteGathered();
    DWORD GatheredBytes() const { return file_.GatheredBytes(); }
    // See OutputFile::FlushEvery.
    void FlushEvery(ULONGLONG bytes) { file_.FlushEvery(bytes); }
    // Completes the file (headers, indexes) and closes it, flushed to disk unless durability
    // says otherwise. S_OK without a file when no frame came.
    HRESULT Finish(Durability durability = Durability::Flushed);

    const std::wstring& Path() const { return path_; }
    ULONGLONG FramesWritten() const { return framesWritten_; }
    // Bytes of frame data written (headers and indexes not counted).
    ULONGLONG FrameBytesWritten() const { return frameBytesWritten_; }
    // What went wrong, in words (UTF-8); empty while nothing has.
    const std::string& Failure() const { return failure_; }

protected:
    // Called once, with the file created and empty, before the first frame is appended.
    virtual HRESULT StartFile(DvSystem system, const BYTE* firstFrame) = 0;
    // room: null, or roomSize writable bytes that end where frame begins.
    virtual HRESULT AppendFrame(const BYTE* frame, DWORD size, BYTE* room, DWORD roomSize) = 0;
    // Called once at the end, with at least one frame appended.
    virtual HRESULT FinishFile() = 0;

    OutputFile& File() { return file_; }
    const OutputFile& File() const { return file_; }
    // Records a failure in words (the first one sticks) and returns hr.
    HRESULT Fail(HRESULT hr, const std::string& what);

private:
    HRESULT Write(const BYTE* frame, DWORD size, BYTE* room, DWORD roomSize, bool kept);
    HRESULT Open(const BYTE* firstFrame, DWORD size);

    std::wstring path_;
    OutputFile file_;
    bool started_ = false;
    bool finished_ = false;
    DvSystem system_ = DvSystem::Pal625;
    ULONGLONG framesWritten_ = 0;
    ULONGLONG frameBytesWritten_ = 0;
    HRESULT failureCode_ = S_OK;
    std::string failure_;
};

}  // namespace dvclip
