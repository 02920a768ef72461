#include "avi/dv_file_reader.h"

#include "avi/dv_frame_info.h"

#include <vector>

namespace dvclip {

namespace {

// A DV frame is 144,000 bytes at most; this leaves room for padded chunks and larger DV kinds.
// A stream header suggesting more comes from a damaged file, and no allocator would grant ten
// buffers of it.
constexpr std::uint32_t kLargestFrame = 1024 * 1024;
// Header lists are a few kilobytes; one past this is not believed.
constexpr std::uint64_t kHeaderListLimit = 16 * 1024 * 1024;
// A frame table of 16-byte entries of this many frames still has a size in 32 bits.
constexpr std::uint32_t kLongestStream = 0x0FFFFFFF;
constexpr std::uint8_t kSubcodeSection = 1;

// The stream number in a chunk id: its first two characters read as hexadecimal digits, as
// AVI readers take them (without checking that they are digits).
std::uint16_t StreamNumberOf(std::uint32_t id) {
    // In unsigned arithmetic: a character below '0' is no digit, and wraps as the readers' did.
    auto digit = [](std::uint8_t c) -> std::uint32_t { return c >= 'A' ? c + 10u - 'A' : c - std::uint32_t{'0'}; };
    return static_cast<std::uint16_t>((digit(static_cast<std::uint8_t>(id)) << 4) +
                                      digit(static_cast<std::uint8_t>(id >> 8)));
}

bool StartsAsAvi(const std::uint8_t* start, std::uint32_t size) {
    return size >= kListHeaderSize && Le32(start) == kRiffId && Le32(start + 8) == kAviForm;
}

// The system of a raw DV file starting with these bytes.
bool StartsAsRawDv(const std::uint8_t* start, std::uint32_t size, DvSystem* system) {
    return size >= kDifBlockSize && DvSystemOfHeaderBlock(start, system) &&
           (size < 2 * kDifBlockSize || (start[kDifBlockSize] >> 5) == kSubcodeSection);
}

// The chunks that stand among a movi's frames and belong to no stream: lists ('rec '), padding,
// and the standard index chunks of OpenDML ("ix" and the two digits of the stream they index).
// Readers step over them; any other id is taken for a stream's number.
bool BelongsToNoStream(std::uint32_t id) {
    if (id == kListId || id == kRecordType || id == kJunkId) return true;
    auto digit = [](std::uint8_t c) { return c >= '0' && c <= '9'; };
    return static_cast<std::uint8_t>(id) == 'i' && static_cast<std::uint8_t>(id >> 8) == 'x' &&
           digit(static_cast<std::uint8_t>(id >> 16)) && digit(static_cast<std::uint8_t>(id >> 24));
}

bool NamesDeclaredStream(std::uint32_t id, std::uint32_t streams) {
    return BelongsToNoStream(id) || StreamNumberOf(id) < streams;
}

// The handlers and compressions that name 25 Mbit/s DIF frames, in any case: "dvsd" (the SD
// DV of IEC 61834), "dv25" (its SMPTE 314M twin) and "cdvc" (a capture card's name for it).
bool IsSdDvCode(std::uint32_t code) {
    const std::uint32_t lower = code | 0x20202020;  // digits and blanks already have the bit
    return lower == kDvsdHandler || lower == Fourcc('d', 'v', '2', '5') || lower == Fourcc('c', 'd', 'v', 'c');
}

// The bytes at a position of the header list in memory. Positions are worked out in 64 bits, so
// that a chunk size near 4 GiB cannot wrap them on a 32-bit build; one that is checked against
// the list's size fits a size_t on every width.
const std::uint8_t* ListAt(const std::vector<std::uint8_t>& list, std::uint64_t at) {
    return list.data() + static_cast<std::size_t>(at);
}

struct Chunk {
    std::uint32_t id = 0;
    std::uint32_t size = 0;
    std::uint32_t type = 0;    // of a RIFF or LIST; the first data bytes of other chunks
    std::uint64_t offset = 0;  // of the header
    bool IsList() const { return id == kRiffId || id == kListId; }
    std::uint64_t DataStart() const { return offset + (IsList() ? kListHeaderSize : kChunkHeaderSize); }
    std::uint64_t End() const { return offset + kChunkHeaderSize + size; }
    // Where the next chunk starts: RIFF data is padded to even sizes.
    std::uint64_t Next() const { return End() + (size & 1); }
};

class DvFileParser {
public:
    DvFileParser(AviByteSource& source, std::uint64_t fileSize) : source_(source), fileSize_(fileSize) {}

