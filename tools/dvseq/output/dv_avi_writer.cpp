#include "dvseq/output/dv_avi_writer.h"

#include "avi/avi_format.h"
#include "engine/dv_stream_probe.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace dvclip {

namespace {

// The first RIFF's headers start as readers that take them at fixed offsets expect.
constexpr ULONGLONG kHeaderListSizeOffset = 16;
constexpr ULONGLONG kTotalFramesOffset = 48;  // avih dwTotalFrames

constexpr DWORD kChunkHeaderBytes = 8;
constexpr DWORD kExtendedHeaderSize = 248;  // dmlh
constexpr DWORD kOdmlListSize = 4 + kChunkHeaderBytes + kExtendedHeaderSize;

constexpr DWORD kAvifIsInterleaved = 0x100;
constexpr DWORD kUnsizedPlaceholder = 0;

// The chunk ids: stream 0 of a type-1 file, interleaved DV; of a type-2 file, the DV frames and
// stream 1, the sound.
constexpr char kInterleavedChunkId[] = "00__";
constexpr char kVideoChunkId[] = "00dc";
constexpr char kSoundChunkId[] = "01wb";
constexpr DWORD kSoundBlockAlign = 4;  // two channels of 16-bit samples
constexpr DWORD kBitmapHeaderSize = 40;
constexpr DWORD kWaveFormatSize = 18;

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

// The first RIFF's headers up to the frames: RIFF, hdrl with avih, each stream's strl (strh,
// strf, the room for its super index) and the room for the odml list, then the 'movi' list's header.
ULONGLONG FirstHeadersBytes(const AviLayoutLimits& limits, DvAviType type) {
    const ULONGLONG superIndexRoom = kChunkHeaderBytes + SuperIndexChunkSize(limits.maxRiffs);
    const ULONGLONG streamList = 12 + (kChunkHeaderBytes + 56) + superIndexRoom;
    ULONGLONG bytes = 12 + 12 + (kChunkHeaderBytes + 56) + (kChunkHeaderBytes + kOdmlListSize) + 12;
    if (type == DvAviType::Type1) return bytes + streamList + kChunkHeaderBytes + sizeof(DVINFO);
    return bytes + streamList + kChunkHeaderBytes + kBitmapHeaderSize + streamList + kChunkHeaderBytes +
           kWaveFormatSize;
}
constexpr ULONGLONG kContinuationHeadersBytes = 12 + 12;  // RIFF 'AVIX', LIST 'movi'

// Whether a RIFF of riffBytes so far, holding framesInRiff frames of `streams` chunks each, takes
// one more frame of frameBytes (its chunks with their headers) and still fits the limit with
// the indexes it will end with.
bool RiffTakesFrame(ULONGLONG riffBytes, size_t framesInRiff, bool firstRiff, ULONGLONG frameBytes, DWORD streams,
                    const AviLayoutLimits& limits) {
    // A RIFF holds at least one frame, whatever the limit.
    if (framesInRiff == 0) return true;
    const size_t frames = framesInRiff + 1;
    // The first RIFF's standard indexes are counted too: whether it gets them is known only later.
    ULONGLONG projected = riffBytes + frameBytes + streams * (kChunkHeaderBytes + StandardIndexChunkSize(frames));
    if (firstRiff) projected += kChunkHeaderBytes + LegacyIndexChunkSize(frames * streams);
    return projected <= limits.riffBytes;
}

}  // namespace

DWORD DvAviMostSoundBytes(DvSystem system) { return DvAudioMostSamples(system) * kSoundBlockAlign; }

