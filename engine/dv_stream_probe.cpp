#include "engine/dv_stream_probe.h"

#include "base/unique_resource.h"

#include <climits>

namespace dvclip {

namespace {

// AVIFileInit and AVIFileExit, always paired.
class AviFileLibrary {
public:
    AviFileLibrary() noexcept { AVIFileInit(); }
    ~AviFileLibrary() { AVIFileExit(); }
    AviFileLibrary(const AviFileLibrary&) = delete;
    AviFileLibrary& operator=(const AviFileLibrary&) = delete;
};

struct AviFileTraits {
    using Type = PAVIFILE;
    static Type None() noexcept { return nullptr; }
    static bool IsValid(Type f) noexcept { return f != nullptr; }
    static void Close(Type f) noexcept { AVIFileRelease(f); }
};

struct AviStreamTraits {
    using Type = PAVISTREAM;
    static Type None() noexcept { return nullptr; }
    static bool IsValid(Type s) noexcept { return s != nullptr; }
    static void Close(Type s) noexcept { AVIStreamRelease(s); }
};

constexpr FOURCC kDvsdHandler = mmioFOURCC('d', 'v', 's', 'd');
// An SD DV frame is 144000 bytes at most; this leaves room for padded chunks and larger DV kinds.
constexpr DWORD kLargestFrame = 1024 * 1024;

constexpr FOURCC kRiffId = mmioFOURCC('R', 'I', 'F', 'F');
constexpr FOURCC kListId = mmioFOURCC('L', 'I', 'S', 'T');
constexpr FOURCC kAviForm = mmioFOURCC('A', 'V', 'I', ' ');
constexpr FOURCC kHeaderListType = mmioFOURCC('h', 'd', 'r', 'l');
constexpr FOURCC kStreamListType = mmioFOURCC('s', 't', 'r', 'l');
constexpr FOURCC kMoviType = mmioFOURCC('m', 'o', 'v', 'i');
constexpr FOURCC kRecordType = mmioFOURCC('r', 'e', 'c', ' ');
constexpr FOURCC kMainHeaderId = mmioFOURCC('a', 'v', 'i', 'h');
constexpr FOURCC kStreamHeaderId = mmioFOURCC('s', 't', 'r', 'h');
constexpr FOURCC kStreamFormatId = mmioFOURCC('s', 't', 'r', 'f');
constexpr FOURCC kIndexId = mmioFOURCC('i', 'd', 'x', '1');

constexpr DWORD kChunkHeaderSize = 8;
constexpr DWORD kListHeaderSize = 12;
constexpr DWORD kMainHeaderSize = 56;        // MainAVIHeader
constexpr DWORD kFlagsOffset = 12;           // dwFlags within it
constexpr DWORD kStreamCountOffset = 24;     // dwStreams within it
constexpr DWORD kShortestStreamHeader = 48;  // AVIStreamHeader without its frame rectangle
constexpr DWORD kStreamLengthOffset = 32;    // dwLength within it
constexpr DWORD kIndexEntrySize = 16;        // AVIINDEXENTRY
constexpr DWORD kLongestStream = 0x0FFFFFFF; // frames whose 16-byte entries fit in 32 bits
constexpr WORD kNoStream = 0x7F;             // the stream number AVIFile passes over
// AVIFile never returns from opening a file whose first RIFF ends past this (it spins at full
// load); continuation RIFFs it does not read.
constexpr ULONGLONG kFirstRiffBound = 1ull << 31;

struct Chunk {
    FOURCC id = 0;
    DWORD size = 0;
    FOURCC type = 0;      // of a RIFF or LIST; the first data bytes of other chunks
    ULONGLONG offset = 0; // of the header
    ULONGLONG DataStart() const noexcept { return offset + (IsList() ? kListHeaderSize : kChunkHeaderSize); }
    ULONGLONG End() const noexcept { return offset + kChunkHeaderSize + size; }
    // Where the next chunk starts: RIFF data is padded to even sizes.
    ULONGLONG Next() const noexcept { return End() + (size & 1); }
    bool IsList() const noexcept { return id == kRiffId || id == kListId; }
};

// The stream number that AVIFile takes from a chunk id: its first two characters read as
// hexadecimal digits, as the library reads them (without checking that they are digits).
WORD StreamNumberOf(FOURCC id) noexcept {
    auto digit = [](BYTE c) { return c >= 'A' ? c + 10 - 'A' : c - '0'; };
    return static_cast<WORD>((digit(static_cast<BYTE>(id)) << 4) + digit(static_cast<BYTE>(id >> 8)));
}

// Whether AVIFile can take a chunk (of movi, or named by an index entry) for a stream of the file.
bool NamesDeclaredStream(FOURCC id, DWORD streams) noexcept {
    if (id == kListId || id == kRecordType) return true;
    const WORD stream = StreamNumberOf(id);
    return stream == kNoStream || stream < streams;
}

// Checks the chunk structure of a file before the platform's AVIFile library parses it: the
// library trusts the structure and crashes the process on some damaged files (a main header
// whose stream count differs from the stream lists there are, chunks whose sizes run past their
// list, chunks of a stream beyond the declared ones), and the files come from outside. The check
// is conservative: it passes only files whose header list, index and frame list are sound, and
// every file it refuses is damaged.
class AviLayoutCheck {
public:
    // As CheckAviLayout answers.
    HRESULT Run(const char* path) noexcept {
        file_.reset(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                nullptr));
        if (!file_) return E_FAIL;
        LARGE_INTEGER size;
        if (!GetFileSizeEx(file_.get(), &size)) return E_FAIL;
        fileSize_ = static_cast<ULONGLONG>(size.QuadPart);