    DvFileVerdict Read(DvFileCheck check, DvFileFacts* facts) {
        std::uint8_t start[kDvFileSignatureSize] = {};
        std::uint32_t read = 0;
        if (!source_.ReadAt(0, start, sizeof start, &read)) return DvFileVerdict::ReadFailed;
        if (StartsAsAvi(start, read)) {
            if (check == DvFileCheck::WholeStructure) {
                const DvFileVerdict sound = CheckStructure();
                if (sound != DvFileVerdict::Taken) return sound;
            }
            return ReadAvi(start, read, facts);
        }
        DvSystem system;
        if (StartsAsRawDv(start, read, &system)) return ReadRawDv(system, facts);
        return DvFileVerdict::NotRecognised;
    }

private:
    enum class Got { Whole, Short, Failed };

    Got ReadExactly(std::uint64_t position, void* buffer, std::uint32_t size) {
        std::uint32_t read = 0;
        if (!source_.ReadAt(position, buffer, size, &read)) return Got::Failed;
        return read == size ? Got::Whole : Got::Short;
    }

    // --- Raw DV ---

    DvFileVerdict ReadRawDv(DvSystem system, DvFileFacts* facts) {
        const DvSystemTraits& traits = TraitsOf(system);
        // Its refusals name the kind too: the file is raw DV, whatever is wrong with its frames.
        facts->kind = DvFileKind::RawDv;
        const std::uint64_t frames = fileSize_ / traits.frameSize;
        if (frames == 0) return DvFileVerdict::NoFrame;
        // Frames of another size (two-channel 50 Mbit/s frames, HD frames) do not start again
        // with a first-channel header block one SD frame further on.
        if (frames >= 2) {
            std::uint8_t next[kDifBlockSize];
            const Got got = ReadExactly(traits.frameSize, next, sizeof next);
            if (got == Got::Failed) return DvFileVerdict::ReadFailed;
            DvSystem nextSystem;
            if (got != Got::Whole || !DvSystemOfHeaderBlock(next, &nextSystem) || nextSystem != system) {
                return DvFileVerdict::NotWholeFrames;
            }
        }
        std::vector<std::uint8_t> frame(traits.frameSize);
        const Got got = ReadExactly(0, frame.data(), traits.frameSize);
        if (got != Got::Whole) return got == Got::Failed ? DvFileVerdict::ReadFailed : DvFileVerdict::NoFrame;
        DvSystem framed;
        if (!DvSystemOfFrame(frame.data(), frame.size(), &framed) || framed != system)
            return DvFileVerdict::NotWholeFrames;

        facts->kind = DvFileKind::RawDv;
        facts->streamCount = 0;
        facts->start = 0;
        facts->length = frames > kLongestStream ? kLongestStream : static_cast<std::uint32_t>(frames);
        facts->scale = traits.scale;
        facts->rate = traits.rate;
        facts->suggestedBufferSize = traits.frameSize;
        facts->frameRule = FrameChunkRule{traits.frameSize, 0, 0};
        facts->system = system;
        facts->dvInfo = DvInfoFromFrame(frame.data(), system);
        return DvFileVerdict::Taken;
    }

    // --- AVI headers ---

