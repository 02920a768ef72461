#include "engine/clip_reader.h"

#include <cstring>

namespace {

// Byte offsets of the headers of a type-1 DV AVI file, from the start of the file.
constexpr DWORD headerListSizeOffset = 16;
constexpr DWORD headerListDataOffset = 20;  // the header list ends this far past its size
constexpr DWORD scaleOffset = 128;
constexpr DWORD rateOffset = 132;
constexpr DWORD suggestedBufferSizeOffset = 144;
constexpr DWORD dvInfoOffset = 172;
constexpr DWORD headersSize = dvInfoOffset + sizeof(DVINFO);

// After a continuation RIFF's id and size: its form type and the header of its "movi" list.
constexpr LONGLONG continuationPrologue = 16;

constexpr LONGLONG hundredNanosecondsPerSecond = 10000000;

constexpr FOURCC riffId = mmioFOURCC('R', 'I', 'F', 'F');
constexpr FOURCC listId = mmioFOURCC('L', 'I', 'S', 'T');
constexpr FOURCC junkId = mmioFOURCC('J', 'U', 'N', 'K');
constexpr FOURCC moviType = mmioFOURCC('m', 'o', 'v', 'i');

struct ChunkHeader {
    FOURCC id;
    DWORD size;
};

struct ListHeader {
    FOURCC id;
    DWORD size;  // counts the type and the contents
    FOURCC type;
};

// The thread's last error as a failure, never as S_OK.
HRESULT LastErrorFailure() noexcept {
    DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

DWORD DwordAt(const BYTE* bytes, DWORD offset) noexcept {
    DWORD value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

}  // namespace

HRESULT ClipReader::Open(const char* path, DWORD firstFrame, DWORD fallbackFrameSize, ClipFormat* format) noexcept {
    file_.reset(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file_) return LastErrorFailure();

    ClipFormat opened;
    LONGLONG headerListEnd = 0;
    HRESULT hr = ReadHeaders(fallbackFrameSize, &opened, &headerListEnd);
    if (SUCCEEDED(hr)) hr = FindMovi(headerListEnd);
    for (DWORD skipped = 0; SUCCEEDED(hr) && skipped < firstFrame; ++skipped) {
        hr = SeekNextFrame();
        if (SUCCEEDED(hr)) hr = MoveBy(frameSize_);
    }
    if (FAILED(hr)) {
        file_.reset();
        return hr;
    }
    *format = opened;
    return S_OK;
}

HRESULT ClipReader::ReadHeaders(DWORD fallbackFrameSize, ClipFormat* format, LONGLONG* headerListEnd) noexcept {
    BYTE headers[headersSize];
    HRESULT hr = ReadExactly(headers, sizeof headers);
    if (FAILED(hr)) return hr;

    DWORD scale = DwordAt(headers, scaleOffset);
    DWORD rate = DwordAt(headers, rateOffset);
    DWORD suggestedBufferSize = DwordAt(headers, suggestedBufferSizeOffset);
    // A rate of 0 has no frame duration; a frame size of 0 would take every empty chunk for a frame.
    if (rate == 0 || scale == 0) return E_FAIL;
    DWORD frameSize = suggestedBufferSize != 0 ? (suggestedBufferSize & ~DWORD{15}) : fallbackFrameSize;
    if (frameSize == 0) return E_FAIL;

    frameSize_ = frameSize;
    format->frameSize = frameSize;
    format->frameDuration = static_cast<LONGLONG>(scale) * hundredNanosecondsPerSecond / static_cast<LONGLONG>(rate);
    std::memcpy(&format->dvInfo, headers + dvInfoOffset, sizeof format->dvInfo);
    *headerListEnd = LONGLONG{headerListDataOffset} + DwordAt(headers, headerListSizeOffset);
    return S_OK;
}

// Between the header list and "movi" stand only lists and JUNK chunks. The header is read as a
// list header either way: for a JUNK chunk its "type" is the first four bytes of its data.
HRESULT ClipReader::FindMovi(LONGLONG headerListEnd) noexcept {
    HRESULT hr = MoveTo(headerListEnd);
    if (FAILED(hr)) return hr;
    for (;;) {
        ListHeader header;
        hr = ReadExactly(&header, sizeof header);
        if (FAILED(hr)) return hr;
        if (header.type == moviType) return S_OK;
        if (header.id != listId && header.id != junkId) return E_FAIL;
        hr = MoveBy(LONGLONG{header.size} - static_cast<LONGLONG>(sizeof header.type));
        if (FAILED(hr)) return hr;
    }
}

// Every step moves the file on by at least a chunk header, so the walk ends at the end of the
// file at the latest.
HRESULT ClipReader::SeekNextFrame() noexcept {
    for (;;) {
        ChunkHeader header;
        HRESULT hr = ReadExactly(&header, sizeof header);
        if (FAILED(hr)) return hr;
        if (header.size == frameSize_) return S_OK;
        hr = MoveBy(header.id == riffId ? continuationPrologue : LONGLONG{header.size});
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
    if (!ReadFile(file_.get(), buffer, size, &read, nullptr)) return LastErrorFailure();
    return read == size ? S_OK : E_FAIL;
}

HRESULT ClipReader::MoveBy(LONGLONG distance) noexcept {
    LARGE_INTEGER move;
    move.QuadPart = distance;
    if (!SetFilePointerEx(file_.get(), move, nullptr, FILE_CURRENT)) return LastErrorFailure();
    return S_OK;
}

HRESULT ClipReader::MoveTo(LONGLONG position) noexcept {
    LARGE_INTEGER target;
    target.QuadPart = position;
    if (!SetFilePointerEx(file_.get(), target, nullptr, FILE_BEGIN)) return LastErrorFailure();
    return S_OK;
}
