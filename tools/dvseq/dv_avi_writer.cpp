#include "dv_avi_writer.h"

#include "avi/avi_format.h"
#include "engine/dv_stream_probe.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace dvclip {

namespace {

// Fixed positions of the first RIFF's headers, in the standard order that readers which take
// the headers at fixed offsets expect, so the header list starts exactly like this.
constexpr ULONGLONG kHeaderListSizeOffset = 16;
constexpr ULONGLONG kTotalFramesOffset = 48;    // avih dwTotalFrames
constexpr ULONGLONG kStreamListSizeOffset = 92;
constexpr ULONGLONG kStreamLengthPosition = 140;  // strh dwLength
constexpr ULONGLONG kSuperIndexOffset = 204;    // right after strf and its 32-byte DVINFO

constexpr DWORD kChunkHeaderBytes = 8;
constexpr DWORD kExtendedHeaderSize = 248;  // dmlh
constexpr DWORD kOdmlListSize = 4 + kChunkHeaderBytes + kExtendedHeaderSize;

constexpr DWORD kAvifIsInterleaved = 0x100;
constexpr DWORD kUnsizedPlaceholder = 0;

// Every frame chunk's id: stream 0, interleaved DV.
constexpr char kFrameChunkId[] = "00__";

// Little-endian bytes of a header under construction.
class HeaderBytes {
public:
    HeaderBytes& U8(BYTE v) {
        bytes_.push_back(v);
        return *this;
    }
    HeaderBytes& U16(WORD v) { return U8(static_cast<BYTE>(v)).U8(static_cast<BYTE>(v >> 8)); }
    HeaderBytes& U32(DWORD v) { return U16(static_cast<WORD>(v)).U16(static_cast<WORD>(v >> 16)); }
    HeaderBytes& U64(ULONGLONG v) { return U32(static_cast<DWORD>(v)).U32(static_cast<DWORD>(v >> 32)); }
    HeaderBytes& FourCc(const char* id) {
        bytes_.insert(bytes_.end(), id, id + 4);
        return *this;
    }
    HeaderBytes& Zeros(size_t count) {
        bytes_.insert(bytes_.end(), count, 0);
        return *this;
    }
    HeaderBytes& Chunk(const char* id, DWORD size) { return FourCc(id).U32(size); }
    HeaderBytes& List(const char* id, DWORD size, const char* type) { return Chunk(id, size).FourCc(type); }

    const BYTE* Data() const { return bytes_.data(); }
    DWORD Size() const { return static_cast<DWORD>(bytes_.size()); }

private:
    std::vector<BYTE> bytes_;
};

void WriteChunkHeader(BYTE* target, const char* id, DWORD size) {
    std::memcpy(target, id, 4);
    for (int i = 0; i < 4; ++i) target[4 + i] = static_cast<BYTE>(size >> (8 * i));
}

HRESULT PatchU32(OutputFile& file, ULONGLONG offset, DWORD value) {
    HeaderBytes bytes;
    bytes.U32(value);
    return file.Patch(offset, bytes.Data(), bytes.Size());
}

DWORD SuperIndexChunkSize(DWORD entries) { return kOpenDmlIndexHeaderSize + kSuperIndexEntrySize * entries; }
DWORD StandardIndexChunkSize(size_t entries) {
    return kOpenDmlIndexHeaderSize + kStandardIndexEntrySize * static_cast<DWORD>(entries);
}
DWORD LegacyIndexChunkSize(size_t entries) { return kIdx1EntrySize * static_cast<DWORD>(entries); }

// The first RIFF's headers up to the frames: RIFF, hdrl with avih, strl (strh, strf, the room
// for the super index) and the room for the odml list, then the 'movi' list's header.
ULONGLONG FirstHeadersBytes(const AviLayoutLimits& limits) {
    return 12 + 12 + (kChunkHeaderBytes + 56) + 12 + (kChunkHeaderBytes + 56) + (kChunkHeaderBytes + sizeof(DVINFO)) +
           (kChunkHeaderBytes + SuperIndexChunkSize(limits.maxRiffs)) + (kChunkHeaderBytes + kOdmlListSize) + 12;
}
constexpr ULONGLONG kContinuationHeadersBytes = 12 + 12;  // RIFF 'AVIX', LIST 'movi'

// Whether a RIFF of riffBytes so far, holding framesInRiff frames, takes one more of size bytes
// and still fits the limit with the indexes it will end with.
bool RiffTakesFrame(ULONGLONG riffBytes, size_t framesInRiff, bool firstRiff, DWORD size,
                    const AviLayoutLimits& limits) {
    // A RIFF holds at least one frame, whatever the limit.
    if (framesInRiff == 0) return true;
    const size_t frames = framesInRiff + 1;
    // The first RIFF's standard index is counted too: whether it gets one is known only later.
    ULONGLONG projected = riffBytes + kChunkHeaderBytes + size + kChunkHeaderBytes + StandardIndexChunkSize(frames);
    if (firstRiff) projected += kChunkHeaderBytes + LegacyIndexChunkSize(frames);
    return projected <= limits.riffBytes;
}

}  // namespace