    // top holds the first bytes of the file, read of them.
    DvFileVerdict ReadAvi(const std::uint8_t* top, std::uint32_t read, DvFileFacts* facts) {
        if (read < 24 || Le32(top + 12) != kListId || Le32(top + 20) != kHeaderListType) return DvFileVerdict::Damaged;
        Got got = Got::Whole;
        const std::uint32_t listSize = Le32(top + 16);
        const std::uint64_t listEnd = 20 + std::uint64_t{listSize};
        if (listSize < 4 || listEnd > fileSize_ || listSize > kHeaderListLimit) return DvFileVerdict::Damaged;
        std::vector<std::uint8_t> list(listSize - 4);
        if (!list.empty()) {
            got = ReadExactly(24, list.data(), static_cast<std::uint32_t>(list.size()));
            if (got != Got::Whole) return got == Got::Failed ? DvFileVerdict::ReadFailed : DvFileVerdict::Damaged;
        }

        std::vector<AviStreamInfo> streams;
        if (!ParseHeaderList(list, &streams)) return DvFileVerdict::Damaged;
        if (streams.empty()) return DvFileVerdict::NoDvStream;
        facts->firstStream = streams.front();
        facts->streamCount = static_cast<std::uint32_t>(streams.size());

        const AviStreamInfo* dv = nullptr;
        std::size_t dvIndex = 0;
        if (streams.front().handler == kDvsdHandler && streams.front().formatSize == 32) {
            facts->kind = DvFileKind::Type1Avi;
            dv = &streams.front();
        } else {
            for (; dvIndex < streams.size() && dvIndex < 100; ++dvIndex) {
                const AviStreamInfo& s = streams[dvIndex];
                const bool dvCode = IsSdDvCode(s.handler) || (s.handler == 0 && IsSdDvCode(s.formatCompression));
                if (s.type == kVideoStreamType && dvCode) break;
            }
            if (dvIndex == streams.size() || dvIndex == 100) return DvFileVerdict::NoDvStream;
            facts->kind = DvFileKind::Type2Avi;
            dv = &streams[dvIndex];
        }
        if (dv->scale == 0 || dv->rate == 0) return DvFileVerdict::NoFrameRate;
        facts->start = dv->start;
        facts->length = dv->length;
        facts->scale = dv->scale;
        facts->rate = dv->rate;
        facts->suggestedBufferSize = dv->suggestedBufferSize;
        facts->layout = AviFileHeaders{listEnd, dv->listEnd, dv->formatEnd, dv->length};

        if (facts->kind == DvFileKind::Type1Avi && dv->suggestedBufferSize > kLargestFrame)
            return DvFileVerdict::OversizedBuffer;
        std::vector<std::uint8_t> frame;
        const DvFileVerdict first = ReadFirstFrame(static_cast<std::uint32_t>(dvIndex), facts, &frame);
        if (first != DvFileVerdict::Taken) return first;
        if (facts->kind == DvFileKind::Type2Avi) {
            facts->dvInfo = DvInfoFromFrame(frame.data(), facts->system);
            for (std::uint32_t n = 0; n < streams.size() && n < 100; ++n) {
                const AviStreamInfo& s = streams[n];
                if (s.type != kSoundStreamType) continue;
                const std::uint8_t* format = s.formatSize != 0 ? ListAt(list, s.formatData - 24) : nullptr;
                facts->soundStream = SoundStreamOf(n, format, s.formatSize, s.formatEnd, s.listEnd);
                facts->soundStream.start = s.start;
                facts->soundStream.scale = s.scale;
                facts->soundStream.rate = s.rate;
                break;
            }
            TakeStreamSound(facts);
            return DvFileVerdict::Taken;
        }
        // The stream header's buffer size, rounded down to a multiple of 16, is the frame size
        // where it is an SD DV one; writers also leave it 0 or round it up (144,064), and then the
        // first frame's system tells. Either way the first frame must be a whole frame of it.
        const std::uint32_t named = dv->suggestedBufferSize & ~std::uint32_t{15};
        const std::uint32_t frameSize =
            named == kPalFrameSize || named == kNtscFrameSize ? named : TraitsOf(facts->system).frameSize;
        if (frame.size() != frameSize) return DvFileVerdict::NotWholeFrames;
        facts->frameRule = FrameChunkRule{frameSize, 0, 0, facts->frameRule.stream};
        // The format lies within the header list, read already.
        const std::uint8_t* format = ListAt(list, dv->formatData - 24);
        const DvInfoWords stored{Le32(format),      Le32(format + 4),  Le32(format + 8),
                                 Le32(format + 12), Le32(format + 16), Le32(format + 20)};
        facts->dvInfo = NamingSystem(stored, facts->system);
        return DvFileVerdict::Taken;
    }