ULONGLONG DvAviFileBytes(ULONGLONG frames, DWORD frameSize, AviLayoutLimits limits, DvAviType type) {
    const DWORD streams = type == DvAviType::Type2 ? 2 : 1;
    ULONGLONG frameBytes = kChunkHeaderBytes + frameSize;
    if (type == DvAviType::Type2) {
        const DvSystem system =
            frameSize == TraitsOf(DvSystem::Ntsc525).frameSize ? DvSystem::Ntsc525 : DvSystem::Pal625;
        frameBytes += kChunkHeaderBytes + DvAviMostSoundBytes(system);
    }
    ULONGLONG bytes = FirstHeadersBytes(limits, type), riffStart = 0;
    size_t framesInRiff = 0;
    DWORD riffs = 1;
    for (ULONGLONG frame = 0; frame < frames; ++frame) {
        if (!RiffTakesFrame(bytes - riffStart, framesInRiff, riffs == 1, frameBytes, streams, limits)) {
            bytes += streams * (kChunkHeaderBytes + StandardIndexChunkSize(framesInRiff));
            if (riffs == 1) bytes += kChunkHeaderBytes + LegacyIndexChunkSize(framesInRiff * streams);
            riffStart = bytes;
            bytes += kContinuationHeadersBytes;
            ++riffs;
            framesInRiff = 0;
        }
        bytes += frameBytes;
        ++framesInRiff;
    }
    if (riffs > 1) return bytes + streams * (kChunkHeaderBytes + StandardIndexChunkSize(framesInRiff));
    return bytes + kChunkHeaderBytes + LegacyIndexChunkSize(framesInRiff * streams);
}

DvAviWriter::DvAviWriter(std::wstring path, const DVINFO* streamInfo, AviLayoutLimits limits, DvAviType type)
    : FrameWriter(std::move(path)), limits_(limits), type_(type) {
    if (streamInfo != nullptr) {
        streamInfo_ = *streamInfo;
        haveStreamInfo_ = true;
    }
    streams_[0].chunkId = type == DvAviType::Type2 ? kVideoChunkId : kInterleavedChunkId;
    streams_[1].chunkId = kSoundChunkId;
}