        // A file still being written, or cut short, may end before its RIFF says; its chunks must
        // still lie within what the RIFF claims, and the headers and the index within the file.
        Chunk riff;
        if (!ReadChunk(0, ULLONG_MAX, &riff) || riff.id != kRiffId || riff.type != kAviForm) return E_FAIL;
        const ULONGLONG riffEnd = riff.End();
        if (riffEnd > kFirstRiffBound) return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
        const ULONGLONG readableEnd = riffEnd < fileSize_ ? riffEnd : fileSize_;
        DWORD streams = 0;
        Chunk movi;
        Chunk index;
        bool first = true;
        for (ULONGLONG at = riff.DataStart(); at + kChunkHeaderSize <= readableEnd;) {
            Chunk chunk;
            if (!ReadChunk(at, riffEnd, &chunk)) return E_FAIL;
            if (first) {
                if (chunk.id != kListId || chunk.type != kHeaderListType || chunk.End() > fileSize_) return E_FAIL;
                if (!CheckHeaderList(chunk, &streams)) return E_FAIL;
                first = false;
            } else if (chunk.id == kListId && chunk.type == kMoviType && movi.id == 0) {
                movi = chunk;
            } else if (chunk.id == kIndexId && index.id == 0) {
                if (chunk.End() > fileSize_) return E_FAIL;
                index = chunk;
            }
            at = chunk.Next();
        }
        if (first || movi.id == 0) return E_FAIL;
        // AVIFile builds its frame table from the index when the main header says there is one
        // and it is there, else from movi.
        if (index.id != 0 && !CheckIndex(index, streams)) return E_FAIL;
        const bool walksFrameList = index.id == 0 || (mainHeaderFlags_ & AVIF_HASINDEX) == 0;
        if (walksFrameList && !CheckFrameList(movi, streams)) return E_FAIL;
        return S_OK;
    }

private:
    bool ReadAt(ULONGLONG offset, void* buffer, DWORD size) noexcept {
        LARGE_INTEGER position;
        position.QuadPart = static_cast<LONGLONG>(offset);
        DWORD read = 0;
        return SetFilePointerEx(file_.get(), position, nullptr, FILE_BEGIN) &&
               ReadFile(file_.get(), buffer, size, &read, nullptr) && read == size;
    }

    // The chunk at offset, which has to end within end (its parent's end).
    bool ReadChunk(ULONGLONG offset, ULONGLONG end, Chunk* chunk) noexcept {
        DWORD header[3] = {};
        const DWORD available = fileSize_ - offset >= kListHeaderSize ? kListHeaderSize : kChunkHeaderSize;
        if (offset + available > fileSize_ || !ReadAt(offset, header, available)) return false;
        chunk->id = header[0];
        chunk->size = header[1];
        chunk->type = header[2];
        chunk->offset = offset;
        if (chunk->IsList() && (available < kListHeaderSize || chunk->size < sizeof(FOURCC))) return false;
        return chunk->End() <= end;
    }

    // hdrl: a main header first, right after it as many stream lists as it declares streams
    // (AVIFile looks for them nowhere else), each with a stream header and a format, and every
    // chunk within its list.
    bool CheckHeaderList(const Chunk& list, DWORD* streams) noexcept {
        DWORD declared = 0;
        DWORD position = 0;  // of the chunk in the list
        for (ULONGLONG at = list.DataStart(); at + kChunkHeaderSize <= list.End(); ++position) {
            Chunk chunk;
            if (!ReadChunk(at, list.End(), &chunk)) return false;
            if (position == 0) {
                if (chunk.id != kMainHeaderId || chunk.size < kMainHeaderSize) return false;
                if (!ReadAt(chunk.DataStart() + kStreamCountOffset, &declared, sizeof declared) ||
                    !ReadAt(chunk.DataStart() + kFlagsOffset, &mainHeaderFlags_, sizeof mainHeaderFlags_)) {
                    return false;
                }
                if (declared == 0) return false;
            } else if (position <= declared) {
                if (chunk.id != kListId || chunk.type != kStreamListType || !CheckStreamList(chunk)) return false;
            }
            at = chunk.Next();
        }
        if (declared == 0 || position <= declared) return false;
        *streams = declared;
        return true;
    }