    // The first chunk of stream n (its number as two digits at the front of the id: a type-1
    // file's one stream is stream 0) into *frame: a whole SD DV frame, whose system it gives,
    // and the rule of a type-2 stream's frames.
    DvFileVerdict ReadFirstFrame(std::uint32_t stream, DvFileFacts* facts, std::vector<std::uint8_t>* frame) {
        const std::uint32_t digits =
            Fourcc(static_cast<char>('0' + stream / 10), static_cast<char>('0' + stream % 10), 0, 0);
        const FrameChunkRule anySize{0, 0xFFFF, digits};
        AviFrameLocator locator(source_, fileSize_, anySize, facts->layout);
        AviLocateResult located = locator.FindMovi();
        if (located == AviLocateResult::NotFound) return DvFileVerdict::Damaged;
        std::uint64_t position = 0;
        std::uint32_t size = 0;
        if (located == AviLocateResult::Found) located = locator.FindFirstChunkOf(0xFFFF, digits, &position, &size);
        if (located == AviLocateResult::ReadFailed) return DvFileVerdict::ReadFailed;
        if (located == AviLocateResult::NotFound) return DvFileVerdict::NoFrame;
        if (size == 0) return DvFileVerdict::FirstFrameDropped;
        if (size != kPalFrameSize && size != kNtscFrameSize) return DvFileVerdict::NotWholeFrames;
        frame->resize(size);
        const Got got = ReadExactly(position + kChunkHeaderSize, frame->data(), size);
        if (got == Got::Failed) return DvFileVerdict::ReadFailed;
        if (got != Got::Whole || !DvSystemOfFrame(frame->data(), size, &facts->system))
            return DvFileVerdict::NotWholeFrames;
        facts->frameRule = FrameChunkRule{size, 0xFFFF, digits, digits};
        return DvFileVerdict::Taken;
    }

    // The main header, then the stream lists, in memory; list holds the header list's data
    // after its type, which starts at file position 24. false when a chunk runs past the list.
    bool ParseHeaderList(const std::vector<std::uint8_t>& list, std::vector<AviStreamInfo>* streams) {
        constexpr std::uint64_t kListStart = 24;
        for (std::uint64_t at = 0; at + kChunkHeaderSize <= list.size();) {
            const std::uint32_t id = Le32(ListAt(list, at));
            const std::uint32_t size = Le32(ListAt(list, at + 4));
            const std::uint64_t end = at + kChunkHeaderSize + size;
            if (end > list.size()) return false;
            if (id == kListId && size >= 4 && Le32(ListAt(list, at + 8)) == kStreamListType) {
                AviStreamInfo stream;
                stream.listEnd = kListStart + end;
                if (!ParseStreamList(list, at + kListHeaderSize, end, &stream)) return false;
                streams->push_back(stream);
            }
            at = end + (size & 1);
        }
        return true;
    }

    bool ParseStreamList(const std::vector<std::uint8_t>& list, std::uint64_t at, std::uint64_t end,
                         AviStreamInfo* stream) {
        constexpr std::uint64_t kListStart = 24;
        bool header = false;
        while (at + kChunkHeaderSize <= end) {
            const std::uint32_t id = Le32(ListAt(list, at));
            const std::uint32_t size = Le32(ListAt(list, at + 4));
            const std::uint8_t* data = ListAt(list, at + kChunkHeaderSize);
            if (at + kChunkHeaderSize + size > end) return false;
            if (id == kStreamHeaderId && !header && size >= kShortestStreamHeader) {
                stream->type = Le32(data + kStreamTypeOffset);
                stream->handler = Le32(data + kStreamHandlerOffset);
                stream->scale = Le32(data + kStreamScaleOffset);
                stream->rate = Le32(data + kStreamRateOffset);
                stream->start = Le32(data + kStreamStartOffset);
                stream->length = Le32(data + kStreamLengthOffset);
                stream->suggestedBufferSize = Le32(data + kStreamSuggestedBufferOffset);
                header = true;
            } else if (id == kStreamFormatId && stream->formatEnd == 0) {
                stream->formatSize = size;
                stream->formatData = kListStart + at + kChunkHeaderSize;
                stream->formatEnd = stream->formatData + size + (size & 1);
                if (size >= kBitmapCompressionOffset + 4)
                    stream->formatCompression = Le32(data + kBitmapCompressionOffset);
            }
            at += kChunkHeaderSize + size + (size & 1);
        }
        return header;
    }

    // --- The soundness of an AVI's chunks (DvFileCheck::WholeStructure) ---