HRESULT DvAviWriter::StartFile(DvSystem system, const BYTE* firstFrame) {
    system_ = system;
    if (!haveStreamInfo_) streamInfo_ = ToDvInfo(DvInfoFromFrame(firstFrame, system));
    const DvSystemTraits& traits = TraitsOf(system);
    const DWORD superIndexChunk = SuperIndexChunkSize(limits_.maxRiffs);
    const bool type2 = type_ == DvAviType::Type2;
    if (type2) {
        // The sound stream takes the rate of the first frame's sound (48 kHz when it has none).
        std::uint32_t samples = 0;
        if (!DvFrameSound(firstFrame, system, &soundRate_, &samples)) soundRate_ = DvAudioRate::Hz48000;
        soundBuffer_.resize(kChunkHeaderBytes + DvAviMostSoundBytes(system));
    }
    const DWORD soundRate = SamplesPerSecond(soundRate_);

    HeaderBytes h;
    h.List("RIFF", kUnsizedPlaceholder, "AVI ");
    h.List("LIST", kUnsizedPlaceholder, "hdrl");
    h.Chunk("avih", 56)
        .U32(traits.microSecPerFrame)
        .U32(static_cast<DWORD>(ULONGLONG(traits.frameSize) * traits.rate / traits.scale))
        .U32(0)  // padding granularity
        .U32(kMainHeaderHasIndex | kAvifIsInterleaved)
        .U32(0)  // total frames, patched
        .U32(0)  // initial frames
        .U32(StreamCount())
        .U32(traits.frameSize)  // suggested buffer size
        .U32(720)
        .U32(traits.height)
        .Zeros(16);
    std::vector<DWORD> listSizeOffsets;
    // One stream list: strh (the caller's fields from fccType to dwStart), strf, and the room
    // for the super index, which is used only when a second RIFF comes.
    const auto streamList = [&](DWORD stream, const char* type, const char* handler, DWORD scale, DWORD rate,
                                DWORD suggested, DWORD sampleSize) {
        listSizeOffsets.push_back(h.Size() + 4);
        h.List("LIST", kUnsizedPlaceholder, "strl");
        h.Chunk("strh", 56).FourCc(type);
        if (handler != nullptr)
            h.FourCc(handler);
        else
            h.U32(0);
        h.U32(0)     // flags
            .U16(0)  // priority
            .U16(0)  // language
            .U32(0)  // initial frames
            .U32(scale)
            .U32(rate)
            .U32(0);  // start
        streams_[stream].lengthOffset = h.Size();
        h.U32(0)  // length, patched
            .U32(suggested)
            .U32(0xFFFFFFFF)  // default quality
            .U32(sampleSize)
            .U16(0)
            .U16(0)
            .U16(stream == 0 ? 720 : 0)
            .U16(static_cast<WORD>(stream == 0 ? traits.height : 0));
    };
    const auto superIndexRoom = [&](DWORD stream) {
        streams_[stream].superIndexOffset = h.Size();
        h.Chunk("JUNK", superIndexChunk).Zeros(superIndexChunk);
    };
    std::vector<DWORD> listEnds;
    if (!type2) {
        streamList(0, "iavs", "dvsd", traits.scale, traits.rate, traits.frameSize, 0);
        h.Chunk("strf", sizeof(DVINFO))
            .U32(streamInfo_.dwDVAAuxSrc)
            .U32(streamInfo_.dwDVAAuxCtl)
            .U32(streamInfo_.dwDVAAuxSrc1)
            .U32(streamInfo_.dwDVAAuxCtl1)
            .U32(streamInfo_.dwDVVAuxSrc)
            .U32(streamInfo_.dwDVVAuxCtl)
            .Zeros(8);
        superIndexRoom(0);
        listEnds.push_back(h.Size());
    } else {
        streamList(0, "vids", "dvsd", traits.scale, traits.rate, traits.frameSize, 0);
        h.Chunk("strf", kBitmapHeaderSize)
            .U32(kBitmapHeaderSize)
            .U32(720)
            .U32(traits.height)
            .U16(1)   // planes
            .U16(24)  // bits per pixel
            .FourCc("dvsd")
            .U32(traits.frameSize)
            .Zeros(16);
        superIndexRoom(0);
        listEnds.push_back(h.Size());
        streamList(1, "auds", nullptr, kSoundBlockAlign, soundRate * kSoundBlockAlign, DvAviMostSoundBytes(system),
                   kSoundBlockAlign);
        h.Chunk("strf", kWaveFormatSize)
            .U16(1)  // PCM
            .U16(2)
            .U32(soundRate)
            .U32(soundRate * kSoundBlockAlign)
            .U16(kSoundBlockAlign)
            .U16(16)
            .U16(0);  // no extra format bytes
        superIndexRoom(1);
        listEnds.push_back(h.Size());
    }
    odmlOffset_ = h.Size();
    h.Chunk("JUNK", kOdmlListSize).Zeros(kOdmlListSize);
    const DWORD headerListEnd = h.Size();
    h.List("LIST", kUnsizedPlaceholder, "movi");

    HRESULT hr = File().Append(h.Data(), h.Size());
    if (FAILED(hr)) return hr;
    hr = PatchU32(File(), kHeaderListSizeOffset, headerListEnd - static_cast<DWORD>(kHeaderListSizeOffset + 4));
    if (FAILED(hr)) return hr;
    for (size_t i = 0; i < listEnds.size(); ++i) {
        hr = PatchU32(File(), listSizeOffsets[i], listEnds[i] - (listSizeOffsets[i] + 4));
        if (FAILED(hr)) return hr;
    }

    riffCount_ = 1;
    riffStart_ = 0;
    moviStart_ = headerListEnd;
    // Enough for a full RIFF, so that the frame path does not allocate.
    ULONGLONG perRiff = limits_.riffBytes / (kChunkHeaderBytes + traits.frameSize) + 1;
    riffChunks_.reserve(static_cast<size_t>(std::min<ULONGLONG>(perRiff, 1u << 16)) * StreamCount());
    for (Stream& stream : streams_) stream.superIndex.reserve(limits_.maxRiffs);
    return S_OK;
}