ULONGLONG DvAviFileBytes(ULONGLONG frames, DWORD frameSize, AviLayoutLimits limits) {
    ULONGLONG bytes = FirstHeadersBytes(limits), riffStart = 0;
    size_t framesInRiff = 0;
    DWORD riffs = 1;
    for (ULONGLONG frame = 0; frame < frames; ++frame) {
        if (!RiffTakesFrame(bytes - riffStart, framesInRiff, riffs == 1, frameSize, limits)) {
            bytes += kChunkHeaderBytes + StandardIndexChunkSize(framesInRiff);
            if (riffs == 1) bytes += kChunkHeaderBytes + LegacyIndexChunkSize(framesInRiff);
            riffStart = bytes;
            bytes += kContinuationHeadersBytes;
            ++riffs;
            framesInRiff = 0;
        }
        bytes += kChunkHeaderBytes + frameSize;
        ++framesInRiff;
    }
    if (riffs > 1) return bytes + kChunkHeaderBytes + StandardIndexChunkSize(framesInRiff);
    return bytes + kChunkHeaderBytes + LegacyIndexChunkSize(framesInRiff);
}

DvAviWriter::DvAviWriter(std::wstring path, const DVINFO* streamInfo, AviLayoutLimits limits)
    : FrameWriter(std::move(path)), limits_(limits) {
    if (streamInfo != nullptr) {
        streamInfo_ = *streamInfo;
        haveStreamInfo_ = true;
    }
}

