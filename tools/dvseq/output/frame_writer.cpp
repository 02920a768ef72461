/*
 * Checks each DV frame, hands it to the derived writer for its place in the file, and keeps one
 * failure state for the whole output. The first Write creates the file and fixes the DV system
 * through Open and StartFile; each Write then goes through AppendFrame, and Finish runs FinishFile
 * before closing. Errors go through Fail, after which Write, WriteGathered and Finish only return
 * the stored code.
 */
#include "dvseq/output/frame_writer.h"

#include "dvseq/console/error_text.h"

#include "base/text_encoding.h"

#include <utility>

namespace dvclip {

FrameWriter::FrameWriter(std::wstring path) : path_(std::move(path)) {}

HRESULT FrameWriter::Write(const BYTE* frame, DWORD size, BYTE* room, DWORD roomSize, bool kept) {
    if (FAILED(failureCode_)) return failureCode_;
    if (finished_) return Fail(E_UNEXPECTED, "a frame arrived after " + Utf8FromWide(path_) + " was finished");
    if (!started_) {
        HRESULT hr = Open(frame, size);
        if (FAILED(hr)) return hr;
    }
    DvSystem system;
    if (!DvSystemOfFrame(frame, size, &system) || system != system_)
        return Fail(E_UNEXPECTED, "frame " + std::to_string(framesWritten_) + " of the output (" +
                                      std::to_string(size) + " bytes) is not a DV frame of the stream's system");
    // The range starts at room so that a header put there and the frame behind it can join one
    // gathered run.
    if (kept) file_.KeepUntilWritten(room != nullptr ? room : frame, frame + size);
    HRESULT hr = AppendFrame(frame, size, room, roomSize);
    // Cleared even after a failed append, so that later appends from short-lived buffers are not
    // gathered.
    file_.KeepUntilWritten(nullptr, nullptr);
    if (FAILED(hr)) return Fail(hr, "cannot write " + Utf8FromWide(path_) + ": " + ErrorText(hr));
    ++framesWritten_;
    frameBytesWritten_ += size;
    return S_OK;
}

HRESULT FrameWriter::WriteGathered() {
    if (FAILED(failureCode_)) return failureCode_;
    HRESULT hr = file_.WriteGathered();
    if (FAILED(hr)) return Fail(hr, "cannot write " + Utf8FromWide(path_) + ": " + ErrorText(hr));
    return S_OK;
}

HRESULT FrameWriter::Finish(Durability durability) {
    if (FAILED(failureCode_)) return failureCode_;
    if (finished_ || !started_) {
        finished_ = true;
        return S_OK;
    }
    finished_ = true;
    HRESULT hr = FinishFile();
    // Close runs even if FinishFile failed, but the earlier error is the one reported.
    HRESULT closed = file_.Close(durability);
    if (SUCCEEDED(hr)) hr = closed;
    if (FAILED(hr)) return Fail(hr, "cannot complete " + Utf8FromWide(path_) + ": " + ErrorText(hr));
    return S_OK;
}

HRESULT FrameWriter::Fail(HRESULT hr, const std::string& what) {
    // A later failure gets the first one's code back, not its own hr.
    if (SUCCEEDED(failureCode_)) {
        failureCode_ = hr;
        failure_ = what;
    }
    return failureCode_;
}

HRESULT FrameWriter::Open(const BYTE* firstFrame, DWORD size) {
    if (!DvSystemOfFrame(firstFrame, size, &system_))
        return Fail(E_UNEXPECTED,
                    "the stream's first frame (" + std::to_string(size) + " bytes) is not a 525/60 or 625/50 DV frame");
    HRESULT hr = file_.Create(path_);
    if (FAILED(hr)) return Fail(hr, "cannot create " + Utf8FromWide(path_) + ": " + ErrorText(hr));
    started_ = true;
    hr = StartFile(system_, firstFrame);
    if (FAILED(hr)) return Fail(hr, "cannot write " + Utf8FromWide(path_) + ": " + ErrorText(hr));
    return S_OK;
}

}  // namespace dvclip
