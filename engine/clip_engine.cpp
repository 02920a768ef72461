#include "engine/clip_engine.h"

#include <cstring>
#include <new>
#include <string>
#include <utility>

namespace dvclip {

namespace {

constexpr ULONGLONG kBytesPerMegabyte = 1048576;
constexpr DWORD kSmallestLimitMB = 2;

// A sample failure as ProduceFrame reports it: a failure code, and never E_NOTIMPL, which the
// pin would take for "skip this sample and go on".
HRESULT SampleFailure(HRESULT hr) noexcept {
    if (hr == E_NOTIMPL || SUCCEEDED(hr)) return E_FAIL;
    return hr;
}

}  // namespace

const DVINFO ClipEngine::defaultDvInfo = {
    0xD1C030CF,  // dwDVAAuxSrc
    0xFFA0C733,  // dwDVAAuxCtl
    0xD1C03FCF,  // dwDVAAuxSrc1
    0xFFA0FF3F,  // dwDVAAuxCtl1
    0xFF00FFFF,  // dwDVVAuxSrc
    0xFFFCC833,  // dwDVVAuxCtl
    {0, 0},      // dwDVReserved
};

ClipEngine::ClipEngine() noexcept : dvInfo_(defaultDvInfo) {}

HRESULT ClipEngine::WidenPath(const char* path, wchar_t (&widePath)[kMaxPathLength + 1]) noexcept {
    if (!path) return E_POINTER;
    if (strnlen(path, kMaxPathLength + 1) > kMaxPathLength) return E_INVALIDARG;
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, widePath, kMaxPathLength + 1) == 0) return E_FAIL;
    return S_OK;
}

HRESULT ClipEngine::AppendClips(const ProbedClip* clips, size_t count, bool onlyIntoEmptyList,
                                AdmissionOutcome* refusal) noexcept {
    if (!clips || count == 0) return E_POINTER;
    ScopedLock hold(lock_);
    const size_t countBefore = clips_.Count();
    const bool firstClip = countBefore == 0;
    if (onlyIntoEmptyList && !firstClip) return E_UNEXPECTED;
    ULONGLONG frames = 0;
    AdmissionOutcome checked = CheckListAdmission(clips, count, firstClip, dvSystem_, totalFrames_, &frames);
    if (!checked.Taken()) {
        const HRESULT hr = checked.result;
        if (refusal) *refusal = std::move(checked);
        return hr;
    }
    const DvSystem system = clips[0].dvSystem;
    // A cursor past the last clip (the last has been opened, or a seek went to the end) stands
    // on the first new clip, which is then the next one to open.
    for (size_t i = 0; i < count; ++i) {
        if (clips_.AddTail(clips[i].path.c_str(), clips[i].firstFrame, clips[i].frameCount)) continue;
        clips_.Truncate(countBefore);
        if (refusal) *refusal = AdmissionRefused(AdmissionRefusal::OutOfMemory, E_OUTOFMEMORY, clips[i].path.c_str());
        return E_OUTOFMEMORY;
    }
    totalFrames_ = static_cast<DWORD>(frames);
    if (firstClip) {
        dvSystem_ = system;
        dvInfo_ = clips[0].dvInfo;
        frameDuration_ = clips[0].frameDuration;
        if (clips[0].frameSize != 0) frameSize_ = clips[0].frameSize;
    }
    return S_OK;
}