HRESULT DvAviWriter::StartFile(DvSystem system, const BYTE* firstFrame) {
    system_ = system;
    if (!haveStreamInfo_) streamInfo_ = ToDvInfo(DvInfoFromFrame(firstFrame, system));
    const DvSystemTraits& traits = TraitsOf(system);
    const DWORD superIndexChunk = SuperIndexChunkSize(limits_.maxRiffs);

    HeaderBytes h;
    h.List("RIFF", kUnsizedPlaceholder, "AVI ");
    h.List("LIST", kUnsizedPlaceholder, "hdrl");
    h.Chunk("avih", 56)
        .U32(traits.microSecPerFrame)
        .U32(static_cast<DWORD>(ULONGLONG(traits.frameSize) * traits.rate / traits.scale))
        .U32(0)                                  // padding granularity
        .U32(kMainHeaderHasIndex | kAvifIsInterleaved)
        .U32(0)                                  // total frames, patched
        .U32(0)                                  // initial frames
        .U32(1)                                  // streams
        .U32(traits.frameSize)                   // suggested buffer size
        .U32(720)
        .U32(traits.height)
        .Zeros(16);
    h.List("LIST", kUnsizedPlaceholder, "strl");
    h.Chunk("strh", 56)
        .FourCc("iavs")
        .FourCc("dvsd")
        .U32(0)               // flags
        .U16(0)               // priority
        .U16(0)               // language
        .U32(0)               // initial frames
        .U32(traits.scale)
        .U32(traits.rate)
        .U32(0)               // start
        .U32(0)               // length, patched
        .U32(traits.frameSize)
        .U32(0xFFFFFFFF)      // default quality
        .U32(0)               // sample size: one frame per chunk
        .U16(0).U16(0).U16(720).U16(static_cast<WORD>(traits.height));
    h.Chunk("strf", sizeof(DVINFO))
        .U32(streamInfo_.dwDVAAuxSrc)
        .U32(streamInfo_.dwDVAAuxCtl)
        .U32(streamInfo_.dwDVAAuxSrc1)
        .U32(streamInfo_.dwDVAAuxCtl1)
        .U32(streamInfo_.dwDVVAuxSrc)
        .U32(streamInfo_.dwDVVAuxCtl)
        .Zeros(8);
    // Room for the super index and the OpenDML header list, used only when a second RIFF comes.
    h.Chunk("JUNK", superIndexChunk).Zeros(superIndexChunk);
    const DWORD streamListEnd = h.Size();
    h.Chunk("JUNK", kOdmlListSize).Zeros(kOdmlListSize);
    const DWORD headerListEnd = h.Size();
    h.List("LIST", kUnsizedPlaceholder, "movi");

    HRESULT hr = File().Append(h.Data(), h.Size());
    if (FAILED(hr)) return hr;
    hr = PatchU32(File(), kHeaderListSizeOffset, headerListEnd - static_cast<DWORD>(kHeaderListSizeOffset + 4));
    if (FAILED(hr)) return hr;
    hr = PatchU32(File(), kStreamListSizeOffset, streamListEnd - static_cast<DWORD>(kStreamListSizeOffset + 4));
    if (FAILED(hr)) return hr;

    riffCount_ = 1;
    riffStart_ = 0;
    moviStart_ = headerListEnd;
    // Enough for a full RIFF, so that the frame path does not allocate.
    ULONGLONG perRiff = limits_.riffBytes / (kChunkHeaderBytes + traits.frameSize) + 1;
    riffFrames_.reserve(static_cast<size_t>(std::min<ULONGLONG>(perRiff, 1u << 16)));
    superIndex_.reserve(limits_.maxRiffs);
    return S_OK;
}

HRESULT DvAviWriter::AppendFrame(const BYTE* frame, DWORD size, BYTE* room, DWORD roomSize) {
    if (!FrameFitsInRiff(size)) {
        HRESULT hr = CloseRiff(true);
        if (FAILED(hr)) return hr;
        hr = StartContinuation();
        if (FAILED(hr)) return hr;
    }
    BYTE header[kChunkHeaderBytes];
    WriteChunkHeader(header, kFrameChunkId, size);
    riffFrames_.push_back(File().Size() + kChunkHeaderBytes);
    // With room in front of the frame the chunk header goes out with it in one write; a write
    // of its own costs as much as the frame's.
    if (roomSize >= kChunkHeaderBytes) {
        BYTE* chunk = room + roomSize - kChunkHeaderBytes;
        std::memcpy(chunk, header, kChunkHeaderBytes);
        return File().Append(chunk, kChunkHeaderBytes + size);
    }
    HRESULT hr = File().Append(header, kChunkHeaderBytes);
    if (FAILED(hr)) return hr;
    return File().Append(frame, size);
}

HRESULT DvAviWriter::FinishFile() {
    HRESULT hr = CloseRiff(riffCount_ > 1);
    if (FAILED(hr)) return hr;
    return PatchHeaders();
}

bool DvAviWriter::FrameFitsInRiff(DWORD size) const {
    return RiffTakesFrame(File().Size() - riffStart_, riffFrames_.size(), riffCount_ == 1, size, limits_);
}