DWORD DvAviWriter::FillSound(const BYTE* frame) {
    DvAudioRate rate = soundRate_;
    std::uint32_t samples = 0;
    BYTE* pcm = soundBuffer_.data() + kChunkHeaderBytes;
    if (DvFrameSound(frame, system_, &rate, &samples) && rate == soundRate_) {
        ReadDvAudioSamples(frame, system_, pcm, samples);
    } else {
        // As many samples as the stream's timing gives this frame, so that the sound stays in
        // step with the pictures.
        const ULONGLONG n = streams_[0].length;
        samples = static_cast<std::uint32_t>(DvAudioFrameStart(system_, soundRate_, n + 1) -
                                             DvAudioFrameStart(system_, soundRate_, n));
        std::memset(pcm, 0, samples * kSoundBlockAlign);
        ++silencedFrames_;
    }
    streams_[1].length += samples;
    return samples * kSoundBlockAlign;
}

HRESULT DvAviWriter::AppendChunk(const char* id, const BYTE* data, DWORD size, BYTE* room, DWORD roomSize,
                                 DWORD stream) {
    riffChunks_.push_back({File().Size() + kChunkHeaderBytes, size, stream});
    // With room in front of the data the chunk header goes out with it in one write; a write
    // of its own costs as much as the frame's.
    if (roomSize >= kChunkHeaderBytes) {
        BYTE* chunk = room + roomSize - kChunkHeaderBytes;
        WriteChunkHeader(chunk, id, size);
        return File().Append(chunk, kChunkHeaderBytes + size);
    }
    BYTE header[kChunkHeaderBytes];
    WriteChunkHeader(header, id, size);
    HRESULT hr = File().Append(header, kChunkHeaderBytes);
    if (FAILED(hr)) return hr;
    return File().Append(data, size);
}

HRESULT DvAviWriter::AppendFrame(const BYTE* frame, DWORD size, BYTE* room, DWORD roomSize) {
    const DWORD soundBytes = type_ == DvAviType::Type2 ? FillSound(frame) : 0;
    const ULONGLONG frameBytes =
        kChunkHeaderBytes + size + (type_ == DvAviType::Type2 ? kChunkHeaderBytes + soundBytes : 0);
    if (!FrameFitsInRiff(frameBytes)) {
        HRESULT hr = CloseRiff(true);
        if (FAILED(hr)) return hr;
        hr = StartContinuation();
        if (FAILED(hr)) return hr;
    }
    HRESULT hr = AppendChunk(streams_[0].chunkId, frame, size, room, roomSize, 0);
    if (FAILED(hr)) return hr;
    ++streams_[0].length;
    ++riffFrameCount_;
    if (type_ != DvAviType::Type2) return S_OK;
    return AppendChunk(kSoundChunkId, soundBuffer_.data() + kChunkHeaderBytes, soundBytes, soundBuffer_.data(),
                       kChunkHeaderBytes, 1);
}

HRESULT DvAviWriter::FinishFile() {
    HRESULT hr = CloseRiff(riffCount_ > 1);
    if (FAILED(hr)) return hr;
    return PatchHeaders();
}

bool DvAviWriter::FrameFitsInRiff(ULONGLONG bytes) const {
    return RiffTakesFrame(File().Size() - riffStart_, riffFrameCount_, riffCount_ == 1, bytes, StreamCount(), limits_);
}

HRESULT DvAviWriter::CloseRiff(bool withStandardIndex) {
    HRESULT hr = S_OK;
    if (withStandardIndex) {
        for (DWORD stream = 0; stream < StreamCount(); ++stream) {
            hr = AppendStandardIndex(stream);
            if (FAILED(hr)) return hr;
        }
    }
    hr = PatchU32(File(), moviStart_ + 4, static_cast<DWORD>(File().Size() - (moviStart_ + 8)));
    if (FAILED(hr)) return hr;
    if (riffCount_ == 1) {
        firstRiffFrames_ = riffFrameCount_;
        hr = AppendLegacyIndex();
        if (FAILED(hr)) return hr;
    }
    return PatchU32(File(), riffStart_ + 4, static_cast<DWORD>(File().Size() - (riffStart_ + 8)));
}

