/*
 * Builds DV test files, as raw DV or as type-1 or type-2 AVI, whose frames can be recomputed later
 * and compared with what a reader returns. A recipe decides the system, frame source, indexes and
 * deliberate damage; WriteDvAvi checks it, lays out the RIFF structure and hands raw DV to
 * WriteRawDv. Both writers take frame bytes from the same generators that ExpectedFrame uses, so
 * file and expectation agree. Records gather headers and index entries in memory, while
 * FixtureFile writes forward and queues the sizes and offsets that become known later; Finish must
 * be called last to put them in place. Offsets of the frame data are returned through the layout,
 * on success alone.
 */
#include "dv_avi_fixture.h"

#include "test_paths.h"

#include "base/unique_resource.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace dvclip {

namespace dvtest {
namespace {

// The DV frame geometry all sizes derive from: a 625/50 frame has 12 sequences, so 12 * 150 * 80 =
// 144000 bytes, and a 525/60 frame has 10, so 120000 bytes.
constexpr DWORD kDifBlockSize = 80;
constexpr DWORD kBlocksPerSequence = 150;
constexpr DWORD kFrameWidth = 720;
constexpr DWORD kChunkHeaderSize = 8;
constexpr DWORD kJunkChunkSize = 2040;   // stands between frames with junkEvery
constexpr DWORD kAudioChunkSize = 7680;  // 48 kHz 16-bit stereo for 1/25 s
// A long gap is cut into chunks of at most this size, because a chunk's size field holds 32 bits.
constexpr ULONGLONG kMaxGapChunkSize = 1ull << 30;
// The largest size a RIFF header can state; WriteDvAvi refuses a recipe whose first RIFF would
// exceed it.
constexpr ULONGLONG kMaxRiffSize = 0xFFFFFFFFull;

// Where the stamp lives: the reserved bytes of the first DIF block (the header block of
// sequence 0), after its eight header bytes, so the frame still opens with a valid header.
constexpr size_t kStampOffset = 8;
constexpr size_t kStampSize = 16;
constexpr BYTE kStampMagic[4] = {'D', 'V', 't', 's'};

// Packs four characters with the first in the lowest byte, so that writing the value little-endian
// puts them in the file in reading order. The array reference of five (four characters and the
// terminator) makes a literal of another length fail to compile. The cast through BYTE keeps a
// negative char from spreading its sign into the higher bytes.
constexpr FOURCC Fcc(const char (&s)[5]) {
    return static_cast<FOURCC>(static_cast<BYTE>(s[0])) | (static_cast<FOURCC>(static_cast<BYTE>(s[1])) << 8) |
           (static_cast<FOURCC>(static_cast<BYTE>(s[2])) << 16) | (static_cast<FOURCC>(static_cast<BYTE>(s[3])) << 24);
}

DWORD SequenceCount(DvSystem system) { return system == DvSystem::Pal625 ? 12 : 10; }
DWORD FrameHeight(DvSystem system) { return system == DvSystem::Pal625 ? 576 : 480; }

// Mixes both numbers in wrapping unsigned arithmetic, so that a stamp with a changed id or index
// is noticed. It is not zero for zeros: id 0 and index 0 give 0xFFFFFFFF ^ 0x5BD1E995 =
// 0xA42E166A, so a zeroed stamp does not pass. StampedFrame also seeds its pattern with it, so
// changing the formula changes the frames' bytes.
DWORD StampCheck(DWORD fileId, DWORD frameIndex) {
    return ~(fileId * 0x9E3779B1u) ^ (frameIndex * 0x85EBCA77u + 0x5BD1E995u);
}

void PutLe32(BYTE* at, DWORD value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<BYTE>(value >> (8 * i));
}

DWORD GetLe32(const BYTE* at) {
    return static_cast<DWORD>(at[0]) | (static_cast<DWORD>(at[1]) << 8) | (static_cast<DWORD>(at[2]) << 16) |
           (static_cast<DWORD>(at[3]) << 24);
}

// Little-endian record builder for headers and index chunks.
class Record {
public:
    // The wider appenders are built on this one, low half first, so U32(0x12345678) appends 78 56
    // 34 12. Each returns the record, which lets a header be written as one chain in field order;
    // the order of the calls is the file format.
    Record& U8(BYTE v) {
        bytes_.push_back(v);
        return *this;
    }
    Record& U16(WORD v) {
        U8(static_cast<BYTE>(v));
        return U8(static_cast<BYTE>(v >> 8));
    }
    Record& U32(DWORD v) {
        U16(static_cast<WORD>(v));
        return U16(static_cast<WORD>(v >> 16));
    }
    Record& U64(ULONGLONG v) {
        U32(static_cast<DWORD>(v));
        return U32(static_cast<DWORD>(v >> 32));
    }
    Record& Zeros(size_t n) {
        bytes_.insert(bytes_.end(), n, 0);
        return *this;
    }
    Record& Bytes(const void* data, size_t n) {
        const BYTE* p = static_cast<const BYTE*>(data);
        bytes_.insert(bytes_.end(), p, p + n);
        return *this;
    }
    // Overwrites the 32-bit field at offset, written before.
    void PatchU32(size_t offset, DWORD v) {
        // The four bytes must already exist: the offset is not checked and the record does not
        // grow.
        for (int i = 0; i < 4; ++i) bytes_[offset + i] = static_cast<BYTE>(v >> (8 * i));
    }
    const std::vector<BYTE>& bytes() const { return bytes_; }
    DWORD size() const { return static_cast<DWORD>(bytes_.size()); }

private:
    std::vector<BYTE> bytes_;
};

// Sequential writer of one file with holes for skipped ranges and 32/64-bit fields patched
// once their values are known (list sizes, index offsets).
class FixtureFile {
public:
    // Replaces an existing file and shares it with nobody, so it cannot be opened elsewhere until
    // Finish closes the handle. A failure is returned here and not kept in status_, so the caller
    // must stop on it.
    HRESULT Create(const std::string& path) {
        file_.reset(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
        return file_ ? S_OK : HRESULT_FROM_WIN32(GetLastError());
    }

    // The logical end of what was written or skipped so far. It is tracked here and not asked of
    // the system, so it also counts holes that have not reached the disk.
    ULONGLONG Position() const { return position_; }
    HRESULT Status() const { return status_; }

    // Every write names its position, so that skipping a hole costs no call.
    void Write(const void* data, DWORD size) {
        // The first failure sticks: later writes and skips do nothing, so callers can lay out a
        // whole file without checking each call and read the result from Finish.
        if (FAILED(status_)) return;
        OVERLAPPED at = {};
        // The 64-bit position is split over the two halves of the structure. On a handle opened
        // without the overlapped flag the write still completes before the call returns, but it
        // starts at this offset.
        at.Offset = static_cast<DWORD>(position_);
        at.OffsetHigh = static_cast<DWORD>(position_ >> 32);
        DWORD written = 0;
        if (!WriteFile(file_.get(), data, size, &written, &at) || written != size) {
            status_ = Win32Failure();
            return;
        }
        position_ += size;
        endsInHole_ = false;
    }
    void Write(const Record& record) { Write(record.bytes().data(), record.size()); }

    // Leaves a hole: the range reads as zeros and takes no disk space where the file system
    // keeps holes.
    void Skip(ULONGLONG size) {
        if (FAILED(status_) || size == 0) return;
        if (!sparseMarked_) {
            DWORD returned = 0;
            // Wine and Linux keep holes without it; a real NTFS volume needs the flag.
            DeviceIoControl(file_.get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
            // Set whatever the call returned: the flag is asked for once per file, and without it
            // the range still reads as zeros but may take disk space.
            sparseMarked_ = true;
        }
        position_ += size;
        endsInHole_ = true;
    }

    // Writes a chunk header and returns the position of its size field.
    ULONGLONG BeginChunk(FOURCC id, DWORD size = 0) {
        // The size field follows the four bytes of the id. No pad byte is added after the data,
        // though RIFF aligns chunks to even offsets, so callers must pass even sizes.
        const ULONGLONG sizeField = position_ + 4;
        Write(Record().U32(id).U32(size));
        return sizeField;
    }
    // A list (or RIFF) header with a size to be patched by EndList.
    ULONGLONG BeginList(FOURCC id, FOURCC type) {
        // The size is written as 0 for now. The list type that follows belongs to the list's
        // contents and is counted in its size.
        const ULONGLONG sizeField = BeginChunk(id);
        Write(Record().U32(type));
        return sizeField;
    }
    // The size counts from just behind the size field. A list begun at position 0 has its size
    // field at 4 and its type at 8 to 11; ended empty at position 12 it gets 12 - 4 - 4 = 4, the
    // type alone. Lists may nest, since the caller holds each list's size field position.
    void EndList(ULONGLONG sizeField) { Patch(sizeField, Record().U32(static_cast<DWORD>(position_ - sizeField - 4))); }
    void Chunk(FOURCC id, const Record& data) {
        BeginChunk(id, data.size());
        Write(data);
    }

    // Queued, not written, so the current position stays where the next chunk goes. The patches
    // are applied in the order they were queued, so a later one wins where two overlap.
    void Patch(ULONGLONG offset, const Record& bytes) { patches_.push_back({offset, bytes}); }

    // Applies the patches and cuts the file to truncateTo when that is set.
    HRESULT Finish(std::optional<ULONGLONG> truncateTo) {
        for (const PendingPatch& patch : patches_) {
            if (!Seek(patch.offset)) break;
            Write(patch.bytes);
        }
        ULONGLONG end = position_;
        if (truncateTo) end = *truncateTo;
        if (SUCCEEDED(status_) && (truncateTo || endsInHole_)) {
            LARGE_INTEGER target;
            target.QuadPart = static_cast<LONGLONG>(end);
            if (!SetFilePointerEx(file_.get(), target, nullptr, FILE_BEGIN) || !SetEndOfFile(file_.get())) {
                status_ = Win32Failure();
            }
        }
        // Closed on success and on failure alike. The file was opened without sharing, so a caller
        // can open or delete it only after this.
        file_.reset();
        return status_;
    }

private:
    struct PendingPatch {
        ULONGLONG offset;
        Record bytes;
    };

    static HRESULT Win32Failure() {
        const DWORD error = GetLastError();
        // A short write may leave no error code. HRESULT_FROM_WIN32(0) would be S_OK and the
        // failure would be lost, hence E_FAIL.
        return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
    }

    // Moves only the tracked position; there is no system call, because Write passes its position
    // with the data.
    bool Seek(ULONGLONG offset) {
        if (FAILED(status_)) return false;
        position_ = offset;
        return true;
    }

    UniqueFile file_;
    ULONGLONG position_ = 0;
    HRESULT status_ = S_OK;
    bool endsInHole_ = false;
    bool sparseMarked_ = false;
    std::vector<PendingPatch> patches_;
};

// xorshift32: cheap, deterministic and with no runs that would look like chunk structure.
class PatternGenerator {
public:
    // A state of zero would stay zero through every shift and xor and yield nothing but zero
    // bytes, so a zero seed is replaced.
    explicit PatternGenerator(DWORD seed) : state_(seed ? seed : 0x2545F491u) {}
    BYTE Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        // The top byte of the new state. After a small seed the first bytes are small too: seed 1
        // steps to 0x00042021, whose top byte is 0.
        return static_cast<BYTE>(state_ >> 24);
    }

private:
    DWORD state_;
};

// The three ID bytes of a DIF block: section type, sequence and block number.
void PutDifBlockId(BYTE* block, BYTE sectionByte, DWORD sequence, DWORD blockNumber) {
    // The sequence number takes the high four bits of the second byte, which is enough for 0 to
    // 11: sequence 11 gives 0xB7. Bit 0x08 stays clear, marking the first channel; WriteRawDv sets
    // it for the second channel of a two-channel frame.
    block[0] = sectionByte;
    block[1] = static_cast<BYTE>((sequence << 4) | 0x07);
    block[2] = static_cast<BYTE>(blockNumber);
}

// Fills the whole block first, so it must run before anything else is put into it. Bytes 8 to 79
// are left 0xFF; the stamp later takes some of them.
void PutHeaderBlock(BYTE* block, DvSystem system, DWORD sequence) {
    std::memset(block, 0xFF, kDifBlockSize);
    PutDifBlockId(block, 0x1F, sequence, 0);
    const bool pal = system == DvSystem::Pal625;
    block[3] = pal ? 0xBF : 0x3F;  // top bit: 625/50 system
    const BYTE trackInfo = pal ? 0x78 : 0x79;
    block[4] = static_cast<BYTE>(trackInfo | 0x80);
    block[5] = trackInfo;
    block[6] = trackInfo;
    block[7] = trackInfo;
}

// A pack is five bytes, the id and then the payload with its low byte first: id 0x50 with
// 0x80E000D8 becomes 50 D8 00 E0 80. That is how a DVINFO field keeps the four bytes of its pack.
void PutPack(BYTE* at, BYTE id, DWORD payload) {
    at[0] = id;
    PutLe32(at + 1, payload);
}

// The packs a DVINFO is built from, as a DV frame carries them: the VAUX source and control
// packs first in the first VAUX block of a sequence, the AAUX source and control packs in its
// first two audio blocks (of the first or the second audio channel half). block is block n of
// its sequence; audioBlocks counts the audio blocks written so far, this one included.
void PutAuxiliaryPacks(BYTE* block, DWORD n, DWORD audioBlocks, DvSystem system, bool secondHalf) {
    // The values come from the system's defaults and not from the recipe, so an override in
    // recipe.dvInfo changes the stream format of a type-1 file but leaves the packs in the frames
    // as they are.
    const DVINFO info = DefaultDvInfo(system);
    if (n == 3) {
        PutPack(block + 3, 0x60, info.dwDVVAuxSrc);
        PutPack(block + 8, 0x61, info.dwDVVAuxCtl);
    } else if (n >= 6 && (n - 6) % 16 == 0 && audioBlocks <= 2) {
        // The audio blocks of a sequence are n = 6, 22, 38 and so on. At n = 6 the count is 1 and
        // the source pack is put; at n = 22 it is 2 and the control pack is put; later audio
        // blocks keep their pattern bytes.
        const bool source = audioBlocks == 1;
        const DWORD payload = secondHalf ? (source ? info.dwDVAAuxSrc1 : info.dwDVAAuxCtl1)
                                         : (source ? info.dwDVAAuxSrc : info.dwDVAAuxCtl);
        PutPack(block + 3, source ? 0x50 : 0x51, payload);
    }
}

// The header block of DIF sequence 0 of a stamped frame: the stamp lives in its reserved bytes.
void PutStampedHeaderBlock(BYTE* block, DvSystem system, DWORD fileId, DWORD frameIndex) {
    // The plain header must come first, since it overwrites the whole block. The stamp then takes
    // bytes 8 to 23: magic, file id, frame index and check, four bytes each, as ReadStamp expects
    // them.
    PutHeaderBlock(block, system, 0);
    BYTE* stamp = block + kStampOffset;
    std::memcpy(stamp, kStampMagic, sizeof(kStampMagic));
    PutLe32(stamp + 4, fileId);
    PutLe32(stamp + 8, frameIndex);
    PutLe32(stamp + 12, StampCheck(fileId, frameIndex));
}

// Returns an empty vector for a file that cannot be opened or fully read, for one above 64 MiB,
// and for an empty file; callers cannot tell these apart. The limit also keeps the size within the
// DWORD that ReadFile takes.
std::vector<BYTE> ReadWholeFile(const std::string& path) {
    UniqueFile file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return {};
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart > 64 * 1024 * 1024) return {};
    std::vector<BYTE> bytes(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    if (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) || read != bytes.size())
        return {};
    return bytes;
}

// One RIFF's share of the frames: the numbering of frames runs on across the RIFFs, so first +
// count is the first frame of the next one.
struct FramePlacement {
    DWORD riff;
    DWORD first;  // first frame of the RIFF
    DWORD count;  // frames in the RIFF
};

// Splits the frames in order, the last RIFF taking the rest: 10 frames at 4 per RIFF give 0-3, 4-7
// and 8-9. With framesPerRiff 0 all frames go into one RIFF. The result is empty only for no
// frames, which WriteDvAvi rejects before it uses the first element.
std::vector<FramePlacement> PlaceFrames(const FixtureRecipe& recipe) {
    std::vector<FramePlacement> riffs;
    const DWORD perRiff = recipe.framesPerRiff ? recipe.framesPerRiff : recipe.frameCount;
    for (DWORD first = 0, riff = 0; first < recipe.frameCount; first += perRiff, ++riff)
        riffs.push_back({riff, first, std::min(perRiff, recipe.frameCount - first)});
    return riffs;
}

// The frame count is that of the first RIFF alone; the total of a longer file goes into 'dmlh'.
// Divisions round down: 625/50 gives 40000 microseconds and 3600000 bytes per second, 525/60 gives
// 33366 and 3596403. The fields must add up to 56 bytes.
Record MainHeader(const FixtureRecipe& recipe, DWORD suggested, DWORD framesInFirstRiff) {
    const DWORD frameSize = FrameSize(recipe.system);
    const DWORD scale = StreamScale(recipe.system);
    const DWORD rate = StreamRate(recipe.system);
    Record avih;
    avih.U32(static_cast<DWORD>(static_cast<ULONGLONG>(scale) * 1000000 / rate))    // dwMicroSecPerFrame
        .U32(static_cast<DWORD>(static_cast<ULONGLONG>(frameSize) * rate / scale))  // dwMaxBytesPerSec
        .U32(0)                                                                     // dwPaddingGranularity
        .U32(AVIF_HASINDEX | AVIF_ISINTERLEAVED)
        .U32(framesInFirstRiff)
        .U32(0)                                          // dwInitialFrames
        .U32(recipe.kind == FileKind::Type2Avi ? 2 : 1)  // dwStreams
        .U32(suggested)
        .U32(kFrameWidth)
        .U32(FrameHeight(recipe.system))
        .Zeros(16);
    return avih;
}

// A type-1 file has a single interleaved stream ('iavs') that carries sound inside the DV frames,
// a type-2 file a plain video stream. Each damage handled here changes one field and leaves the
// rest valid, so a reader's refusal can be tied to that field. The length counts dropped frames
// too, as they keep their place in the stream.
Record StreamHeader(const FixtureRecipe& recipe, DWORD suggested) {
    const bool type2 = recipe.kind == FileKind::Type2Avi;
    Record strh;
    strh.U32(type2 ? streamtypeVIDEO : Fcc("iavs"))
        .U32(recipe.damage == Damage::WrongHandler ? Fcc("cvid") : Fcc("dvsd"))
        .U32(0)  // dwFlags
        .U16(0)  // wPriority
        .U16(0)  // wLanguage
        .U32(0)  // dwInitialFrames
        .U32(recipe.damage == Damage::ZeroScale ? 0 : StreamScale(recipe.system))
        .U32(recipe.damage == Damage::ZeroRate ? 0 : StreamRate(recipe.system))
        .U32(recipe.start)
        .U32(recipe.frameCount)  // dwLength
        .U32(suggested)
        .U32(0xFFFFFFFF)  // dwQuality: default
        .U32(0)           // dwSampleSize: chunks vary in principle
        .U16(0)
        .U16(0)
        .U16(static_cast<WORD>(kFrameWidth))
        .U16(static_cast<WORD>(FrameHeight(recipe.system)));
    return strh;
}

// The format depends on the stream type: a 40-byte BITMAPINFOHEADER for the video stream of type
// 2, the 32 bytes of a DVINFO in its own field order for type 1.
Record StreamFormat(const FixtureRecipe& recipe) {
    Record strf;
    if (recipe.kind == FileKind::Type2Avi) {
        strf.U32(40)  // biSize
            .U32(kFrameWidth)
            .U32(FrameHeight(recipe.system))
            .U16(1)   // biPlanes
            .U16(24)  // biBitCount
            .U32(Fcc("dvsd"))
            .U32(FrameSize(recipe.system))
            .Zeros(16);
        return strf;
    }
    const DVINFO info = RecipeDvInfo(recipe);
    strf.U32(info.dwDVAAuxSrc)
        .U32(info.dwDVAAuxCtl)
        .U32(info.dwDVAAuxSrc1)
        .U32(info.dwDVAAuxCtl1)
        .U32(info.dwDVVAuxSrc)
        .U32(info.dwDVVAuxCtl)
        .U32(info.dwDVReserved[0])
        .U32(info.dwDVReserved[1]);
    return strf;
}

// The sound of a type-2 file: 16-bit stereo PCM at 48 kHz, one chunk after every frame.
DWORD SoundChunkSize(DvSystem system) { return system == DvSystem::Pal625 ? kAudioChunkSize : 6404; }

// Counts in samples of 4 bytes, so rate / scale = 192000 / 4 = 48000 per second. A 625/50 frame
// has 7680 / 4 = 1920 samples, exactly 1/25 s, and 10 frames give a length of 19200. A 525/60
// frame has 6404 / 4 = 1601, the whole part of 48000 * 1001 / 30000 = 1601.6.
Record SoundStreamHeader(const FixtureRecipe& recipe) {
    Record strh;
    strh.U32(streamtypeAUDIO)
        .U32(0)
        .U32(0)
        .U16(0)
        .U16(0)
        .U32(0)
        .U32(4)       // dwScale: a sample of both channels
        .U32(192000)  // dwRate: bytes per second
        .U32(0)
        .U32(recipe.frameCount * (SoundChunkSize(recipe.system) / 4))
        .U32(SoundChunkSize(recipe.system))
        .U32(0xFFFFFFFF)
        .U32(4)  // dwSampleSize
        .U16(0)
        .U16(0)
        .U16(0)
        .U16(0);
    return strh;
}

Record SoundStreamFormat() {
    Record strf;
    strf.U16(1).U16(2).U32(48000).U32(192000).U16(4).U16(16).U16(0);  // WAVEFORMATEX, PCM
    return strf;
}

// Deterministic filler of the non-frame chunks, different from frame data.
Record FillerData(DWORD size, DWORD seed) {
    // The same size and seed give the same bytes, so a fixture is reproducible down to its filler.
    Record data;
    PatternGenerator pattern(seed);
    for (DWORD i = 0; i < size; ++i) data.U8(pattern.Next());
    return data;
}

}  // namespace

DWORD FrameSize(DvSystem system) { return SequenceCount(system) * kBlocksPerSequence * kDifBlockSize; }
DWORD StreamScale(DvSystem system) { return system == DvSystem::Pal625 ? 1 : 1001; }
DWORD StreamRate(DvSystem system) { return system == DvSystem::Pal625 ? 25 : 30000; }
// In units of 100 ns, rounded down: 400000 for 625/50 and 333666 for 525/60. The product 1001 *
// 10000000 does not fit 32 bits, hence the wider type.
LONGLONG FrameDuration(DvSystem system) {
    return static_cast<LONGLONG>(static_cast<ULONGLONG>(StreamScale(system)) * 10000000) / StreamRate(system);
}

// An explicit dvInfo wins outright, even over StampedSilent. Otherwise a silent recipe gets the
// defaults with the four audio fields zeroed.
DVINFO RecipeDvInfo(const FixtureRecipe& recipe) {
    if (recipe.dvInfo) return *recipe.dvInfo;
    DVINFO info = DefaultDvInfo(recipe.system);
    if (recipe.source == FrameSource::StampedSilent)
        info.dwDVAAuxSrc = info.dwDVAAuxCtl = info.dwDVAAuxSrc1 = info.dwDVAAuxCtl1 = 0;
    return info;
}

// Used both for the stream format and for the packs inside stamped frames, which keeps the two in
// agreement. The reserved fields stay zero from the initialisation.
DVINFO DefaultDvInfo(DvSystem system) {
    DVINFO info = {};
    if (system == DvSystem::Pal625) {
        info.dwDVAAuxSrc = 0x80E000D8;
        info.dwDVAAuxCtl = 0xFFA0CF1C;
        info.dwDVAAuxSrc1 = 0x80E001D8;
        info.dwDVAAuxCtl1 = 0xFFA0CF1C;
        info.dwDVVAuxSrc = 0xFFE0FFFF;
    } else {
        info.dwDVAAuxSrc = 0x80C000D4;
        info.dwDVAAuxCtl = 0xFFF8CF1C;
        info.dwDVAAuxSrc1 = 0x80C001D4;
        info.dwDVAAuxCtl1 = 0xFFF8CF1C;
        info.dwDVVAuxSrc = 0xFFC0FFFF;
    }
    info.dwDVVAuxCtl = 0xFFFCC83F;
    return info;
}

// The result depends on the arguments alone: the pattern is seeded from the id and index, so a
// frame can be built again for comparison and frames with other numbers differ well beyond their
// stamps.
std::vector<BYTE> StampedFrame(DvSystem system, DWORD fileId, DWORD frameIndex) {
    std::vector<BYTE> frame(FrameSize(system));
    PatternGenerator pattern(StampCheck(fileId, frameIndex));
    for (DWORD sequence = 0; sequence < SequenceCount(system); ++sequence) {
        BYTE* block = frame.data() + sequence * kBlocksPerSequence * kDifBlockSize;
        PutHeaderBlock(block, system, sequence);
        block += kDifBlockSize;
        // Both counters restart in each sequence, since block numbers count within a section of
        // one sequence. Blocks 6 to 149 form 9 groups of 16, which makes 9 audio and 135 video
        // blocks.
        DWORD audioBlocks = 0;
        DWORD videoBlocks = 0;
        for (DWORD n = 1; n < kBlocksPerSequence; ++n, block += kDifBlockSize) {
            // DIF order: 2 subcode, 3 video auxiliary, then one audio block before every 15 video blocks.
            if (n < 3) {
                PutDifBlockId(block, 0x3F, sequence, n - 1);
            } else if (n < 6) {
                PutDifBlockId(block, 0x56, sequence, n - 3);
            } else if ((n - 6) % 16 == 0) {
                PutDifBlockId(block, 0x76, sequence, audioBlocks++);
            } else {
                PutDifBlockId(block, 0x96, sequence, videoBlocks++);
            }
            // Starts behind the three ID bytes just written, and must come before the auxiliary
            // packs, which overwrite part of it.
            for (DWORD i = 3; i < kDifBlockSize; ++i) block[i] = pattern.Next();
            PutAuxiliaryPacks(block, n, audioBlocks, system, sequence >= SequenceCount(system) / 2);
        }
    }
    // Comes last because the loop gave sequence 0 a plain header block, which this replaces with
    // the stamped one.
    PutStampedHeaderBlock(frame.data(), system, fileId, frameIndex);
    return frame;
}

bool ReadStamp(const BYTE* frame, size_t size, DWORD* fileId, DWORD* frameIndex) {
    // The first block is all that is looked at, so a sparse frame can be identified too. The
    // outputs may be null and are left alone when the result is false.
    if (!frame || size < kDifBlockSize) return false;
    // A header block of DIF sequence 0.
    if (frame[0] != 0x1F || (frame[1] & 0xF0) != 0) return false;
    const BYTE* stamp = frame + kStampOffset;
    if (std::memcmp(stamp, kStampMagic, sizeof(kStampMagic)) != 0) return false;
    const DWORD id = GetLe32(stamp + 4);
    const DWORD index = GetLe32(stamp + 8);
    // Recomputed from the numbers just read, so a stamp that is damaged or made of bytes from two
    // frames is rejected even though its magic matches.
    if (GetLe32(stamp + 12) != StampCheck(id, index)) return false;
    if (fileId) *fileId = id;
    if (frameIndex) *frameIndex = index;
    return true;
}

// All or nothing: a file that is unreadable, empty or not a whole number of frames gives no
// frames. For 625/50, 432000 bytes give three frames and 432001 give none.
std::vector<std::vector<BYTE>> FramesOfDataFile(const std::string& name, DvSystem system) {
    const std::vector<BYTE> bytes = ReadWholeFile(DataFile(name));
    const DWORD frameSize = FrameSize(system);
    std::vector<std::vector<BYTE>> frames;
    if (bytes.empty() || bytes.size() % frameSize != 0) return frames;
    for (size_t at = 0; at < bytes.size(); at += frameSize)
        frames.emplace_back(bytes.begin() + at, bytes.begin() + at + frameSize);
    return frames;
}

// Loaded on first use and kept for the life of the program. The lock covers threads asking at
// once; a filled list is not changed again, so the returned reference can be read after the lock
// is released. A failed load leaves the list empty and the next call tries again.
const std::vector<std::vector<BYTE>>& RealFrames(DvSystem system) {
    static std::mutex loadLock;
    static std::vector<std::vector<BYTE>> pal;
    static std::vector<std::vector<BYTE>> ntsc;
    std::lock_guard<std::mutex> hold(loadLock);
    std::vector<std::vector<BYTE>>& frames = system == DvSystem::Pal625 ? pal : ntsc;
    if (frames.empty()) frames = FramesOfDataFile(system == DvSystem::Pal625 ? "pal.dv" : "ntsc.dv", system);
    return frames;
}

namespace {

// The first DIF block of frame i, all a sparse frame keeps. False when it cannot be made.
bool PutFirstBlock(const FixtureRecipe& recipe, DWORD frameIndex, BYTE* block) {
    if (recipe.source == FrameSource::Stamped) {
        PutStampedHeaderBlock(block, recipe.system, recipe.fileId, frameIndex);
        return true;
    }
    const std::vector<std::vector<BYTE>>& frames = RealFrames(recipe.system);
    if (frames.empty()) return false;
    // Real frames repeat when the recipe asks for more than the data file holds: with 5 frames,
    // index 7 takes frame 2. ExpectedFrame wraps the same way and must keep doing so.
    std::memcpy(block, frames[frameIndex % frames.size()].data(), kDifBlockSize);
    return true;
}

}  // namespace

std::vector<BYTE> ExpectedFrame(const FixtureRecipe& recipe, DWORD frameIndex) {
    // A dropped frame is expected to show the nearest earlier frame that was kept: with 3 and 4
    // dropped, index 4 gives frame 2. The search stops at frame 0, which stands for itself even
    // when it is dropped.
    const std::vector<DWORD>& dropped = recipe.droppedFrames;
    while (frameIndex > 0 && std::find(dropped.begin(), dropped.end(), frameIndex) != dropped.end()) --frameIndex;
    if (recipe.sparseFrames) {
        // The vector starts zeroed, matching the hole that follows the first block in the file.
        std::vector<BYTE> frame(FrameSize(recipe.system));
        if (!PutFirstBlock(recipe, frameIndex, frame.data())) return {};
        return frame;
    }
    if (recipe.source == FrameSource::Stamped) return StampedFrame(recipe.system, recipe.fileId, frameIndex);
    if (recipe.source == FrameSource::StampedSilent) {
        // The header block is not touched afterwards, so a silent frame still carries a readable
        // stamp.
        std::vector<BYTE> frame = StampedFrame(recipe.system, recipe.fileId, frameIndex);
        // Every audio block's pack (bytes 3-7) reads "no information".
        for (size_t sequence = 0; sequence < SequenceCount(recipe.system); ++sequence)
            for (DWORD n = 6; n < kBlocksPerSequence; n += 16)
                std::memset(frame.data() + (sequence * kBlocksPerSequence + n) * kDifBlockSize + 3, 0xFF, 5);
        return frame;
    }
    const std::vector<std::vector<BYTE>>& frames = RealFrames(recipe.system);
    if (frames.empty()) return {};
    return frames[frameIndex % frames.size()];
}

namespace {

// Raw DV is frames back to back with no chunks, so recipes that ask for several RIFFs, gaps or
// record lists are refused before a file is created.
HRESULT WriteRawDv(const std::string& windowsPath, const FixtureRecipe& recipe, FixtureLayout* layout) {
    if (recipe.framesPerRiff != 0 || recipe.sparseGapBytes != 0 || recipe.recordLists != RecordLists::None)
        return E_INVALIDARG;
    FixtureFile file;
    HRESULT hr = file.Create(windowsPath);
    if (FAILED(hr)) return hr;
    FixtureLayout written;
    for (DWORD frameIndex = 0; frameIndex < recipe.frameCount; ++frameIndex) {
        // With two-channel frames only the first channel's copy is recorded, so the offsets then
        // advance by two frame sizes.
        written.frameDataOffsets.push_back(file.Position());
        // A dropped frame is stored as a repeat of the earlier one, since there is no empty chunk
        // to stand for it. The copy is not const because its block IDs are altered for the second
        // channel once the first has been written.
        std::vector<BYTE> frame = ExpectedFrame(recipe, frameIndex);
        file.Write(frame.data(), static_cast<DWORD>(frame.size()));
        if (recipe.damage == Damage::TwoChannelFrames) {
            // The second channel's DIF blocks carry the channel bit in their second ID byte.
            for (size_t block = 0; block < frame.size(); block += kDifBlockSize) frame[block + 1] |= 0x08;
            file.Write(frame.data(), static_cast<DWORD>(frame.size()));
        }
    }
    std::optional<ULONGLONG> truncateTo;
    if (recipe.damage == Damage::TruncatedFrame)
        truncateTo = written.frameDataOffsets.back() + FrameSize(recipe.system) / 2;
    written.fileSize = truncateTo ? *truncateTo : file.Position();
    hr = file.Finish(truncateTo);
    if (FAILED(hr)) return hr;
    if (layout) *layout = std::move(written);
    return S_OK;
}

}  // namespace

// The position only moves forward here: lists are closed by queued patches, and index entries are
// gathered while the chunks they describe are written. Inner lists must be ended before outer
// ones, so that each size covers what it encloses.
HRESULT WriteDvAvi(const std::string& windowsPath, const FixtureRecipe& recipe, FixtureLayout* layout) {
    // At least one frame is needed further down, where the first RIFF and the last frame offset
    // are taken without a check.
    if (recipe.frameCount == 0) return E_INVALIDARG;
    // Checked before the file is created, so missing frame data leaves nothing behind.
    if (recipe.source == FrameSource::RealDv && RealFrames(recipe.system).empty()) return E_INVALIDARG;
    if (recipe.kind == FileKind::RawDv) return WriteRawDv(windowsPath, recipe, layout);
    const bool type2 = recipe.kind == FileKind::Type2Avi;

    const DWORD frameSize = FrameSize(recipe.system);
    const DWORD suggested = recipe.suggestedBufferSize ? *recipe.suggestedBufferSize : frameSize;
    const bool openDml = recipe.framesPerRiff != 0;
    const std::vector<FramePlacement> riffs = PlaceFrames(recipe);
    // The frame that an extra chunk is put in front of: frame 1, so that a good frame comes first,
    // or frame 0 when it is the only one.
    const DWORD oversizedBefore = recipe.frameCount > 1 ? 1 : 0;
    // The same letters in capitals are a different list type, so the file keeps its structure but
    // has no list that a reader knows as the frame list.
    const FOURCC frameListType = recipe.damage == Damage::NoMovi ? Fcc("MOVI") : Fcc("movi");

    FixtureFile file;
    HRESULT hr = file.Create(windowsPath);
    if (FAILED(hr)) return hr;

    FixtureLayout written;
    ULONGLONG superIndexEntries = 0;       // position of the first entry of 'indx'
    std::vector<ULONGLONG> damagedChunks;  // headers that chunkDamage rewrites
    // The super index in the header and the standard index in each RIFF depend on each other, so
    // this one condition governs both.
    const bool openDmlIndexes = openDml && !recipe.noIndex;

    const ULONGLONG riffSize =
        file.BeginList(recipe.damage == Damage::NotRiff ? Fcc("RIFX") : FOURCC_RIFF, formtypeAVI);
    const ULONGLONG headerListSize = file.BeginList(FOURCC_LIST, listtypeAVIHEADER);
    file.Chunk(ckidAVIMAINHDR, MainHeader(recipe, suggested, riffs.front().count));
    // The main header above still announces its streams when the stream lists are left out.
    if (recipe.damage != Damage::NoStream) {
        const ULONGLONG streamListSize = file.BeginList(FOURCC_LIST, listtypeSTREAMHEADER);
        file.Chunk(ckidSTREAMHEADER, StreamHeader(recipe, suggested));
        file.Chunk(ckidSTREAMFORMAT, StreamFormat(recipe));
        if (openDmlIndexes) {
            Record indx;
            indx.U16(4)                                 // wLongsPerEntry
                .U8(0)                                  // bIndexSubType
                .U8(0)                                  // bIndexType: an index of indexes
                .U32(static_cast<DWORD>(riffs.size()))  // nEntriesInUse
                .U32(Fcc("00dc"))                       // dwChunkId
                .Zeros(12)                              // dwReserved
                .Zeros(16 * riffs.size());              // entries, patched below
            // Taken before the chunk is written: 8 bytes of chunk header and 24 bytes of fixed
            // fields (2 + 1 + 1 + 4 + 4 + 12) come before the first entry.
            superIndexEntries = file.Position() + kChunkHeaderSize + 24;
            file.Chunk(Fcc("indx"), indx);
        }
        file.EndList(streamListSize);
        if (type2) {
            const ULONGLONG soundListSize = file.BeginList(FOURCC_LIST, listtypeSTREAMHEADER);
            file.Chunk(ckidSTREAMHEADER, SoundStreamHeader(recipe));
            file.Chunk(ckidSTREAMFORMAT, SoundStreamFormat());
            file.EndList(soundListSize);
        }
    }
    if (openDml) {
        const ULONGLONG odmlSize = file.BeginList(FOURCC_LIST, Fcc("odml"));
        // The total over all RIFFs, where the main header has the first RIFF's count alone.
        file.Chunk(Fcc("dmlh"), Record().U32(recipe.frameCount).Zeros(244));
        file.EndList(odmlSize);
    }
    file.EndList(headerListSize);

    for (ULONGLONG gapLeft = recipe.sparseGapBytes; gapLeft > 0;) {
        ULONGLONG data = std::min(gapLeft, kMaxGapChunkSize);
        // Reduced by the amount before rounding, so the loop ends even when the chunk comes out
        // larger: a gap of 1 byte becomes 2 and then 4. A gap of 2.5 GiB becomes chunks of 1, 1
        // and 0.5 GiB, each with a header on top.
        gapLeft -= data;
        data = std::max<ULONGLONG>((data + 1) & ~1ull, 4);  // even, and never shorter than a list type
        file.BeginChunk(ckidAVIPADDING, static_cast<DWORD>(data));
        file.Skip(data);
    }

    for (const FramePlacement& riff : riffs) {
        ULONGLONG continuationSize = 0;
        if (riff.riff > 0) continuationSize = file.BeginList(FOURCC_RIFF, Fcc("AVIX"));
        const ULONGLONG frameListSize = file.BeginList(FOURCC_LIST, frameListType);
        const ULONGLONG frameListStart = frameListSize + 4;  // the "movi" type: where idx1 offsets count from
        // Gathered for every RIFF to keep the loop uniform, but written for the first one only;
        // the later RIFFs are reached through the standard indexes.
        Record idx1;
        Record ix00Entries;
        for (DWORD frameIndex = riff.first; frameIndex < riff.first + riff.count; ++frameIndex) {
            // Relative offsets count from the list type, so a frame chunk that directly follows it
            // has offset 4. The absolute variant counts from the start of the file.
            const ULONGLONG idx1Base = recipe.idx1AbsoluteOffsets ? 0 : frameListStart;
            const bool inRecordList = recipe.recordLists == RecordLists::EveryFrame ||
                                      (recipe.recordLists == RecordLists::FrameOneOnly && frameIndex == 1);
            ULONGLONG recordListSize = 0;
            size_t recordEntry = 0;
            if (inRecordList) {
                // The byte offset of this entry within idx1. Its size field is filled in once the
                // record list is complete.
                recordEntry = idx1.size();
                // Must come before the list is begun, so that the position is that of the list's
                // own header.
                idx1.U32(Fcc("rec ")).U32(AVIIF_LIST).U32(static_cast<DWORD>(file.Position() - idx1Base)).U32(0);
                recordListSize = file.BeginList(FOURCC_LIST, Fcc("rec "));
            }
            // Frame 0 always qualifies: a value of 3 puts the extra chunks before frames 0, 3, 6
            // and so on. Neither chunk gets an index entry, so a reader walking the list meets
            // chunks the indexes do not name.
            if (recipe.junkEvery && frameIndex % recipe.junkEvery == 0) {
                file.Chunk(ckidAVIPADDING, FillerData(kJunkChunkSize, frameIndex * 2 + 1));
                file.Chunk(Fcc("01wb"), FillerData(kAudioChunkSize, frameIndex * 2 + 2));
            }
            if (recipe.damage == Damage::OversizedChunk && frameIndex == oversizedBefore)
                file.Chunk(ckidAVIPADDING, FillerData(frameSize + 16, 0xBAD));
            // Exactly as long as a frame, so only its id tells it from one.
            if (recipe.damage == Damage::UnindexedFrameSizedChunk && frameIndex == oversizedBefore)
                file.Chunk(ckidAVIPADDING, FillerData(frameSize, 0xBAD));
            const ULONGLONG chunkStart = file.Position();
            // Recorded for dropped frames as well, so the list has one entry per frame and can be
            // used by frame number. A dropped frame's offset is where the chunk after it begins.
            written.frameDataOffsets.push_back(chunkStart + kChunkHeaderSize);
            const bool dropped = std::find(recipe.droppedFrames.begin(), recipe.droppedFrames.end(), frameIndex) !=
                                 recipe.droppedFrames.end();
            const DWORD chunkSize = dropped ? 0 : frameSize;
            if (dropped) {
                file.BeginChunk(Fcc("00dc"), 0);
            } else if (recipe.sparseFrames) {
                // Header and first block in one write: long sparse files are written by the
                // hundred thousand frames.
                BYTE chunk[kChunkHeaderSize + kDifBlockSize];
                PutLe32(chunk, Fcc("00dc"));
                PutLe32(chunk + 4, frameSize);
                PutFirstBlock(recipe, frameIndex, chunk + kChunkHeaderSize);
                file.Write(chunk, sizeof chunk);
                file.Skip(frameSize - kDifBlockSize);
            } else if (recipe.damage == Damage::HalfFrameChunks) {
                // The indexes still get one entry for the frame, at the first half's chunk but
                // with the full frame size, so they contradict the chunk headers.
                const std::vector<BYTE> frame = ExpectedFrame(recipe, frameIndex);
                for (DWORD half = 0; half < 2; ++half) {
                    file.BeginChunk(Fcc("00dc"), frameSize / 2);
                    file.Write(frame.data() + half * (frameSize / 2), frameSize / 2);
                }
            } else {
                file.BeginChunk(Fcc("00dc"), frameSize);
                file.Write(ExpectedFrame(recipe, frameIndex).data(), frameSize);
            }
            // Moves the entry of frame 1 from the chunk's header to its data, 8 bytes on; a file
            // of one frame has no such entry.
            const DWORD idx1Shift = recipe.damage == Damage::Idx1EntryShifted && frameIndex == 1 ? kChunkHeaderSize : 0;
            const bool lastOfRiff = frameIndex + 1 == riff.first + riff.count;
            if (!(recipe.damage == Damage::Idx1EntryMissing && lastOfRiff)) {
                // A dropped frame is listed with size 0 and without the key frame flag, and it
                // keeps its place, so entry numbers still match frame numbers.
                idx1.U32(Fcc("00dc"))
                    .U32(dropped ? 0 : AVIIF_KEYFRAME)
                    .U32(static_cast<DWORD>(chunkStart - idx1Base + idx1Shift))
                    .U32(chunkSize);
            }
            // Noted now and rewritten at the end, so the indexes describe the chunk as it was
            // before the damage.
            if (recipe.chunkDamage != ChunkDamage::None && frameIndex == recipe.damagedFrame) {
                damagedChunks.push_back(chunkStart);
            }
            if (type2) {
                // The sound goes into idx1 but not into the standard index, which belongs to the
                // video stream.
                const ULONGLONG soundStart = file.Position();
                file.Chunk(Fcc("01wb"), FillerData(SoundChunkSize(recipe.system), frameIndex * 2 + 3));
                idx1.U32(Fcc("01wb"))
                    .U32(AVIIF_KEYFRAME)
                    .U32(static_cast<DWORD>(soundStart - idx1Base))
                    .U32(SoundChunkSize(recipe.system));
            }
            if (inRecordList) {
                file.EndList(recordListSize);
                // The same size that EndList computes, put at the fourth field of the entry, 12
                // bytes in. The index is still in memory, so it is changed directly and not
                // through a queued patch.
                idx1.PatchU32(recordEntry + 12, static_cast<DWORD>(file.Position() - recordListSize - 4));
            }
            // Moves the first entry of the last RIFF on by a frame and a chunk header, which is
            // where the next frame's data starts when nothing lies between the two.
            const bool shiftedEntry = recipe.damage == Damage::StandardIndexShifted && frameIndex == riff.first &&
                                      riff.riff + 1 == riffs.size();
            const DWORD ix00Shift = shiftedEntry ? frameSize + kChunkHeaderSize : 0;
            // Standard index offsets point at the data and not at the header, so the first frame
            // directly behind the list type has 4 + 8 = 12. The top bit of the size marks a chunk
            // that is not a key frame, so a dropped frame is listed as 0x80000000.
            ix00Entries.U32(static_cast<DWORD>(written.frameDataOffsets.back() - frameListStart + ix00Shift))
                .U32(dropped ? chunkSize | 0x80000000u : chunkSize);
        }
        if (openDmlIndexes) {
            // Written before the frame list is ended, so the index lies inside it.
            const ULONGLONG standardIndexStart = file.Position();
            Record ix00;
            ix00.U16(2)               // wLongsPerEntry
                .U8(0)                // bIndexSubType
                .U8(1)                // bIndexType: an index of chunks
                .U32(riff.count)      // nEntriesInUse
                .U32(Fcc("00dc"))     // dwChunkId
                .U64(frameListStart)  // qwBaseOffset
                .U32(0)               // dwReserved
                .Bytes(ix00Entries.bytes().data(), ix00Entries.size());
            file.Chunk(Fcc("ix00"), ix00);
            ULONGLONG pointedAt = standardIndexStart;
            // 1 TiB, far beyond the end of the file; the entry of the last RIFF alone is affected.
            if (recipe.damage == Damage::SuperIndexPastEnd && riff.riff + 1 == riffs.size()) pointedAt = 1ull << 40;
            if (recipe.damage == Damage::SuperIndexShifted && riff.riff == 1) pointedAt += kChunkHeaderSize;
            // A super index entry takes 16 bytes: a 64-bit position, the size including the chunk
            // header, and the number of frames covered. The entry of RIFF 2 thus starts 32 bytes
            // behind the first.
            file.Patch(superIndexEntries + 16ull * riff.riff,
                       Record().U64(pointedAt).U32(kChunkHeaderSize + ix00.size()).U32(riff.count));
        }
        file.EndList(frameListSize);
        if (riff.riff == 0) {
            if (!recipe.noIndex) file.Chunk(Fcc("idx1"), idx1);
            // The position less the 8 bytes of the RIFF header is the size to be stated. A large
            // gap can push it past 32 bits, which shows only now that everything is laid out.
            if (file.Position() - 8 > kMaxRiffSize) {
                // Closes the handle, without which the unshared file could not be deleted, and
                // cuts the file to nothing.
                file.Finish(0);
                DeleteFileA(windowsPath.c_str());
                return E_INVALIDARG;
            }
            file.EndList(riffSize);
        } else {
            file.EndList(continuationSize);
        }
    }

    // Only the id or the size in the header is altered; the frame's data and its index entries
    // stay as they were.
    for (const ULONGLONG header : damagedChunks) {
        if (recipe.chunkDamage == ChunkDamage::RenamedId) file.Patch(header, Record().U32(Fcc("JUNK")));
        if (recipe.chunkDamage == ChunkDamage::GarbledId) file.Patch(header, Record().U32(Fcc("#@?!")));
        if (recipe.chunkDamage == ChunkDamage::WrongSize) file.Patch(header + 4, Record().U32(frameSize / 2));
    }
    std::optional<ULONGLONG> truncateTo;
    // Cuts inside the stream header: the lists and the main header before it take 100 bytes, its
    // own chunk header 8 more, so 20 of its 56 bytes remain.
    if (recipe.damage == Damage::TruncatedHeader) truncateTo = 128;
    if (recipe.damage == Damage::TruncatedFrame) truncateTo = written.frameDataOffsets.back() + frameSize / 2;
    // Must be read before Finish, which moves the position to each patch it applies.
    written.fileSize = truncateTo ? *truncateTo : file.Position();
    hr = file.Finish(truncateTo);
    if (FAILED(hr)) return hr;
    if (layout) *layout = std::move(written);
    return S_OK;
}

}  // namespace dvtest

}  // namespace dvclip
