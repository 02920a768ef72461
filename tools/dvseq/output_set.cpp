/*
 * Keeps the files of a run under pending names until they can all be renamed. BeginPart derives a
 * final name from the number of parts completed so far and creates a writer on its pending name.
 * EndPart finishes that writer and records both names at the same index of two lists, which Commit
 * then walks to rename the files. Until a commit succeeds, the destructor deletes what is still
 * pending.
 */
#include "output_set.h"

#include "error_text.h"
#include "raw_dv_writer.h"
#include "windows_path.h"

#include "base/text_encoding.h"

#include <utility>

namespace dvclip {

namespace {

// Where the extension of the last path component starts, or npos.
size_t ExtensionStart(const std::wstring& path) {
    size_t dot = path.rfind(L'.');
    size_t slash = path.find_last_of(L"\\/:");
    // A dot before the last separator belongs to a directory: in "dir.x\out" the dot is at 3 and
    // the slash at 5, so there is no extension.
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return std::wstring::npos;
    return dot;
}

// text is lower, ignoring the case of ASCII letters (lower is ASCII and lower case).
bool SameLetters(const std::wstring& text, const char* lower) {
    size_t i = 0;
    for (; lower[i] != 0; ++i) {
        if (i >= text.size()) return false;
        const wchar_t c = text[i] >= L'A' && text[i] <= L'Z' ? text[i] - L'A' + L'a' : text[i];
        if (c != static_cast<wchar_t>(lower[i])) return false;
    }
    // The whole text must be used up, or ".avix" would pass for ".avi".
    return i == text.size();
}

BOOL DeleteOutput(const std::wstring& path) { return DeleteFileW(FileApiPath(path).c_str()); }

}  // namespace

bool OutputFormatOf(const std::wstring& path, OutputFormat* format) {
    size_t dot = ExtensionStart(path);
    if (dot == std::wstring::npos) return false;
    const std::wstring extension = path.substr(dot);
    if (SameLetters(extension, ".dv") || SameLetters(extension, ".dif")) {
        *format = OutputFormat::RawDv;
        return true;
    }
    if (SameLetters(extension, ".avi")) {
        *format = OutputFormat::DvAvi;
        return true;
    }
    return false;
}

std::wstring PartPath(const std::wstring& outputPath, unsigned part) {
    std::wstring number = std::to_wstring(part);
    // Padding is a minimum of three digits: 7 gives "-007", while 1234 stays whole as "-1234".
    if (number.size() < 3) number.insert(0, 3 - number.size(), L'0');
    number.insert(0, 1, L'-');
    size_t dot = ExtensionStart(outputPath);
    if (dot == std::wstring::npos) return outputPath + number;
    return outputPath.substr(0, dot) + number + outputPath.substr(dot);
}

std::wstring PendingPath(const std::wstring& finalPath) { return finalPath + L".partial"; }

OutputSet::OutputSet(std::wstring outputPath, OutputFormat format, bool split, const DVINFO* streamInfo,
                     AviLayoutLimits limits)
    : outputPath_(std::move(outputPath)), format_(format), split_(split), limits_(limits) {
    if (streamInfo != nullptr) {
        streamInfo_ = *streamInfo;
        haveStreamInfo_ = true;
    }
    RemoveStalePending();
}

void OutputSet::RemoveStalePending() {
    // A run that was killed outright had no chance to remove its files. Its parts were numbered
    // from 1 without a gap, so the first number without a file ends them.
    if (!split_) {
        DeleteOutput(PendingPath(outputPath_));
        return;
    }
    // The deletion is itself the loop condition, so the first number that cannot be deleted ends
    // the loop.
    for (unsigned part = 1; DeleteOutput(PendingPath(PartPath(outputPath_, part))); ++part) {
    }
}

OutputSet::~OutputSet() {
    if (!committed_) RemovePending();
}

FrameWriter* OutputSet::BeginPart() {
    // Null means that a part is still open, the set is committed, or an unsplit output already has
    // its one file.
    if (current_ || committed_ || (!split_ && !finalPaths_.empty())) return nullptr;
    // Only parts that received frames are counted here. After two such parts and an empty one, the
    // next part is again number 3.
    const size_t part = finalPaths_.size();
    if (!split_)
        currentFinal_ = outputPath_;
    else if (part < partNames_.size())
        currentFinal_ = partNames_[part];
    else
        currentFinal_ = PartPath(outputPath_, static_cast<unsigned>(part + 1));
    const std::wstring pending = PendingPath(currentFinal_);
    if (format_ == OutputFormat::DvAvi)
        current_.reset(new DvAviWriter(pending, haveStreamInfo_ ? &streamInfo_ : nullptr, limits_));
    else
        current_.reset(new RawDvWriter(pending));
    return current_.get();
}

HRESULT OutputSet::EndPart(std::string* failure) {
    if (!current_) return S_OK;
    HRESULT hr = current_->Finish(durability_);
    // The path, the counts and the failure text are copied out now because the writer is destroyed
    // below, before the file can be deleted.
    const std::wstring pending = current_->Path();
    const ULONGLONG frames = current_->FramesWritten();
    const ULONGLONG frameBytes = current_->FrameBytesWritten();
    if (FAILED(hr)) *failure = current_->Failure();
    current_.reset();  // closes the file
    if (FAILED(hr)) {
        DeleteOutput(pending);
        return hr;
    }
    if (frames == 0) return S_OK;
    // The two lists grow together, since Commit pairs them by index. A part that failed or stayed
    // empty enters neither.
    pendingPaths_.push_back(pending);
    finalPaths_.push_back(currentFinal_);
    frames_ += frames;
    frameBytes_ += frameBytes;
    return S_OK;
}

HRESULT OutputSet::Commit(std::string* failure) {
    // A part still open is ended first, so a caller may commit without a last EndPart.
    if (current_) {
        HRESULT hr = EndPart(failure);
        if (FAILED(hr)) return hr;
    }
    for (size_t i = 0; i < pendingPaths_.size(); ++i) {
        if (MoveFileExW(FileApiPath(pendingPaths_[i]).c_str(), FileApiPath(finalPaths_[i]).c_str(),
                        MOVEFILE_REPLACE_EXISTING))
            continue;
        // The error is taken before the deletions below, which could overwrite the thread's last
        // error. As committed_ stays false, the destructor removes the parts not yet renamed.
        HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
        *failure = "cannot rename " + Utf8FromWide(pendingPaths_[i]) + " to " + Utf8FromWide(finalPaths_[i]) + ": " +
                   ErrorText(hr);
        // The set is whole or absent: take back the parts that were renamed already.
        for (size_t done = 0; done < i; ++done) DeleteOutput(finalPaths_[done]);
        return hr;
    }
    // From here on the destructor leaves the files alone and BeginPart gives out no more parts.
    committed_ = true;
    return S_OK;
}

void OutputSet::RemovePending() {
    if (current_) {
        const std::wstring path = current_->Path();
        current_.reset();  // closes the file before it is removed
        DeleteOutput(path);
    }
    for (const std::wstring& path : pendingPaths_) DeleteOutput(path);
}

}  // namespace dvclip