    bool CheckStreamList(const Chunk& list) noexcept {
        bool header = false;
        bool format = false;
        for (ULONGLONG at = list.DataStart(); at + kChunkHeaderSize <= list.End();) {
            Chunk chunk;
            if (!ReadChunk(at, list.End(), &chunk)) return false;
            if (chunk.id == kStreamHeaderId) {
                if (chunk.size < kShortestStreamHeader || !CheckStreamLength(chunk)) return false;
                header = true;
            }
            if (chunk.id == kStreamFormatId) format = format || chunk.size != 0;
            at = chunk.Next();
        }
        return header && format;
    }

    // AVIFile sizes a table of 16-byte entries by the stream's length before it reads the
    // frames: a length the file cannot hold (every frame takes at least a chunk header) would
    // overflow the table's size.
    bool CheckStreamLength(const Chunk& header) noexcept {
        DWORD length = 0;
        if (!ReadAt(header.DataStart() + kStreamLengthOffset, &length, sizeof length)) return false;
        return length <= fileSize_ / kChunkHeaderSize && length <= kLongestStream;
    }

    // Every entry of idx1 names a declared stream.
    bool CheckIndex(const Chunk& index, DWORD streams) noexcept {
        AVIINDEXENTRY entries[256];
        const ULONGLONG count = index.size / kIndexEntrySize;
        for (ULONGLONG done = 0; done < count;) {
            const DWORD batch = static_cast<DWORD>(count - done < 256 ? count - done : 256);
            if (!ReadAt(index.offset + kChunkHeaderSize + done * kIndexEntrySize, entries, batch * kIndexEntrySize)) {
                return false;
            }
            for (DWORD i = 0; i < batch; ++i) {
                if (!NamesDeclaredStream(entries[i].ckid, streams)) return false;
            }
            done += batch;
        }
        return true;
    }

    // Without an index AVIFile walks movi, into its lists too: every chunk it meets there names
    // a declared stream. The walk stops where the file ends, as AVIFile's does.
    bool CheckFrameList(const Chunk& movi, DWORD streams) noexcept {
        for (ULONGLONG at = movi.DataStart(); at + kChunkHeaderSize <= movi.End() && at + kChunkHeaderSize <= fileSize_;) {
            DWORD header[2];
            if (!ReadAt(at, header, sizeof header)) return false;
            const FOURCC id = header[0];
            if (!NamesDeclaredStream(id, streams)) return false;
            at += id == kListId ? kListHeaderSize : kChunkHeaderSize + ULONGLONG{header[1]} + (header[1] & 1);
        }
        return true;
    }

    UniqueFile file_;
    ULONGLONG fileSize_ = 0;
    DWORD mainHeaderFlags_ = 0;
};

}  // namespace

HRESULT CheckAviLayout(const char* path) noexcept {
    return AviLayoutCheck().Run(path);
}

HRESULT ProbeDvStream(const char* path, DvStreamProbe* probe) noexcept {
    if (FAILED(CheckAviLayout(path))) return E_FAIL;
    AviFileLibrary library;
    // Declared after the library so that both are released before AVIFileExit.
    UniqueResource<AviFileTraits> file;
    if (AVIFileOpenA(file.put(), path, OF_SHARE_DENY_WRITE, nullptr) != 0) return E_FAIL;
    UniqueResource<AviStreamTraits> stream;
    if (AVIFileGetStream(file.get(), stream.put(), 0, 0) != 0) return E_FAIL;

    AVISTREAMINFOA info = {};
    if (AVIStreamInfoA(stream.get(), &info, sizeof info) != 0) return E_FAIL;
    if (info.fccHandler != kDvsdHandler) return E_FAIL;
    if (info.dwRate == 0 || info.dwScale == 0) return E_FAIL;
    // The stream's buffers are sized by this: a size no DV frame has comes from a damaged index,
    // and no allocator would grant ten buffers of it.
    if (info.dwSuggestedBufferSize > kLargestFrame) return E_FAIL;

    LONG formatSize = 0;
    if (AVIStreamReadFormat(stream.get(), 0, nullptr, &formatSize) != 0) return E_FAIL;
    if (formatSize != static_cast<LONG>(sizeof(DVINFO))) return E_FAIL;
    DVINFO dvInfo = {};
    HRESULT hr = AVIStreamReadFormat(stream.get(), 0, &dvInfo, &formatSize);
    if (FAILED(hr)) return hr;

    probe->start = info.dwStart;
    probe->length = info.dwLength;
    probe->suggestedBufferSize = info.dwSuggestedBufferSize;
    probe->scale = info.dwScale;
    probe->rate = info.dwRate;
    probe->dvInfo = dvInfo;
    return S_OK;
}

}  // namespace dvclip