HRESULT ClipEngine::GetCurrentClip(char* path, DWORD capacity, DWORD* firstFrame, DWORD* frameCount) noexcept {
    if ((!path && capacity != 0) || !firstFrame || !frameCount) return E_POINTER;
    ScopedLock hold(lock_);
    const ClipEntry* entry = clips_.Current();
    if (!entry) return E_FAIL;
    const int needed = WideCharToMultiByte(CP_ACP, 0, entry->path.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return E_FAIL;
    std::string converted;
    try {
        converted.resize(static_cast<size_t>(needed));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    WideCharToMultiByte(CP_ACP, 0, entry->path.c_str(), -1, &converted[0], needed, nullptr, nullptr);
    if (capacity != 0) std::strncpy(path, converted.c_str(), capacity);
    *firstFrame = entry->firstFrame;
    *frameCount = entry->frameCount;
    return S_OK;
}

HRESULT ClipEngine::GetCurrentClipW(wchar_t* path, DWORD capacity, DWORD* firstFrame, DWORD* frameCount) noexcept {
    if ((!path && capacity != 0) || !firstFrame || !frameCount) return E_POINTER;
    ScopedLock hold(lock_);
    return clips_.GetCurrent(path, capacity, firstFrame, frameCount) ? S_OK : E_FAIL;
}

HRESULT ClipEngine::SetNotifyWindow(HWND window, UINT message) noexcept {
    ScopedLock hold(lock_);
    notifyWindow_ = window;
    notifyMessage_ = message;
    return S_OK;
}

HRESULT ClipEngine::GetFramesDelivered(LONGLONG* frames) noexcept {
    if (!frames) return E_POINTER;
    ScopedLock hold(lock_);
    *frames = framesDelivered_;
    return S_OK;
}

HRESULT ClipEngine::SetSizeLimitMB(DWORD megabytes) noexcept {
    if (megabytes < kSmallestLimitMB) return E_FAIL;
    ScopedLock hold(lock_);
    byteLimit_ = ULONGLONG{megabytes} * kBytesPerMegabyte;
    return S_OK;
}

HRESULT ClipEngine::GetClipClosed(DWORD* closed) noexcept {
    if (!closed) return E_POINTER;
    ScopedLock hold(lock_);
    *closed = clipClosed_ ? 1 : 0;
    return S_OK;
}

HRESULT ClipEngine::GetStatus(DWORD* clipsOpenedOut, DWORD* clipFramesDeliveredOut, DWORD* clipFrameCountOut,
                              DWORD* positionOut, DWORD* totalFramesOut) noexcept {
    if (!clipsOpenedOut || !clipFramesDeliveredOut || !clipFrameCountOut || !positionOut || !totalFramesOut) {
        return E_POINTER;
    }
    ScopedLock hold(lock_);
    *clipsOpenedOut = clipsOpened_;
    *clipFramesDeliveredOut = clipFramesDelivered_;
    *clipFrameCountOut = clipFrameCount_;
    *positionOut = static_cast<DWORD>(streamPosition_);
    *totalFramesOut = totalFrames_;
    return S_OK;
}

HRESULT ClipEngine::GetProgress(LONG* percent) noexcept {
    if (!percent) return E_POINTER;
    ScopedLock hold(lock_);
    *percent = 0;
    if (totalFrames_ == 0) return E_FAIL;
    // In 64 bits, so that a long list cannot wrap the product.
    const ULONGLONG progress = (ULONGLONG{runStartFrame_} + framesDelivered_) * 100 / totalFrames_;
    if (progress > 100) return E_FAIL;
    *percent = static_cast<LONG>(progress);
    return S_OK;
}

HRESULT ClipEngine::SetSizeLimit(LONGLONG bytes) noexcept {
    if (bytes <= 0) return E_FAIL;
    ScopedLock hold(lock_);
    byteLimit_ = static_cast<ULONGLONG>(bytes);
    return S_OK;
}

HRESULT ClipEngine::ProduceFrame(IMediaSample* sample) noexcept {
    if (!sample) return E_POINTER;
    ScopedLock hold(lock_);

    bool clipNeeded = !reader_.IsOpen();
    if (!clipNeeded && clipFramesRead_ >= clipFrameCount_) {
        EndClip();
        clipNeeded = true;
    }
    if (nextSequenceFrame_ >= stopFrame_) {
        CloseClip();
        EndStream();
        return S_FALSE;
    }
    if (clipNeeded) {
        if (!clips_.HasCurrent()) {
            EndStream();
            return S_FALSE;
        }
        HRESULT hr = OpenNextClip();
        if (FAILED(hr)) return hr;
    }

    // The frame that would take this run past the limit stays in the file for the next run; the
    // first frame of a run always goes, so that even a limit below one frame makes progress.
    if (byteLimit_ != 0 && bytesDelivered_ != 0 && bytesDelivered_ + frameSize_ > byteLimit_) {
        limitReached_ = TRUE;
        return S_FALSE;
    }

    BYTE* buffer = nullptr;
    HRESULT hr = sample->GetPointer(&buffer);
    if (hr != S_OK) return SampleFailure(hr);
    hr = sample->SetActualDataLength(static_cast<LONG>(frameSize_));
    if (FAILED(hr)) return SampleFailure(hr);
    // A sample that tells of no room has none: to the reader a capacity of 0 would mean "exactly
    // a frame", and the frame would go past the sample's end.
    const long capacity = sample->GetSize();
    if (capacity <= 0) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    hr = reader_.ReadFrame(buffer, static_cast<DWORD>(capacity));
    if (FAILED(hr)) return hr;

    REFERENCE_TIME start = frameDuration_ * static_cast<LONGLONG>(streamPosition_);
    REFERENCE_TIME stop = start + frameDuration_;
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(TRUE);

    ++clipFramesRead_;
    ++nextSequenceFrame_;
    ++streamPosition_;
    ++clipFramesDelivered_;
    ++framesDelivered_;
    bytesDelivered_ += frameSize_;
    clipClosed_ = FALSE;
    return S_OK;
}

HRESULT ClipEngine::ResetStreamCounters() noexcept {
    ScopedLock hold(lock_);
    streamEnded_ = FALSE;
    bytesDelivered_ = 0;
    limitReached_ = FALSE;
    if (clipClosed_) {
        framesDelivered_ = 0;
        runStartFrame_ = nextSequenceFrame_;
    }
    return S_OK;
}

HRESULT ClipEngine::CloseIdleClip() noexcept {
    ScopedLock hold(lock_);
    if (clipClosed_ && reader_.IsOpen()) {
        reader_.Close();
        MoveToListStart();
    }
    return S_OK;
}

HRESULT ClipEngine::RewindClips() noexcept {
    ScopedLock hold(lock_);
    const BOOL closed = reader_.Close();
    clipClosed_ = TRUE;
    MoveToListStart();
    return closed ? S_OK : E_HANDLE;
}

HRESULT ClipEngine::RewindUnlessLimitReached() noexcept {
    ScopedLock hold(lock_);
    streamEnded_ = FALSE;
    if (limitReached_) return S_OK;
    return RewindClips();
}

bool ClipEngine::LimitReached() const noexcept {
    ScopedLock hold(lock_);
    return limitReached_ != FALSE;
}

void ClipEngine::HoldPlaceAfterLimit() noexcept {
    ScopedLock hold(lock_);
    clipClosed_ = FALSE;
    streamPosition_ = 0;
}

SequencePosition ClipEngine::Position() const noexcept {
    ScopedLock hold(lock_);
    SequencePosition position;
    position.nextFrame = streamEnded_ ? endFrame_ : nextSequenceFrame_;
    position.stopFrame = stopFrame_ == kEndOfList ? totalFrames_ : stopFrame_;
    position.frameCount = totalFrames_;
    position.frameDuration = frameDuration_;
    return position;
}

void ClipEngine::SeekTo(DWORD nextFrame, DWORD stopFrame) noexcept {
    ScopedLock hold(lock_);
    CloseClip();
    stopFrame_ = StopFrameFor(stopFrame);
    const DWORD target = nextFrame < totalFrames_ ? nextFrame : totalFrames_;
    // The clip that holds the target, and the frames of it that lie before the target; past
    // the last clip the cursor designates none, as after the last clip has been opened.
    clips_.ResetCursor();
    DWORD clipStart = 0;
    for (const ClipEntry* entry = clips_.Current(); entry && target - clipStart >= entry->frameCount;
         entry = clips_.Current()) {
        clipStart += entry->frameCount;
        clips_.MoveNext();
    }
    clipSeekOffset_ = clips_.HasCurrent() ? target - clipStart : 0;
    streamEnded_ = FALSE;
    nextSequenceFrame_ = target;
    runStartFrame_ = target;
    streamPosition_ = 0;
    framesDelivered_ = 0;
    bytesDelivered_ = 0;
    limitReached_ = FALSE;
}

void ClipEngine::SetStopFrame(DWORD stopFrame) noexcept {
    ScopedLock hold(lock_);
    stopFrame_ = StopFrameFor(stopFrame);
}

DWORD ClipEngine::StopFrameFor(DWORD requested) const noexcept {
    return requested >= totalFrames_ ? kEndOfList : requested;
}

DWORD ClipEngine::FrameSize() const noexcept {
    ScopedLock hold(lock_);
    return frameSize_;
}

DVINFO ClipEngine::DvInfo() const noexcept {
    ScopedLock hold(lock_);
    return dvInfo_;
}

HRESULT ClipEngine::OpenNextClip() noexcept {
    const ClipEntry* entry = clips_.Current();
    if (!entry) return E_UNEXPECTED;
    clipFirstFrame_ = entry->firstFrame;
    clipFrameCount_ = entry->frameCount;

    // After a seek into the clip, its frames before the target count as read.
    const DWORD skipped = clipSeekOffset_;
    const DWORD first = entry->firstFrame + skipped;
    HRESULT hr = S_OK;
    if (reader_.IsOpen()) {
        // The file of the clip before: it goes on from where the reader stands.
        hr = reader_.MoveToFrame(first);
        if (FAILED(hr)) {
            reader_.Close();
            return hr;
        }
    } else {
        ClipFormat format;
        hr = reader_.Open(entry->path.c_str(), first, &format);
        if (FAILED(hr)) return hr;
        frameSize_ = format.frameSize;
        frameDuration_ = format.frameDuration;
        dvInfo_ = format.dvInfo;
        try {
            openPath_ = entry->path;
        } catch (const std::bad_alloc&) {
            openPath_.clear();  // the file is then not kept for a next clip
        }
    }
    clipSeekOffset_ = 0;
    clipFramesRead_ = skipped;
    ++clipsOpened_;
    clipFramesDelivered_ = skipped;
    clips_.MoveNext();
    return S_OK;
}

void ClipEngine::CloseClip() noexcept {
    reader_.Close();
    clipClosed_ = TRUE;
}

// The file stays open when the next clip plays from it too: the change then costs no reopening
// and no reading of the headers, and, when the next range goes on from the frame the reader
// stands on, not even a repositioning.
void ClipEngine::EndClip() noexcept {
    const ClipEntry* next = clips_.Current();
    if (next == nullptr || openPath_.empty() || openPath_ != next->path) reader_.Close();
    clipClosed_ = TRUE;
    PostClipEnd();
}

void ClipEngine::EndStream() noexcept {
    endFrame_ = nextSequenceFrame_;
    streamEnded_ = TRUE;
    MoveToListStart();
}

void ClipEngine::MoveToListStart() noexcept {
    clips_.ResetCursor();
    clipSeekOffset_ = 0;
    streamPosition_ = 0;
    nextSequenceFrame_ = 0;
}

void ClipEngine::PostClipEnd() const noexcept {
    if (notifyWindow_ && IsWindow(notifyWindow_)) PostMessageA(notifyWindow_, notifyMessage_, 0, 0);
}

}  // namespace dvclip