HRESULT DvAviWriter::StartContinuation() {
    if (riffCount_ >= limits_.maxRiffs) return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    riffStart_ = File().Size();
    moviStart_ = riffStart_ + 12;
    riffChunks_.clear();
    riffFrameCount_ = 0;
    ++riffCount_;
    HeaderBytes h;
    h.List("RIFF", kUnsizedPlaceholder, "AVIX").List("LIST", kUnsizedPlaceholder, "movi");
    return File().Append(h.Data(), h.Size());
}

HRESULT DvAviWriter::AppendStandardIndex(DWORD stream) {
    DWORD entries = 0, duration = 0;
    for (const Chunk& chunk : riffChunks_) {
        if (chunk.stream != stream) continue;
        ++entries;
        duration += stream == 0 ? 1 : chunk.size / kSoundBlockAlign;
    }
    const DWORD chunkSize = StandardIndexChunkSize(entries);
    char id[5] = "ix00";
    id[3] = static_cast<char>('0' + stream);
    // Entries point at the chunks' data relative to the RIFF's start, which keeps them 32-bit.
    HeaderBytes h;
    h.Chunk(id, chunkSize)
        .U16(2)  // longs per entry
        .U8(0)
        .U8(kIndexOfChunks)
        .U32(entries)
        .FourCc(streams_[stream].chunkId)
        .U64(riffStart_)
        .U32(0);
    for (const Chunk& chunk : riffChunks_)
        if (chunk.stream == stream) h.U32(static_cast<DWORD>(chunk.dataOffset - riffStart_)).U32(chunk.size);
    streams_[stream].superIndex.push_back({File().Size(), kChunkHeaderBytes + chunkSize, duration});
    return File().Append(h.Data(), h.Size());
}

HRESULT DvAviWriter::AppendLegacyIndex() {
    // idx1 offsets count from the 'movi' type of the list, and name the chunk headers.
    const ULONGLONG base = moviStart_ + 8;
    HeaderBytes h;
    h.Chunk("idx1", LegacyIndexChunkSize(riffChunks_.size()));
    for (const Chunk& chunk : riffChunks_)
        h.FourCc(streams_[chunk.stream].chunkId)
            .U32(kIdx1KeyFrame)
            .U32(static_cast<DWORD>(chunk.dataOffset - kChunkHeaderBytes - base))
            .U32(chunk.size);
    return File().Append(h.Data(), h.Size());
}

HRESULT DvAviWriter::PatchHeaders() {
    HRESULT hr = PatchU32(File(), kTotalFramesOffset, firstRiffFrames_);
    if (FAILED(hr)) return hr;
    for (DWORD stream = 0; stream < StreamCount(); ++stream) {
        hr = PatchU32(File(), streams_[stream].lengthOffset, static_cast<DWORD>(streams_[stream].length));
        if (FAILED(hr)) return hr;
    }
    if (riffCount_ == 1) return S_OK;

    for (DWORD stream = 0; stream < StreamCount(); ++stream) {
        const Stream& s = streams_[stream];
        HeaderBytes superIndex;
        superIndex.Chunk("indx", SuperIndexChunkSize(limits_.maxRiffs))
            .U16(4)  // longs per entry
            .U8(0)
            .U8(kIndexOfIndexes)
            .U32(static_cast<DWORD>(s.superIndex.size()))
            .FourCc(s.chunkId)
            .Zeros(12);
        for (const SuperIndexEntry& entry : s.superIndex)
            superIndex.U64(entry.offset).U32(entry.size).U32(entry.duration);
        hr = File().Patch(s.superIndexOffset, superIndex.Data(), superIndex.Size());
        if (FAILED(hr)) return hr;
    }

    HeaderBytes odml;
    odml.List("LIST", kOdmlListSize, "odml")
        .Chunk("dmlh", kExtendedHeaderSize)
        .U32(static_cast<DWORD>(FramesWritten()));
    return File().Patch(odmlOffset_, odml.Data(), odml.Size());
}

}  // namespace dvclip