HRESULT DvAviWriter::CloseRiff(bool withStandardIndex) {
    HRESULT hr = S_OK;
    if (withStandardIndex) {
        hr = AppendStandardIndex();
        if (FAILED(hr)) return hr;
    }
    hr = PatchU32(File(), moviStart_ + 4, static_cast<DWORD>(File().Size() - (moviStart_ + 8)));
    if (FAILED(hr)) return hr;
    if (riffCount_ == 1) {
        firstRiffFrames_ = static_cast<DWORD>(riffFrames_.size());
        hr = AppendLegacyIndex();
        if (FAILED(hr)) return hr;
    }
    return PatchU32(File(), riffStart_ + 4, static_cast<DWORD>(File().Size() - (riffStart_ + 8)));
}

HRESULT DvAviWriter::StartContinuation() {
    if (riffCount_ >= limits_.maxRiffs) return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    riffStart_ = File().Size();
    moviStart_ = riffStart_ + 12;
    riffFrames_.clear();
    ++riffCount_;
    HeaderBytes h;
    h.List("RIFF", kUnsizedPlaceholder, "AVIX").List("LIST", kUnsizedPlaceholder, "movi");
    return File().Append(h.Data(), h.Size());
}

HRESULT DvAviWriter::AppendStandardIndex() {
    const DWORD frameSize = TraitsOf(system_).frameSize;
    const DWORD chunkSize = StandardIndexChunkSize(riffFrames_.size());
    // Entries point at the frames' data relative to the RIFF's start, which keeps them 32-bit.
    HeaderBytes h;
    h.Chunk("ix00", chunkSize)
        .U16(2)  // longs per entry
        .U8(0)
        .U8(kIndexOfChunks)
        .U32(static_cast<DWORD>(riffFrames_.size()))
        .FourCc(kFrameChunkId)
        .U64(riffStart_)
        .U32(0);
    for (ULONGLONG dataOffset : riffFrames_) h.U32(static_cast<DWORD>(dataOffset - riffStart_)).U32(frameSize);
    superIndex_.push_back({File().Size(), kChunkHeaderBytes + chunkSize, static_cast<DWORD>(riffFrames_.size())});
    return File().Append(h.Data(), h.Size());
}

HRESULT DvAviWriter::AppendLegacyIndex() {
    const DWORD frameSize = TraitsOf(system_).frameSize;
    // idx1 offsets count from the 'movi' type of the list, and name the chunk headers.
    const ULONGLONG base = moviStart_ + 8;
    HeaderBytes h;
    h.Chunk("idx1", LegacyIndexChunkSize(riffFrames_.size()));
    for (ULONGLONG dataOffset : riffFrames_)
        h.FourCc(kFrameChunkId).U32(kIdx1KeyFrame).U32(static_cast<DWORD>(dataOffset - kChunkHeaderBytes - base)).U32(frameSize);
    return File().Append(h.Data(), h.Size());
}

HRESULT DvAviWriter::PatchHeaders() {
    HRESULT hr = PatchU32(File(), kTotalFramesOffset, firstRiffFrames_);
    if (FAILED(hr)) return hr;
    hr = PatchU32(File(), kStreamLengthPosition, static_cast<DWORD>(FramesWritten()));
    if (FAILED(hr) || riffCount_ == 1) return hr;

    HeaderBytes superIndex;
    superIndex.Chunk("indx", SuperIndexChunkSize(limits_.maxRiffs))
        .U16(4)  // longs per entry
        .U8(0)
        .U8(kIndexOfIndexes)
        .U32(static_cast<DWORD>(superIndex_.size()))
        .FourCc(kFrameChunkId)
        .Zeros(12);
    for (const SuperIndexEntry& entry : superIndex_) superIndex.U64(entry.offset).U32(entry.size).U32(entry.frames);
    hr = File().Patch(kSuperIndexOffset, superIndex.Data(), superIndex.Size());
    if (FAILED(hr)) return hr;

    HeaderBytes odml;
    odml.List("LIST", kOdmlListSize, "odml").Chunk("dmlh", kExtendedHeaderSize).U32(static_cast<DWORD>(FramesWritten()));
    const ULONGLONG odmlOffset = kSuperIndexOffset + kChunkHeaderBytes + SuperIndexChunkSize(limits_.maxRiffs);
    return File().Patch(odmlOffset, odml.Data(), odml.Size());
}

}  // namespace dvclip