    // The chunk at offset, which has to end within end (its parent's end).
    Got ReadChunk(std::uint64_t offset, std::uint64_t end, Chunk* chunk) {
        std::uint8_t header[kListHeaderSize] = {};
        const std::uint32_t available =
            static_cast<std::uint32_t>(fileSize_ - offset >= kListHeaderSize ? kListHeaderSize : kChunkHeaderSize);
        if (offset + available > fileSize_) return Got::Short;
        const Got got = ReadExactly(offset, header, available);
        if (got != Got::Whole) return got;
        chunk->id = Le32(header);
        chunk->size = Le32(header + 4);
        chunk->type = Le32(header + 8);
        chunk->offset = offset;
        if (chunk->IsList() && (available < kListHeaderSize || chunk->size < 4)) return Got::Short;
        return chunk->End() <= end ? Got::Whole : Got::Short;
    }

    // A file still being written, or cut short, may end before its RIFF says; its chunks must
    // still lie within what the RIFF claims, and the headers and the index within the file.
    DvFileVerdict CheckStructure() {
        Chunk riff;
        Got got = ReadChunk(0, UINT64_MAX, &riff);
        if (got != Got::Whole) return Verdict(got);
        const std::uint64_t riffEnd = riff.End();
        const std::uint64_t readableEnd = riffEnd < fileSize_ ? riffEnd : fileSize_;
        std::uint32_t streams = 0;
        Chunk movi;
        Chunk index;
        bool first = true;
        for (std::uint64_t at = riff.DataStart(); at + kChunkHeaderSize <= readableEnd;) {
            Chunk chunk;
            got = ReadChunk(at, riffEnd, &chunk);
            if (got != Got::Whole) return Verdict(got);
            if (first) {
                if (chunk.id != kListId || chunk.type != kHeaderListType || chunk.End() > fileSize_) {
                    return DvFileVerdict::Damaged;
                }
                got = CheckHeaderList(chunk, &streams);
                if (got != Got::Whole) return Verdict(got);
                first = false;
            } else if (chunk.id == kListId && chunk.type == kMoviType && movi.id == 0) {
                movi = chunk;
            } else if (chunk.id == kIdx1Id && index.id == 0) {
                if (chunk.End() > fileSize_) return DvFileVerdict::Damaged;
                index = chunk;
            }
            at = chunk.Next();
        }
        if (first || movi.id == 0) return DvFileVerdict::Damaged;
        if (index.id != 0) {
            got = CheckIndex(index, streams);
            if (got != Got::Whole) return Verdict(got);
        }
        // Readers build their frame table from idx1 when the main header says there is one and
        // it is there, else from movi.
        if (index.id == 0 || (mainHeaderFlags_ & kMainHeaderHasIndex) == 0) {
            got = CheckFrameList(movi, streams);
            if (got != Got::Whole) return Verdict(got);
        }
        return DvFileVerdict::Taken;
    }

    static DvFileVerdict Verdict(Got got) {
        return got == Got::Failed ? DvFileVerdict::ReadFailed : DvFileVerdict::Damaged;
    }

    // hdrl: a main header first, right after it as many stream lists as it declares streams,
    // each with a stream header and a format, and every chunk within its list.
    Got CheckHeaderList(const Chunk& list, std::uint32_t* streams) {
        std::uint32_t declared = 0;
        std::uint32_t position = 0;  // of the chunk in the list
        for (std::uint64_t at = list.DataStart(); at + kChunkHeaderSize <= list.End(); ++position) {
            Chunk chunk;
            Got got = ReadChunk(at, list.End(), &chunk);
            if (got != Got::Whole) return got;
            if (position == 0) {
                if (chunk.id != kMainHeaderId || chunk.size < kMainHeaderSize) return Got::Short;
                std::uint8_t header[kMainHeaderSize];
                got = ReadExactly(chunk.DataStart(), header, sizeof header);
                if (got != Got::Whole) return got;
                declared = Le32(header + kMainHeaderStreamsOffset);
                mainHeaderFlags_ = Le32(header + kMainHeaderFlagsOffset);
                if (declared == 0) return Got::Short;
            } else if (position <= declared) {
                if (chunk.id != kListId || chunk.type != kStreamListType) return Got::Short;
                got = CheckStreamList(chunk);
                if (got != Got::Whole) return got;
            }
            at = chunk.Next();
        }
        if (declared == 0 || position <= declared) return Got::Short;
        *streams = declared;
        return Got::Whole;
    }

