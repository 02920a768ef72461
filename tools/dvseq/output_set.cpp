#include "output_set.h"

#include "error_text.h"
#include "raw_dv_writer.h"

#include <cctype>
#include <cstdio>
#include <utility>

namespace dvclip {

namespace {

// Where the extension of the last path component starts, or npos.
size_t ExtensionStart(const std::string& path) {
    size_t dot = path.rfind('.');
    size_t slash = path.find_last_of("\\/:");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string::npos;
    return dot;
}

bool SameLetters(const std::string& text, const char* lower) {
    size_t i = 0;
    for (; lower[i] != 0; ++i)
        if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != lower[i]) return false;
    return i == text.size();
}

}  // namespace

bool OutputFormatOf(const std::string& path, OutputFormat* format) {
    size_t dot = ExtensionStart(path);
    if (dot == std::string::npos) return false;
    const std::string extension = path.substr(dot);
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

std::string PartPath(const std::string& outputPath, unsigned part) {
    char number[16];
    std::snprintf(number, sizeof number, "-%03u", part);
    size_t dot = ExtensionStart(outputPath);
    if (dot == std::string::npos) return outputPath + number;
    return outputPath.substr(0, dot) + number + outputPath.substr(dot);
}

std::string PendingPath(const std::string& finalPath) { return finalPath + ".partial"; }

OutputSet::OutputSet(std::string outputPath, OutputFormat format, bool split, const DVINFO* streamInfo,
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
        DeleteFileA(PendingPath(outputPath_).c_str());
        return;
    }
    for (unsigned part = 1; DeleteFileA(PendingPath(PartPath(outputPath_, part)).c_str()); ++part) {
    }
}

OutputSet::~OutputSet() {
    if (!committed_) RemovePending();
}

FrameWriter* OutputSet::BeginPart() {
    if (current_ || committed_ || (!split_ && !finalPaths_.empty())) return nullptr;
    const size_t part = finalPaths_.size();
    if (!split_)
        currentFinal_ = outputPath_;
    else if (part < partNames_.size())
        currentFinal_ = partNames_[part];
    else
        currentFinal_ = PartPath(outputPath_, static_cast<unsigned>(part + 1));
    const std::string pending = PendingPath(currentFinal_);
    if (format_ == OutputFormat::DvAvi)
        current_.reset(new DvAviWriter(pending, haveStreamInfo_ ? &streamInfo_ : nullptr, limits_));
    else
        current_.reset(new RawDvWriter(pending));
    return current_.get();
}

HRESULT OutputSet::EndPart(std::string* failure) {
    if (!current_) return S_OK;
    HRESULT hr = current_->Finish();
    const std::string pending = current_->Path();
    const ULONGLONG frames = current_->FramesWritten();
    const ULONGLONG frameBytes = current_->FrameBytesWritten();
    if (FAILED(hr)) *failure = current_->Failure();
    current_.reset();  // closes the file
    if (FAILED(hr)) {
        DeleteFileA(pending.c_str());
        return hr;
    }
    if (frames == 0) return S_OK;
    pendingPaths_.push_back(pending);
    finalPaths_.push_back(currentFinal_);
    frames_ += frames;
    frameBytes_ += frameBytes;
    return S_OK;
}

HRESULT OutputSet::Commit(std::string* failure) {
    if (current_) {
        HRESULT hr = EndPart(failure);
        if (FAILED(hr)) return hr;
    }
    for (size_t i = 0; i < pendingPaths_.size(); ++i) {
        if (MoveFileExA(pendingPaths_[i].c_str(), finalPaths_[i].c_str(), MOVEFILE_REPLACE_EXISTING)) continue;
        HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
        *failure = "cannot rename " + pendingPaths_[i] + " to " + finalPaths_[i] + ": " + ErrorText(hr);
        // The set is whole or absent: take back the parts that were renamed already.
        for (size_t done = 0; done < i; ++done) DeleteFileA(finalPaths_[done].c_str());
        return hr;
    }
    committed_ = true;
    return S_OK;
}

void OutputSet::RemovePending() {
    if (current_) {
        const std::string path = current_->Path();
        current_.reset();  // closes the file before it is removed
        DeleteFileA(path.c_str());
    }
    for (const std::string& path : pendingPaths_) DeleteFileA(path.c_str());
}

}  // namespace dvclip
