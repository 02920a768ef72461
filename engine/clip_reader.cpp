#include "engine/clip_reader.h"

#include "avi/dv_file_reader.h"
#include "engine/clip_file_source.h"
#include "base/win32_result.h"
#include "engine/dv_stream_probe.h"

#include <new>

namespace dvclip {

namespace {


struct ChunkHeader {
    FOURCC id;
    DWORD size;
};

}  // namespace

HRESULT ClipReader::Open(const wchar_t* path, DWORD firstFrame, DWORD fallbackFrameSize, ClipFormat* format,
                         FramePositioning positioning) noexcept {
    counts_ = FileAccessCounts{};
    positionedByIndex_ = false;
    file_ = OpenClipFile(path, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN);
    if (!file_) return HresultFromLastError();

    ClipFormat opened;
    DvFileFacts facts;
    HRESULT hr = ReadHeaders(fallbackFrameSize, &opened, &facts);
    if (SUCCEEDED(hr)) hr = PositionOnFrame(firstFrame, facts, positioning);
    if (FAILED(hr)) {
        file_.reset();
        return hr;
    }
    *format = opened;
    return S_OK;
}

HRESULT ClipReader::ReadHeaders(DWORD fallbackFrameSize, ClipFormat* format, DvFileFacts* facts) noexcept {
    LARGE_INTEGER fileSize;
    if (!GetFileSizeEx(file_.get(), &fileSize)) return HresultFromLastError();
    fileSize_ = static_cast<std::uint64_t>(fileSize.QuadPart);
    ClipFileSource source(file_.get(), &counts_.reads);
    DvFileVerdict verdict = DvFileVerdict::NotRecognised;
    try {
        verdict = ReadDvFile(source, fileSize_, DvFileCheck::HeadersOnly, facts);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (verdict == DvFileVerdict::ReadFailed) return source.Failure();
    if (verdict != DvFileVerdict::Taken) return E_FAIL;

    frameRule_ = facts->frameRule;
    // A frame size of 0 would take every empty chunk for a frame.
    if (frameRule_.size == 0) frameRule_.size = fallbackFrameSize;
    if (frameRule_.size == 0) return E_FAIL;
    chunked_ = facts->kind != DvFileKind::RawDv;

    format->frameSize = frameRule_.size;
    format->frameDuration = FrameDurationOf(facts->scale, facts->rate);
    format->dvInfo = ToDvInfo(facts->dvInfo);
    return S_OK;
}

HRESULT ClipReader::PositionOnFrame(DWORD firstFrame, const DvFileFacts& facts,
                                    FramePositioning positioning) noexcept {
    if (!chunked_) {
        // Whole frames only: a frame cut short at the end of the file is no frame.
        const std::uint64_t position = std::uint64_t{firstFrame} * frameRule_.size;
        if (position + frameRule_.size > fileSize_) return E_FAIL;
        return MoveTo(static_cast<LONGLONG>(position));
    }
    ClipFileSource source(file_.get(), &counts_.reads);
    std::uint64_t chunkPosition = 0;
    AviLocateResult located = AviLocateResult::NotFound;
    try {
        AviFrameLocator locator(source, fileSize_, frameRule_, facts.layout);
        located = locator.FindMovi();
        if (located == AviLocateResult::Found) located = locator.FindFrame(firstFrame, positioning, &chunkPosition);
        positionedByIndex_ = located == AviLocateResult::Found && locator.UsedIndex();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (located == AviLocateResult::ReadFailed) return source.Failure();
    if (located == AviLocateResult::NotFound) return E_FAIL;
    return MoveTo(static_cast<LONGLONG>(chunkPosition));
}

// Every step moves the file on by at least a chunk header, so the walk ends at the end of the
// file at the latest.
HRESULT ClipReader::SeekNextFrame() noexcept {
    for (;;) {
        ChunkHeader header;
        HRESULT hr = ReadExactly(&header, sizeof header);
        if (FAILED(hr)) return hr;
        if (frameRule_.Matches(header.id, header.size)) return S_OK;
        hr = MoveBy(static_cast<LONGLONG>(AviFrameLocator::DistanceToNextHeader(header.id, header.size)));
        if (FAILED(hr)) return hr;
    }
}

HRESULT ClipReader::ReadFrame(BYTE* buffer) noexcept {
    if (chunked_) {
        HRESULT hr = SeekNextFrame();
        if (FAILED(hr)) return hr;
    }
    return ReadExactly(buffer, frameRule_.size);
}

BOOL ClipReader::Close() noexcept {
    if (!file_) return TRUE;
    return CloseHandle(file_.release());
}

HRESULT ClipReader::ReadExactly(void* buffer, DWORD size) noexcept {
    DWORD read = 0;
    ++counts_.reads;
    if (!ReadFile(file_.get(), buffer, size, &read, nullptr)) return HresultFromLastError();
    return read == size ? S_OK : E_FAIL;
}

HRESULT ClipReader::MoveBy(LONGLONG distance) noexcept {
    LARGE_INTEGER move;
    move.QuadPart = distance;
    ++counts_.seeks;
    if (!SetFilePointerEx(file_.get(), move, nullptr, FILE_CURRENT)) return HresultFromLastError();
    return S_OK;
}

HRESULT ClipReader::MoveTo(LONGLONG position) noexcept {
    LARGE_INTEGER target;
    target.QuadPart = position;
    ++counts_.seeks;
    if (!SetFilePointerEx(file_.get(), target, nullptr, FILE_BEGIN)) return HresultFromLastError();
    return S_OK;
}

}  // namespace dvclip
