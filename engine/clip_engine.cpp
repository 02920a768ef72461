#include "engine/clip_engine.h"

#include "engine/dv_stream_probe.h"

#include <cstring>

namespace {

// The bits of dwDVAAuxSrc that carry the 50/60 system and the signal type.
constexpr DWORD dvSystemMask = 0x003F0000;
constexpr ULONGLONG bytesPerMegabyte = 1048576;
constexpr DWORD smallestLimitMB = 2;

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

ClipEngine::ClipEngine() noexcept : dvInfo(defaultDvInfo) {}

HRESULT ClipEngine::AddClip(const char* path, DWORD firstFrame, DWORD frameCount) noexcept {
    if (!path) return E_POINTER;
    if (strnlen(path, maxPathLength + 1) > maxPathLength) return E_INVALIDARG;

    // The probe reads only the file, so it runs without the lock and keeps the worker waiting
    // no longer than the few assignments below.
    DvStreamProbe probe;
    HRESULT hr = ProbeDvStream(path, &probe);
    if (FAILED(hr)) return hr;

    // The reader counts frames from the first frame chunk of the file, and the file holds
    // dwLength of them: the range must lie within [dwStart, dwLength) and hold a frame.
    const LONGLONG streamStart = probe.start;
    const LONGLONG streamEnd = probe.length;
    const LONGLONG first = firstFrame != 0 ? firstFrame : streamStart;
    const LONGLONG count = frameCount != 0 ? LONGLONG{frameCount} : streamEnd - first;
    if (first < streamStart || count <= 0 || first + count > streamEnd) return E_FAIL;

    const DWORD signature = probe.dvInfo.dwDVAAuxSrc & dvSystemMask;
    ScopedLock hold(lock);
    const int countBefore = clips.GetCount();
    const bool firstClip = countBefore == 0;
    if (!firstClip && signature != dvFormatSignature) return E_FAIL;
    // An empty cursor on a non-empty list means the last clip has been opened: the new clip is
    // then the next one to open.
    const bool lastClipInPlay = !firstClip && !clips.HasCurrent();

    clips.AddTail(path, static_cast<DWORD>(first), static_cast<DWORD>(count));
    if (clips.GetCount() == countBefore) return E_OUTOFMEMORY;
    if (lastClipInPlay) clips.CursorToTail();
    totalFrames += static_cast<DWORD>(count);
    if (firstClip) {
        dvFormatSignature = signature;
        dvInfo = probe.dvInfo;
        if (probe.suggestedBufferSize != 0) frameSize = probe.suggestedBufferSize;
    }
    return S_OK;
}

HRESULT ClipEngine::GetCurrentClip(char* path, DWORD capacity, DWORD* firstFrame, DWORD* frameCount) noexcept {
    if ((!path && capacity != 0) || !firstFrame || !frameCount) return E_POINTER;
    ScopedLock hold(lock);
    return clips.GetCurrent(path, capacity, firstFrame, frameCount) ? S_OK : E_FAIL;
}

HRESULT ClipEngine::SetNotifyWindow(HWND window, UINT message) noexcept {
    ScopedLock hold(lock);
    notifyWindow = window;
    notifyMessage = message;
    return S_OK;
}

HRESULT ClipEngine::GetFramesDelivered(LONGLONG* frames) noexcept {
    if (!frames) return E_POINTER;
    ScopedLock hold(lock);
    *frames = framesDelivered;
    return S_OK;
}

HRESULT ClipEngine::SetSizeLimitMB(DWORD megabytes) noexcept {
    if (megabytes < smallestLimitMB) return E_FAIL;
    ScopedLock hold(lock);
    byteLimit = ULONGLONG{megabytes} * bytesPerMegabyte;
    return S_OK;
}

HRESULT ClipEngine::GetClipClosed(DWORD* closed) noexcept {
    if (!closed) return E_POINTER;
    ScopedLock hold(lock);
    *closed = clipClosed ? 1 : 0;
    return S_OK;
}

HRESULT ClipEngine::GetStatus(DWORD* clipsOpenedOut, DWORD* clipFramesDeliveredOut, DWORD* clipFrameCountOut,
                              DWORD* positionOut, DWORD* totalFramesOut) noexcept {
    if (!clipsOpenedOut || !clipFramesDeliveredOut || !clipFrameCountOut || !positionOut || !totalFramesOut) {
        return E_POINTER;
    }
    ScopedLock hold(lock);
    *clipsOpenedOut = clipsOpened;
    *clipFramesDeliveredOut = clipFramesDelivered;
    *clipFrameCountOut = clipFrameCount;
    *positionOut = static_cast<DWORD>(streamPosition);
    *totalFramesOut = totalFrames;
    return S_OK;
}

HRESULT ClipEngine::GetProgress(LONG* percent) noexcept {
    if (!percent) return E_POINTER;
    ScopedLock hold(lock);
    *percent = 0;
    if (totalFrames == 0) return E_FAIL;
    // In 64 bits, so that a long list cannot wrap the product.
    const ULONGLONG progress = ULONGLONG{framesDelivered} * 100 / totalFrames;
    if (progress > 100) return E_FAIL;
    *percent = static_cast<LONG>(progress);
    return S_OK;
}

HRESULT ClipEngine::SetSizeLimit(LONGLONG bytes) noexcept {
    if (bytes <= 0) return E_FAIL;
    ScopedLock hold(lock);
    byteLimit = static_cast<ULONGLONG>(bytes);
    return S_OK;
}

HRESULT ClipEngine::ProduceFrame(IMediaSample* sample) noexcept {
    if (!sample) return E_POINTER;
    ScopedLock hold(lock);

    if (reader.IsOpen() && clipFramesRead >= clipFrameCount) {
        CloseClip();
        PostClipEnd();
    }
    if (!reader.IsOpen()) {
        if (!clips.HasCurrent()) {
            streamPosition = 0;
            clips.ResetCursor();
            return S_FALSE;
        }
        HRESULT hr = OpenNextClip();
        if (FAILED(hr)) return hr;
    }

    // The frame that would take this run past the limit stays in the file for the next run; the
    // first frame of a run always goes, so that even a limit below one frame makes progress.
    if (byteLimit != 0 && bytesDelivered != 0 && bytesDelivered + frameSize > byteLimit) {
        limitReached = TRUE;
        return S_FALSE;
    }

    BYTE* buffer = nullptr;
    HRESULT hr = sample->GetPointer(&buffer);
    if (hr != S_OK) return SampleFailure(hr);
    hr = sample->SetActualDataLength(static_cast<LONG>(frameSize));
    if (FAILED(hr)) return SampleFailure(hr);
    hr = reader.ReadFrame(buffer);
    if (FAILED(hr)) return hr;

    REFERENCE_TIME start = frameDuration * static_cast<LONGLONG>(streamPosition);
    REFERENCE_TIME stop = start + frameDuration;
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(TRUE);

    ++clipFramesRead;
    ++streamPosition;
    ++clipFramesDelivered;
    ++framesDelivered;
    bytesDelivered += frameSize;
    clipClosed = FALSE;
    return S_OK;
}

HRESULT ClipEngine::ResetStreamCounters() noexcept {
    ScopedLock hold(lock);
    bytesDelivered = 0;
    limitReached = FALSE;
    if (clipClosed) framesDelivered = 0;
    return S_OK;
}

HRESULT ClipEngine::CloseIdleClip() noexcept {
    ScopedLock hold(lock);
    if (clipClosed && reader.IsOpen()) {
        reader.Close();
        streamPosition = 0;
        clips.ResetCursor();
    }
    return S_OK;
}

HRESULT ClipEngine::RewindClips() noexcept {
    ScopedLock hold(lock);
    const BOOL closed = reader.Close();
    clipClosed = TRUE;
    streamPosition = 0;
    clips.ResetCursor();
    return closed ? S_OK : E_HANDLE;
}

HRESULT ClipEngine::RewindUnlessLimitReached() noexcept {
    ScopedLock hold(lock);
    if (limitReached) return S_OK;
    return RewindClips();
}

bool ClipEngine::LimitReached() const noexcept {
    ScopedLock hold(lock);
    return limitReached != FALSE;
}

void ClipEngine::HoldPlaceAfterLimit() noexcept {
    ScopedLock hold(lock);
    clipClosed = FALSE;
    streamPosition = 0;
}

DWORD ClipEngine::FrameSize() const noexcept {
    ScopedLock hold(lock);
    return frameSize;
}

DVINFO ClipEngine::DvInfo() const noexcept {
    ScopedLock hold(lock);
    return dvInfo;
}

HRESULT ClipEngine::OpenNextClip() noexcept {
    char path[ClipEntry::pathCapacity];
    DWORD first = 0;
    DWORD count = 0;
    if (!clips.GetCurrent(path, sizeof path, &first, &count)) return E_UNEXPECTED;
    clipFirstFrame = first;
    clipFrameCount = count;

    ClipFormat format;
    HRESULT hr = reader.Open(path, first, frameSize, &format);
    if (FAILED(hr)) return hr;
    frameSize = format.frameSize;
    frameDuration = format.frameDuration;
    dvInfo = format.dvInfo;
    clipFramesRead = 0;
    ++clipsOpened;
    clipFramesDelivered = 0;
    clips.MoveNext();
    return S_OK;
}

void ClipEngine::CloseClip() noexcept {
    reader.Close();
    clipClosed = TRUE;
}

void ClipEngine::PostClipEnd() const noexcept {
    if (notifyWindow && IsWindow(notifyWindow)) PostMessageA(notifyWindow, notifyMessage, 0, 0);
}
