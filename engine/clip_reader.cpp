#include "engine/clip_reader.h"

#include "base/win32_result.h"

#include <cstring>

#include <new>

namespace dvclip {

namespace {

// Byte offsets of the headers of a type-1 DV AVI file, from the start of the file.
constexpr DWORD kScaleOffset = 128;
constexpr DWORD kRateOffset = 132;
constexpr DWORD kSuggestedBufferSizeOffset = 144;
constexpr DWORD kDvInfoOffset = 172;
static_assert(kDvInfoOffset + sizeof(DVINFO) <= AviFrameLocator::kFixedHeadersSize, "the DVINFO lies in the fixed headers");

constexpr LONGLONG kHundredNanosecondsPerSecond = 10000000;

struct ChunkHeader {
    FOURCC id;
    DWORD size;
};

DWORD DwordAt(const BYTE* bytes, DWORD offset) noexcept {
    DWORD value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

// The clip file for the locator: reads at a given position, each one ReadFile that leaves the
// file pointer alone as far as the reader is concerned (it moves it once, after locating).
class PositionedFileSource final : public AviByteSource {
public:
    PositionedFileSource(HANDLE file, FileAccessCounts& counts) noexcept : file_(file), counts_(counts) {}

    bool ReadAt(std::uint64_t position, void* buffer, std::uint32_t size, std::uint32_t* read) override {
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(position);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        DWORD done = 0;
        ++counts_.reads;
        *read = 0;
        if (!ReadFile(file_, buffer, size, &done, &at)) {
            if (GetLastError() == ERROR_HANDLE_EOF) return true;
            failure_ = HresultFromLastError();
            return false;
        }
        *read = done;
        return true;
    }

    HRESULT Failure() const noexcept { return failure_; }

private:
    HANDLE file_;
    FileAccessCounts& counts_;
    HRESULT failure_ = E_FAIL;
};

}  // namespace

HRESULT ClipReader::Open(const char* path, DWORD firstFrame, DWORD fallbackFrameSize, ClipFormat* format,
                         FramePositioning positioning) noexcept {
    counts_ = FileAccessCounts{};
    positionedByIndex_ = false;
    file_.reset(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file_) return HresultFromLastError();

    ClipFormat opened;
    AviFileHeaders layout;
    HRESULT hr = ReadHeaders(fallbackFrameSize, &opened, &layout);
    if (SUCCEEDED(hr)) hr = PositionOnFrame(firstFrame, layout, positioning);
    if (FAILED(hr)) {
        file_.reset();
        return hr;
    }
    *format = opened;
    return S_OK;
}

HRESULT ClipReader::ReadHeaders(DWORD fallbackFrameSize, ClipFormat* format, AviFileHeaders* layout) noexcept {
    BYTE headers[AviFrameLocator::kFixedHeadersSize];
    HRESULT hr = ReadExactly(headers, sizeof headers);
    if (FAILED(hr)) return hr;

    DWORD scale = DwordAt(headers, kScaleOffset);
    DWORD rate = DwordAt(headers, kRateOffset);
    DWORD suggestedBufferSize = DwordAt(headers, kSuggestedBufferSizeOffset);
    // A rate of 0 has no frame duration; a frame size of 0 would take every empty chunk for a frame.
    if (rate == 0 || scale == 0) return E_FAIL;
    DWORD frameSize = suggestedBufferSize != 0 ? (suggestedBufferSize & ~DWORD{15}) : fallbackFrameSize;
    if (frameSize == 0) return E_FAIL;

    frameSize_ = frameSize;
    format->frameSize = frameSize;
    format->frameDuration = static_cast<LONGLONG>(scale) * kHundredNanosecondsPerSecond / static_cast<LONGLONG>(rate);
    std::memcpy(&format->dvInfo, headers + kDvInfoOffset, sizeof format->dvInfo);
    *layout = AviFrameLocator::ParseHeaders(headers);
    return S_OK;
}

HRESULT ClipReader::PositionOnFrame(DWORD firstFrame, const AviFileHeaders& layout,
                                    FramePositioning positioning) noexcept {
    LARGE_INTEGER fileSize;
    if (!GetFileSizeEx(file_.get(), &fileSize)) return HresultFromLastError();
    PositionedFileSource source(file_.get(), counts_);
    std::uint64_t chunkPosition = 0;
    AviLocateResult located = AviLocateResult::NotFound;
    try {
        AviFrameLocator locator(source, static_cast<std::uint64_t>(fileSize.QuadPart), frameSize_, layout);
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
        if (header.size == frameSize_) return S_OK;
        hr = MoveBy(static_cast<LONGLONG>(AviFrameLocator::DistanceToNextHeader(header.id, header.size)));
        if (FAILED(hr)) return hr;
    }
}

HRESULT ClipReader::ReadFrame(BYTE* buffer) noexcept {
    HRESULT hr = SeekNextFrame();
    if (FAILED(hr)) return hr;
    return ReadExactly(buffer, frameSize_);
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
