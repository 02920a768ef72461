#include "dvseq/output/output_set.h"

#include "dvseq/console/error_text.h"
#include "dvseq/output/raw_dv_writer.h"

#include "base/file_api_path.h"
#include "base/text_encoding.h"
#include "base/win32_result.h"

#include <utility>

namespace dvclip {

namespace {

// Where the extension of the last path component starts, or npos.
size_t ExtensionStart(const std::wstring& path) {
    size_t dot = path.rfind(L'.');
    size_t slash = path.find_last_of(L"\\/:");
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
    return i == text.size();
}

// How much of a flushed part is written between two flushes on the way (background_flush.h).
constexpr ULONGLONG kWriteBackBytes = 128ull << 20;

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
    if (number.size() < 3) number.insert(0, 3 - number.size(), L'0');
    number.insert(0, 1, L'-');
    size_t dot = ExtensionStart(outputPath);
    if (dot == std::wstring::npos) return outputPath + number;
    return outputPath.substr(0, dot) + number + outputPath.substr(dot);
}

std::wstring PendingPath(const std::wstring& finalPath) { return finalPath + L".partial"; }

std::wstring ReplacedPath(const std::wstring& finalPath) { return finalPath + L".replaced"; }

std::wstring PartFinalPath(const std::wstring& outputPath, bool split, const std::vector<std::wstring>& partNames,
                           size_t part) {
    if (!split) return outputPath;
    if (part < partNames.size()) return partNames[part];
    return PartPath(outputPath, static_cast<unsigned>(part + 1));
}

std::vector<std::wstring> FilesOfOutput(const std::wstring& outputPath, bool split, size_t parts,
                                        const std::vector<std::wstring>& partNames) {
    std::vector<std::wstring> files;
    for (size_t part = 0; part < (split ? parts : 1); ++part) {
        const std::wstring name = PartFinalPath(outputPath, split, partNames, part);
        files.push_back(name);
        files.push_back(PendingPath(name));
        files.push_back(ReplacedPath(name));
    }
    // The stale pending parts go as far as OutputSet's removal of them does.
    if (split)
        for (unsigned part = 1; GetFileAttributesW(FileApiPath(PendingPath(PartPath(outputPath, part))).c_str()) !=
                                INVALID_FILE_ATTRIBUTES;
             ++part)
            files.push_back(PendingPath(PartPath(outputPath, part)));
    return files;
}

ULONGLONG FramesThatFit(OutputFormat format, ULONGLONG bytes, DWORD frameSize) {
    if (format == OutputFormat::RawDv) return bytes / frameSize;
    // The file grows with every frame: the most that fit lie between fits and tooMany.
    ULONGLONG fits = 0, tooMany = bytes / frameSize + 1;
    while (fits + 1 < tooMany) {
        const ULONGLONG middle = fits + (tooMany - fits) / 2;
        const DvAviType type = format == OutputFormat::DvAviType2 ? DvAviType::Type2 : DvAviType::Type1;
        if (DvAviFileBytes(middle, frameSize, AviLayoutLimits(), type) <= bytes)
            fits = middle;
        else
            tooMany = middle;
    }
    return fits;
}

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
    for (unsigned part = 1; DeleteOutput(PendingPath(PartPath(outputPath_, part))); ++part) {
    }
}

OutputSet::~OutputSet() {
    if (!committed_) RemovePending();
}

void OutputSet::NameParts(std::vector<std::wstring> names) {
    partNames_ = std::move(names);
    for (const std::wstring& name : partNames_) DeleteOutput(PendingPath(name));
}

FrameWriter* OutputSet::BeginPart() {
    if (current_ || committed_ || (!split_ && !finalPaths_.empty())) return nullptr;
    currentFinal_ = PartFinalPath(outputPath_, split_, partNames_, finalPaths_.size());
    const std::wstring pending = PendingPath(currentFinal_);
    if (format_ != OutputFormat::RawDv)
        // A part may begin where the sound or the picture shape changes (a scene, a clip): its
        // format is that of its own first frame.
        current_.reset(new DvAviWriter(pending, haveStreamInfo_ && !split_ ? &streamInfo_ : nullptr, limits_,
                                       format_ == OutputFormat::DvAviType2 ? DvAviType::Type2 : DvAviType::Type1));
    else
        current_.reset(new RawDvWriter(pending));
    // A part that is flushed at its end is flushed as it goes too, so that the system writes it
    // back while the job runs rather than all at the end.
    if (durability_ == Durability::Flushed) current_->FlushEvery(kWriteBackBytes);
    return current_.get();
}

HRESULT OutputSet::EndPart(std::string* failure) {
    if (!current_) return S_OK;
    HRESULT hr = current_->Finish(durability_);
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
    pendingPaths_.push_back(pending);
    finalPaths_.push_back(currentFinal_);
    partFrames_.push_back(frames);
    frames_ += frames;
    frameBytes_ += frameBytes;
    return S_OK;
}

HRESULT OutputSet::Commit(std::string* failure) {
    if (current_) {
        HRESULT hr = EndPart(failure);
        if (FAILED(hr)) return hr;
    }
    // A file that a part replaces is first moved aside, and put back when a later part cannot
    // take its name: a commit that fails leaves every file the user had as it was. The files
    // moved aside go only once every part has its name.
    std::vector<std::wstring> replaced(pendingPaths_.size());  // empty: no file was there
    for (size_t i = 0; i < pendingPaths_.size(); ++i) {
        const std::wstring& name = finalPaths_[i];
        const DWORD attributes = GetFileAttributesW(FileApiPath(name).c_str());
        HRESULT hr = S_OK;
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            if (MoveFileExW(FileApiPath(name).c_str(), FileApiPath(ReplacedPath(name)).c_str(), 0)) {
                replaced[i] = ReplacedPath(name);
            } else {
                hr = HresultFromLastError();
                *failure = "cannot move " + Utf8FromWide(name) + " aside to " + Utf8FromWide(ReplacedPath(name)) +
                           ": " + ErrorText(hr);
            }
        }
        if (SUCCEEDED(hr) && !MoveFileExW(FileApiPath(pendingPaths_[i]).c_str(), FileApiPath(name).c_str(), 0)) {
            hr = HresultFromLastError();
            *failure =
                "cannot rename " + Utf8FromWide(pendingPaths_[i]) + " to " + Utf8FromWide(name) + ": " + ErrorText(hr);
        }
        if (FAILED(hr)) {
            for (size_t done = 0; done <= i; ++done) {
                if (done < i) DeleteOutput(finalPaths_[done]);
                if (!replaced[done].empty())
                    MoveFileExW(FileApiPath(replaced[done]).c_str(), FileApiPath(finalPaths_[done]).c_str(), 0);
            }
            return hr;
        }
    }
    for (const std::wstring& path : replaced)
        if (!path.empty()) DeleteOutput(path);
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