    Got CheckStreamList(const Chunk& list) {
        bool header = false;
        bool format = false;
        for (std::uint64_t at = list.DataStart(); at + kChunkHeaderSize <= list.End();) {
            Chunk chunk;
            Got got = ReadChunk(at, list.End(), &chunk);
            if (got != Got::Whole) return got;
            if (chunk.id == kStreamHeaderId) {
                if (chunk.size < kShortestStreamHeader) return Got::Short;
                // A length the file cannot hold (every frame takes at least a chunk header) would
                // overflow a frame table sized by it.
                std::uint8_t length[4];
                got = ReadExactly(chunk.DataStart() + kStreamLengthOffset, length, sizeof length);
                if (got != Got::Whole) return got;
                if (Le32(length) > fileSize_ / kChunkHeaderSize || Le32(length) > kLongestStream) return Got::Short;
                header = true;
            }
            if (chunk.id == kStreamFormatId) format = format || chunk.size != 0;
            at = chunk.Next();
        }
        return header && format ? Got::Whole : Got::Short;
    }

    // Every entry of idx1 names a declared stream and a chunk no larger than any DV frame.
    Got CheckIndex(const Chunk& index, std::uint32_t streams) {
        constexpr std::uint32_t kBatch = 256;
        std::uint8_t entries[kBatch * kIdx1EntrySize];
        const std::uint64_t count = index.size / kIdx1EntrySize;
        for (std::uint64_t done = 0; done < count;) {
            const std::uint32_t batch = static_cast<std::uint32_t>(count - done < kBatch ? count - done : kBatch);
            const Got got =
                ReadExactly(index.offset + kChunkHeaderSize + done * kIdx1EntrySize, entries, batch * kIdx1EntrySize);
            if (got != Got::Whole) return got;
            for (std::uint32_t i = 0; i < batch; ++i) {
                const std::uint8_t* entry = entries + i * kIdx1EntrySize;
                if (!NamesDeclaredStream(Le32(entry), streams)) return Got::Short;
                // Readers that trust the index size their buffers by its largest chunk.
                if (Le32(entry + 12) > kLargestFrame) return Got::Short;
            }
            done += batch;
        }
        return Got::Whole;
    }

    // Without an index, movi (into its lists too) is the frame table: every chunk there names a
    // declared stream or belongs to none. The walk stops where the file ends.
    Got CheckFrameList(const Chunk& movi, std::uint32_t streams) {
        for (std::uint64_t at = movi.DataStart();
             at + kChunkHeaderSize <= movi.End() && at + kChunkHeaderSize <= fileSize_;) {
            std::uint8_t header[kChunkHeaderSize];
            const Got got = ReadExactly(at, header, sizeof header);
            if (got != Got::Whole) return got;
            const std::uint32_t id = Le32(header);
            const std::uint32_t size = Le32(header + 4);
            std::uint64_t step = id == kListId ? kListHeaderSize : kChunkHeaderSize + std::uint64_t{size} + (size & 1);
            // A frame chunk with a damaged header is stepped over as the frame walk steps over it,
            // and is a frame whatever its id says, as the index of the same file names it.
            const std::uint32_t stream = StreamNumberOf(id) < streams ? id & 0xFFFF : Fourcc('0', '0', 0, 0);
            bool damagedFrame = false;
            for (const std::uint32_t frameSize : {kPalFrameSize, kNtscFrameSize}) {
                const FrameChunkRule rule{frameSize, 0xFFFF, stream, stream};
                if (damagedFrame || !rule.MayBeDamagedFrame(id, size)) continue;
                if (IsDamagedFrameChunk(source_, fileSize_, rule, at, size, &damagedFrame) ==
                    AviLocateResult::ReadFailed)
                    return Got::Failed;
                if (damagedFrame) step = kChunkHeaderSize + frameSize;
            }
            if (!damagedFrame && !NamesDeclaredStream(id, streams)) return Got::Short;
            at += step;
        }
        return Got::Whole;
    }

    AviByteSource& source_;
    const std::uint64_t fileSize_;
    std::uint32_t mainHeaderFlags_ = 0;
};

}  // namespace

bool StartsAsDvFile(const std::uint8_t* start, std::uint32_t size) {
    DvSystem system;
    return StartsAsAvi(start, size) || StartsAsRawDv(start, size, &system);
}

DvFileVerdict ReadDvFile(AviByteSource& source, std::uint64_t fileSize, DvFileCheck check, DvFileFacts* facts) {
    DvFileFacts read;
    const DvFileVerdict verdict = DvFileParser(source, fileSize).Read(check, &read);
    *facts = read;
    return verdict;
}

}  // namespace dvclip
