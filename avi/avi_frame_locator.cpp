/*
 * Finds where the chunk of frame n starts by following chunk headers from the first movi on, with
 * the file's index as a shortcut that is checked against those headers. FindMovi has to run first,
 * since the walk and the index loaders all start from the positions it sets. FindFrame loads the
 * index once, lets SkipContinuations choose a later start and passes both to Walk; if that finds
 * no frame, Walk runs again unguided. The loaders fill runs_ and standardIndexes_, which Walk
 * consumes in file order. Failed reads go back to the caller at once, while an unfit index merely
 * leaves the loaders' flag false.
 */
#include "avi/avi_frame_locator.h"

#include "avi/avi_format.h"
#include "avi/dv_system.h"

#include <cstring>

namespace dvclip {

namespace {

// Index blocks are read whole; larger ones are not believed.
constexpr std::uint64_t kStreamListTailLimit = 64 * 1024;
// At 16 bytes an entry this admits 2,097,152 idx1 entries. It keeps a damaged size field from
// asking for gigabytes of memory, and the size within the 32 bits that ReadAt takes.
constexpr std::uint64_t kIndexBlockLimit = 32 * 1024 * 1024;

// Chunks are padded to even sizes, in the header list as in the walk; so are the chunks of a
// run an index names back to back.
std::uint64_t PaddedChunkSize(std::uint32_t size) { return kChunkHeaderSize + size + (size & 1); }

// The common header of an OpenDML index chunk, after its chunk header.
struct OpenDmlIndexHeader {
    // The entry size in 4-byte units: 4 for the 16-byte entries of a super index, 2 for the 8-byte
    // entries of a standard index.
    std::uint16_t longsPerEntry;
    std::uint8_t indexType;
    std::uint32_t entriesInUse;
    std::uint32_t chunkId;
};

// Reads the first 12 bytes at data, so the caller must hold at least those; both callers make sure
// of the whole 24-byte header first.
OpenDmlIndexHeader ParseOpenDmlIndexHeader(const std::uint8_t* data) {
    return {Le16(data), data[3], Le32(data + 4), Le32(data + 8)};
}

// The first two characters of a chunk id name a stream when they are hexadecimal digits.
bool NamesAStream(std::uint32_t id) {
    auto hex = [](std::uint8_t c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    // The first character is the low byte of the id. So '01wb' names a stream, while 'JUNK' and
    // 'ix00' fail on their first character.
    return hex(static_cast<std::uint8_t>(id)) && hex(static_cast<std::uint8_t>(id >> 8));
}

// Whether a chunk header lies at position (or the file ends there): printable characters for an
// id, and a size that stays within the file.
AviLocateResult HeaderAt(AviByteSource& source, std::uint64_t fileSize, std::uint64_t position, bool* header) {
    *header = position == fileSize;
    // Ending exactly at the file's end counts as a header, so that the last frame can pass; a
    // position beyond the end does not.
    if (position >= fileSize) return AviLocateResult::Found;
    std::uint8_t bytes[kChunkHeaderSize];
    std::uint32_t read = 0;
    if (!source.ReadAt(position, bytes, sizeof bytes, &read)) return AviLocateResult::ReadFailed;
    if (read != sizeof bytes) return AviLocateResult::Found;
    for (std::size_t i = 0; i < 4; ++i)
        if (bytes[i] < 0x20 || bytes[i] > 0x7E) return AviLocateResult::Found;
    // The walk enters these two instead of stepping over them by their size, so their size may run
    // past the end of the file.
    const std::uint32_t id = Le32(bytes);
    *header = id == kRiffId || id == kListId || position + kChunkHeaderSize + Le32(bytes + 4) <= fileSize;
    return AviLocateResult::Found;
}

}  // namespace

bool FrameChunkRule::MayBeDamagedFrame(std::uint32_t chunkId, std::uint32_t chunkSize) const {
    // Without a stream number there is nothing to tell a damaged id or size by.
    if (stream == 0 || chunkId == kRiffId || chunkId == kListId) return false;
    // With frames of 120,000 bytes, a '00dc' chunk of 120,004 is worth a look; one of 0 bytes is a
    // dropped frame and needs none.
    if ((chunkId & 0xFFFF) == stream) return chunkSize != size && chunkSize != 0;
    // An id that names another stream, such as '01wb', is believed even at the frame size, so a
    // sound chunk that happens to be that long is stepped over.
    return chunkSize == size && !Matches(chunkId, chunkSize) && !NamesAStream(chunkId);
}

AviLocateResult IsDamagedFrameChunk(AviByteSource& source, std::uint64_t fileSize, const FrameChunkRule& rule,
                                    std::uint64_t position, std::uint32_t size, bool* frame) {
    *frame = false;
    // Found tells that the reads went through; the answer is in *frame, which turns true after the
    // last test has passed.
    const std::uint64_t data = position + kChunkHeaderSize;
    std::uint8_t block[kDifBlockSize];
    std::uint32_t read = 0;
    if (!source.ReadAt(data, block, sizeof block, &read)) return AviLocateResult::ReadFailed;
    DvSystem system;
    if (read != sizeof block || !DvSystemOfHeaderBlock(block, &system) || TraitsOf(system).frameSize != rule.size) {
        return AviLocateResult::Found;
    }
    bool header = false;
    // No pad byte is added, as DV frames of 120,000 and 144,000 bytes have even sizes.
    AviLocateResult result = HeaderAt(source, fileSize, data + rule.size, &header);
    if (result != AviLocateResult::Found || !header) return result;
    // With equal sizes the test above has already looked where the size points. With a size of
    // 120,004 before another frame of 120,000, it points at that frame's size field, C0 D4 01 00,
    // which is no printable id, so the chunk passes as a frame.
    if (size != rule.size) {
        // A size that leads to a chunk header is the chunk's own, whatever its data.
        result = HeaderAt(source, fileSize, data + size + (size & 1), &header);
        if (result != AviLocateResult::Found || header) return result;
    }
    *frame = true;
    return AviLocateResult::Found;
}

// Counted with the 8-byte header, a list moves the walk on by 12 bytes and a continuation RIFF by
// 24. The ends of lists are not tracked: the chain simply runs on into what follows them. The sum
// is made in 64 bits, so a size of 0xFFFFFFFF does not wrap to 0.
std::uint64_t AviFrameLocator::DistanceToNextHeader(std::uint32_t id, std::uint32_t size) {
    if (id == kRiffId) return kContinuationPrologue;
    if (id == kListId) return 4;
    // RIFF pads a chunk of odd size with one byte (a sound chunk of 441 bytes, an odd JUNK).
    return std::uint64_t{size} + (size & 1);
}

// The source is held by reference and must outlive the locator; the rule and the headers are
// copied. Nothing is read yet.
AviFrameLocator::AviFrameLocator(AviByteSource& source, std::uint64_t fileSize, const FrameChunkRule& rule,
                                 const AviFileHeaders& headers)
    : source_(source), fileSize_(fileSize), rule_(rule), frameSize_(rule.size), headers_(headers) {}

AviLocateResult AviFrameLocator::FindFirstChunkOf(std::uint32_t idMask, std::uint32_t id, std::uint64_t* chunkPosition,
                                                  std::uint32_t* chunkSize) {
    // Each step moves on by at least 8 bytes, so the loop ends at the latest with the short read
    // at the end of the file.
    for (std::uint64_t position = moviStart_;;) {
        std::uint32_t chunkId = 0;
        std::uint32_t size = 0;
        bool ended = false;
        const AviLocateResult read = ReadChunkHeader(position, &chunkId, &size, &ended);
        if (read == AviLocateResult::ReadFailed) return read;
        if (ended) return AviLocateResult::NotFound;
        // Lists are ruled out by name, since an idMask of 0 would otherwise return the first 'rec
        // ' list instead of the chunk inside it.
        if (chunkId != kListId && chunkId != kRiffId && (chunkId & idMask) == id) {
            *chunkPosition = position;
            *chunkSize = size;
            return AviLocateResult::Found;
        }
        position += kChunkHeaderSize + DistanceToNextHeader(chunkId, size);
    }
}

// The header is read as a list header either way: for a JUNK chunk its "type" is the first four
// bytes of its data.
AviLocateResult AviFrameLocator::FindMovi() {
    std::uint64_t position = headers_.headerListEnd;
    for (;;) {
        std::uint8_t header[kListHeaderSize];
        std::uint32_t read = 0;
        if (!source_.ReadAt(position, header, sizeof header, &read)) return AviLocateResult::ReadFailed;
        if (read != sizeof header) return AviLocateResult::NotFound;
        const std::uint32_t id = Le32(header);
        const std::uint32_t size = Le32(header + 4);
        if (Le32(header + 8) == kMoviType) {
            moviStart_ = position + kListHeaderSize;
            // A list's size counts its 4-byte type, so the end is measured from behind the 8-byte
            // header: a list at 1,000 of size 500 has its first chunk at 1,012 and ends at 1,508.
            moviEnd_ = position + kChunkHeaderSize + size;
            return AviLocateResult::Found;
        }
        if (id != kListId && id != kJunkId) return AviLocateResult::NotFound;
        position += kChunkHeaderSize + size;
    }
}

AviLocateResult AviFrameLocator::FindFrame(std::uint32_t frame, FramePositioning positioning,
                                           std::uint64_t* chunkPosition) {
    usedIndex_ = false;
    runs_.clear();
    standardIndexes_.clear();
    const WalkStart fromTheStart{moviStart_, 0, 0, kNoFrameChunk};
    if (positioning == FramePositioning::IndexWhenConsistent) {
        if (!indexLoaded_) {
            const AviLocateResult loaded = LoadIndex(&indexUsable_);
            // indexLoaded_ stays false here, so the next call tries the read again. An index that
            // was read but is unusable is remembered as such and not read twice.
            if (loaded == AviLocateResult::ReadFailed) return loaded;
            indexLoaded_ = true;
            loadedRuns_ = runs_;
            loadedStandardIndexes_ = standardIndexes_;
        } else {
            // SkipContinuations and Walk replace and extend the runs while they look for a frame,
            // so each search has to start from the runs as they were loaded.
            runs_ = loadedRuns_;
            standardIndexes_ = loadedStandardIndexes_;
        }
        AviLocateResult result = AviLocateResult::Found;
        if (indexUsable_) {
            WalkStart start = fromTheStart;
            result = SkipContinuations(frame, &start);
            if (result == AviLocateResult::Found) result = Walk(frame, true, start, chunkPosition);
            if (result == AviLocateResult::ReadFailed) return result;
            // An index that disagrees with the file, or finds nothing, proves nothing: only the
            // walk can say where the frame is, or that it is not there.
            if (result == AviLocateResult::Found) {
                usedIndex_ = true;
                return result;
            }
        }
    }
    // Starts over from the first chunk with a count of 0; nothing the guided walk counted is
    // carried over.
    return Walk(frame, false, fromTheStart, chunkPosition);
}

AviLocateResult AviFrameLocator::SkipContinuations(std::uint32_t frame, WalkStart* start) {
    // An idx1 leaves standardIndexes_ empty, and a single movi has no continuation to skip.
    if (standardIndexes_.size() < 2) return AviLocateResult::Found;
    const std::uint64_t stride = kChunkHeaderSize + frameSize_;
    std::uint64_t moviStart = moviStart_;
    std::uint64_t counted = 0;
    std::uint64_t riffHeader = 0;
    std::uint64_t lastFrameChunk = kNoFrameChunk;
    std::size_t movi = 0;
    // With three movis of 4,000 frames each, frame 9,000 passes two of them and leaves counted at
    // 8,000 and movi at 2. The last movi is not skipped, so the landing place has a standard index
    // of its own.
    for (; movi + 1 < standardIndexes_.size(); ++movi) {
        const StandardIndexRef& ref = standardIndexes_[movi];
        // counted grows by ref.frames when at least that many are still to go, so it does not pass
        // frame and the unsigned difference cannot wrap.
        if (frame - counted < ref.frames) break;
        // Only frames, back to back, before the standard index that ends the movi, which the walk
        // must not take for a frame.
        if (ref.position < moviStart || ref.position - moviStart != ref.frames * stride) break;
        // ref.size includes the chunk header, so equality means data of exactly a frame's size,
        // which a rule with an idMask of 0 would count as a frame.
        if (ref.size == stride) break;
        std::uint64_t next = ref.position + ref.size;
        if (movi == 0) {
            // The first RIFF goes on after its movi with idx1, if it has one.
            if (next != moviEnd_) break;
            std::uint32_t id = 0;
            std::uint32_t size = 0;
            bool ended = false;
            const AviLocateResult read = ReadChunkHeader(next, &id, &size, &ended);
            if (read == AviLocateResult::ReadFailed) return read;
            // A chunk here that the walk would count as a frame would put every later number off
            // by one.
            if (ended || rule_.Matches(id, size)) break;
            if (id == kIdx1Id) next += kChunkHeaderSize + size;
        }
        counted += ref.frames;
        // The frames end where the standard index begins, so the last one lies one stride before
        // it. A dropped frame at the start of the next movi shows this one.
        if (ref.frames != 0) lastFrameChunk = ref.position - stride;
        riffHeader = next;
        moviStart = next + kChunkHeaderSize + kContinuationPrologue;
    }
    if (movi == 0) return AviLocateResult::Found;

    // Where the arithmetic lands, the walk must find the continuation's RIFF header.
    std::uint32_t id = 0;
    std::uint32_t size = 0;
    bool ended = false;
    AviLocateResult result = ReadChunkHeader(riffHeader, &id, &size, &ended);
    if (result == AviLocateResult::ReadFailed) return result;
    // Elsewhere the walk goes from the first movi.
    if (ended || id != kRiffId || size == frameSize_) return AviLocateResult::Found;

    // The runs of the first movi lie before the new start, and Walk would take them for a
    // disagreement with the file.
    runs_.clear();
    bool consistent = false;
    result = AddStandardIndexRuns(movi, moviStart, &consistent);
    if (result == AviLocateResult::ReadFailed) return result;
    if (!consistent) return AviLocateResult::NotFound;
    *start = WalkStart{moviStart, counted, movi, lastFrameChunk};
    return AviLocateResult::Found;
}

AviLocateResult AviFrameLocator::Walk(std::uint32_t frame, bool guided, const WalkStart& start,
                                      std::uint64_t* chunkPosition) {
    const std::uint64_t frameStride = kChunkHeaderSize + frameSize_;
    std::uint64_t position = start.position;
    std::uint64_t counted = start.counted;
    std::uint64_t lastFrameChunk = start.lastFrameChunk;
    overrun_ = ChunkOverrun{};
    // The last chunk stepped over, while no frame has come since.
    bool afterOther = false;
    ChunkHeaderAt other;
    // Runs are taken in file order, each once. Where the next run starts further on, the chunks up
    // to it are read header by header.
    std::size_t nextRun = 0;
    std::size_t movi = start.movi;
    for (;;) {
        if (guided && nextRun < runs_.size()) {
            const ChunkRun& run = runs_[nextRun];
            // The walk stepped into or over a chunk the index names: they disagree on the chain.
            if (run.start < position) return AviLocateResult::NotFound;
            if (run.start == position) {
                ++nextRun;
                const std::uint64_t stride = PaddedChunkSize(run.dataSize);
                const bool frames = rule_.Matches(run.id, run.dataSize);
                // Other chunks that an idx1 names, such as sound, are stepped over as a run
                // without being counted.
                if (frames || rule_.IsDropped(run.id, run.dataSize)) {
                    if (frame - counted < run.count) {
                        // A run from 2,060 with 10 frames counted before it puts frame 12 at 2,060
                        // + 2 * 120,008 = 242,076.
                        const std::uint64_t chosen = position + (frame - counted) * stride;
                        const std::uint64_t standIn = frames ? chosen : lastFrameChunk;
                        // The chosen chunk, and the frame a dropped one shows, as the index names them.
                        for (const std::uint64_t named : {chosen, standIn}) {
                            if (named == kNoFrameChunk) return AviLocateResult::NotFound;
                            std::uint32_t id = 0;
                            std::uint32_t size = 0;
                            bool ended = false;
                            const AviLocateResult read = ReadChunkHeader(named, &id, &size, &ended);
                            if (read == AviLocateResult::ReadFailed) return read;
                            const bool agrees = named == chosen ? size == run.dataSize && rule_.Counts(id, size) &&
                                                                      (run.id == 0 || id == run.id)
                                                                : rule_.Matches(id, size);
                            if (ended || !agrees) return AviLocateResult::NotFound;
                            if (standIn == chosen) break;
                        }
                        *chunkPosition = chosen;
                        standIn_ = standIn;
                        return AviLocateResult::Found;
                    }
                    counted += run.count;
                    // A run of dropped frames leaves lastFrameChunk alone, so all of them show the
                    // same earlier frame.
                    if (frames) lastFrameChunk = position + (run.count - 1) * stride;
                }
                position += run.count * stride;
                afterOther = false;
                continue;
            }
        }

        std::uint32_t id = 0;
        std::uint32_t size = 0;
        bool ended = false;
        const AviLocateResult read = ReadChunkHeader(position, &id, &size, &ended);
        if (read == AviLocateResult::ReadFailed) return read;
        if (ended) return AviLocateResult::NotFound;
        bool isFrame = rule_.Matches(id, size);
        // This costs extra reads, so it is kept to chunks whose id or size looks wrong for their
        // stream.
        if (!isFrame && rule_.MayBeDamagedFrame(id, size)) {
            const AviLocateResult checked = IsDamagedFrameChunk(source_, fileSize_, rule_, position, size, &isFrame);
            if (checked == AviLocateResult::ReadFailed) return checked;
        }
        if (isFrame || rule_.IsDropped(id, size)) {
            if (isFrame) lastFrameChunk = position;
            if (counted == frame) {
                // A dropped frame with no frame before it has no picture to show.
                if (lastFrameChunk == kNoFrameChunk) return AviLocateResult::NotFound;
                *chunkPosition = position;
                standIn_ = lastFrameChunk;
                return AviLocateResult::Found;
            }
            ++counted;
            // Moves on by the rule's frame size and not by the header's, which in a damaged frame
            // chunk may be wrong. A dropped frame is nothing but its 8-byte header.
            position += isFrame ? frameStride : kChunkHeaderSize;
            afterOther = false;
            continue;
        }
        const std::uint64_t next = position + kChunkHeaderSize + DistanceToNextHeader(id, size);
        if (id != kRiffId && id != kListId) {
            const ChunkHeaderAt chunk{position, id, size};
            // The pad byte is left out of the sum, so a last chunk of odd size whose pad is absent
            // is no overrun.
            if (position + kChunkHeaderSize + size > fileSize_) {
                overrun_ = ChunkOverrun{true, chunk, afterOther, other};
                return AviLocateResult::NotFound;
            }
            afterOther = true;
            other = chunk;
        }
        position = next;
        // position now stands at the first chunk of the continuation's movi, where its runs must
        // begin. With an idx1 there are no standard indexes, so continuations are walked header by
        // header.
        if (guided && id == kRiffId && !standardIndexes_.empty()) {
            bool consistent = false;
            const AviLocateResult added = AddStandardIndexRuns(++movi, position, &consistent);
            if (added == AviLocateResult::ReadFailed) return added;
            if (!consistent) return AviLocateResult::NotFound;
        }
    }
}

// After a short read *ended is true and *id and *size mean nothing, so callers must test *ended
// before they use them.
AviLocateResult AviFrameLocator::ReadChunkHeader(std::uint64_t position, std::uint32_t* id, std::uint32_t* size,
                                                 bool* ended) {
    std::uint8_t header[kChunkHeaderSize];
    std::uint32_t read = 0;
    if (!source_.ReadAt(position, header, sizeof header, &read)) return AviLocateResult::ReadFailed;
    *ended = read != sizeof header;
    *id = Le32(header);
    *size = Le32(header + 4);
    return AviLocateResult::Found;
}

AviLocateResult AviFrameLocator::LoadIndex(bool* usable) {
    AviLocateResult result = LoadSuperIndex(usable);
    if (result == AviLocateResult::ReadFailed || *usable) return result;
    // A super index that fails a late check has already left entries behind, and Walk would look
    // for their runs at the next RIFF header.
    runs_.clear();
    standardIndexes_.clear();
    return LoadIdx1(usable);
}

AviLocateResult AviFrameLocator::LoadSuperIndex(bool* usable) {
    *usable = false;
    if (headers_.streamListEnd <= headers_.formatEnd) return AviLocateResult::Found;
    std::vector<std::uint8_t> tail;
    const std::uint64_t tailSize = headers_.streamListEnd - headers_.formatEnd;
    AviLocateResult result =
        ReadBlock(headers_.formatEnd, tailSize < kStreamListTailLimit ? tailSize : kStreamListTailLimit, &tail);
    if (result != AviLocateResult::Found)
        return result == AviLocateResult::ReadFailed ? result : AviLocateResult::Found;

    std::size_t at = 0;
    while (at + kChunkHeaderSize <= tail.size() && Le32(&tail[at]) != kIndxId) {
        // A chunk size near 4 GiB would wrap a 32-bit position around to where it started.
        const std::uint64_t step = PaddedChunkSize(Le32(&tail[at + 4]));
        // Keeps at within tail, so the reads in the loop's condition stay inside the block. A
        // chunk cut off by the 64 KiB limit ends the search too.
        if (step > tail.size() - at) return AviLocateResult::Found;
        at += static_cast<std::size_t>(step);
    }
    if (at + kChunkHeaderSize + kOpenDmlIndexHeaderSize > tail.size()) return AviLocateResult::Found;
    const std::uint8_t* indx = &tail[at + kChunkHeaderSize];
    const OpenDmlIndexHeader header = ParseOpenDmlIndexHeader(indx);
    // Summed in 64 bits, as a damaged entry count times 16 could wrap. Three entries in an 'indx'
    // at 0 end at 8 + 24 + 48 = 80, which must fit both the bytes read and the chunk's own size.
    const std::uint64_t entriesEnd =
        at + kChunkHeaderSize + kOpenDmlIndexHeaderSize + std::uint64_t{header.entriesInUse} * kSuperIndexEntrySize;
    if (header.longsPerEntry != kSuperIndexEntrySize / 4 || header.indexType != kIndexOfIndexes ||
        header.entriesInUse == 0 || entriesEnd > tail.size() ||
        entriesEnd > at + kChunkHeaderSize + Le32(&tail[at + 4])) {
        return AviLocateResult::Found;
    }

    std::uint64_t frames = 0;
    std::uint64_t previousEnd = moviStart_;
    for (std::uint32_t entry = 0; entry < header.entriesInUse; ++entry) {
        const std::uint8_t* e = indx + kOpenDmlIndexHeaderSize + entry * kSuperIndexEntrySize;
        const StandardIndexRef ref{Le64(e), Le32(e + 8), Le32(e + 12)};
        // The standard indexes must lie in file order without overlap, since their place in the
        // list is taken as the number of their movi.
        if (ref.position < previousEnd || ref.size < kChunkHeaderSize + kOpenDmlIndexHeaderSize ||
            ref.position + ref.size > fileSize_) {
            return AviLocateResult::Found;
        }
        previousEnd = ref.position + ref.size;
        frames += ref.frames;
        standardIndexes_.push_back(ref);
    }
    // Its frames must be the walk's frames, or its arithmetic would count other chunks.
    if (frames != headers_.streamLength || !rule_.Matches(header.chunkId, frameSize_)) return AviLocateResult::Found;
    superIndexChunkId_ = header.chunkId;
    // Loads the runs of the first movi; those of a later one follow when the walk reaches it or
    // SkipContinuations lands in it.
    return AddStandardIndexRuns(0, moviStart_, usable);
}

AviLocateResult AviFrameLocator::AddStandardIndexRuns(std::size_t movi, std::uint64_t moviStart, bool* consistent) {
    *consistent = false;
    if (movi >= standardIndexes_.size()) return AviLocateResult::Found;
    const StandardIndexRef& ref = standardIndexes_[movi];
    const std::uint64_t stride = kChunkHeaderSize + frameSize_;
    // An index without frames has no runs to add; the walk then reads this movi's headers itself.
    if (ref.frames == 0) {
        *consistent = true;
        return AviLocateResult::Found;
    }
    // Nothing but the frames between the movi's first chunk and its standard index: they are
    // back to back, so the index's entries need not be read.
    if (ref.position >= moviStart && ref.position - moviStart == ref.frames * stride) {
        *consistent = AppendRuns({{moviStart, ref.frames, frameSize_, superIndexChunkId_}});
        return AviLocateResult::Found;
    }

    const std::uint64_t indexSize =
        kChunkHeaderSize + kOpenDmlIndexHeaderSize + std::uint64_t{ref.frames} * kStandardIndexEntrySize;
    // Just the entries in use are read, so ref.size may be larger, as when a writer reserves room.
    if (indexSize > ref.size || indexSize > kIndexBlockLimit) return AviLocateResult::Found;
    std::vector<std::uint8_t> block;
    AviLocateResult result = ReadBlock(ref.position, indexSize, &block);
    if (result != AviLocateResult::Found)
        return result == AviLocateResult::ReadFailed ? result : AviLocateResult::Found;
    const OpenDmlIndexHeader header = ParseOpenDmlIndexHeader(&block[kChunkHeaderSize]);
    // The standard index must agree with the super index on the number of frames and the chunk id,
    // or one of the two is wrong.
    if (Le32(&block[4]) + kChunkHeaderSize < indexSize || header.longsPerEntry != kStandardIndexEntrySize / 4 ||
        header.indexType != kIndexOfChunks || header.entriesInUse != ref.frames ||
        header.chunkId != superIndexChunkId_) {
        return AviLocateResult::Found;
    }
    const std::uint64_t baseOffset = Le64(&block[kChunkHeaderSize + 12]);
    std::vector<ChunkRun> runs;
    for (std::uint32_t entry = 0; entry < ref.frames; ++entry) {
        const std::uint8_t* e = &block[kChunkHeaderSize + kOpenDmlIndexHeaderSize + entry * kStandardIndexEntrySize];
        const std::uint64_t dataPosition = baseOffset + Le32(e);
        // A frame, or a dropped frame (an entry of size 0).
        const std::uint32_t dataSize = Le32(e + 4) & kStandardIndexSizeMask;
        // Also keeps the subtraction below from wrapping: the entries give the position of the
        // data, 8 bytes past the chunk header.
        if ((dataSize != frameSize_ && dataSize != 0) || dataPosition < moviStart + kChunkHeaderSize) {
            return AviLocateResult::Found;
        }
        const std::uint64_t start = dataPosition - kChunkHeaderSize;
        // Frames of 120,000 bytes at 2,060, 122,068 and 242,076 become one run of 3. A dropped
        // frame at 362,084 joins on without a gap but has another size, so it starts a new run.
        if (!runs.empty() && runs.back().dataSize == dataSize &&
            start == runs.back().start + runs.back().count * PaddedChunkSize(dataSize)) {
            ++runs.back().count;
        } else {
            runs.push_back({start, 1, dataSize, superIndexChunkId_});
        }
    }
    *consistent = AppendRuns(runs);
    return AviLocateResult::Found;
}

AviLocateResult AviFrameLocator::LoadIdx1(bool* usable) {
    *usable = false;
    std::uint32_t id = 0;
    std::uint32_t size = 0;
    bool ended = false;
    AviLocateResult result = ReadChunkHeader(moviEnd_, &id, &size, &ended);
    if (result == AviLocateResult::ReadFailed || ended || id != kIdx1Id || size < kIdx1EntrySize ||
        size > kIndexBlockLimit || moviEnd_ + kChunkHeaderSize + size > fileSize_) {
        return result;
    }
    std::vector<std::uint8_t> block;
    // Cuts off an incomplete last entry. As size is at least 16, the block holds a first entry to
    // test the offsets with.
    result = ReadBlock(moviEnd_ + kChunkHeaderSize, size - size % kIdx1EntrySize, &block);
    if (result != AviLocateResult::Found)
        return result == AviLocateResult::ReadFailed ? result : AviLocateResult::Found;

    // Offsets count from the 'movi' FOURCC (its first chunk at 4), or from the start of the
    // file: relative when the first entry names the chunk it finds that way.
    std::uint64_t base = moviStart_ - 4;
    std::uint32_t firstId = 0;
    std::uint32_t firstSize = 0;
    // With the first chunk at 2,060, base is 2,056: a relative offset of 4 finds it, while an
    // absolute 2,060 leads to 4,116, where the header will not match, and base becomes 0.
    result = ReadChunkHeader(base + Le32(&block[8]), &firstId, &firstSize, &ended);
    if (result == AviLocateResult::ReadFailed) return result;
    // A first entry that names a 'rec ' list finds the list's header.
    const std::uint32_t namedId = Le32(&block[0]) == kRecordType ? kListId : Le32(&block[0]);
    if (ended || firstId != namedId || firstSize != Le32(&block[12])) base = 0;
    std::vector<ChunkRun> runs;
    std::uint64_t frames = 0;
    for (std::size_t at = 0; at < block.size(); at += kIdx1EntrySize) {
        const std::uint32_t chunkId = Le32(&block[at]);
        // The walk enters the 'rec ' lists that entries of this kind name, so they are no runs.
        if (chunkId == kRecordType || (Le32(&block[at + 4]) & kIdx1ListEntry) != 0) continue;
        const std::uint64_t start = base + Le32(&block[at + 8]);
        const std::uint32_t dataSize = Le32(&block[at + 12]);
        // Dropped frames count too, as the stream length this is compared with includes them.
        if (rule_.Counts(chunkId, dataSize)) ++frames;
        if (!runs.empty()) {
            ChunkRun& last = runs.back();
            // The id must match as well, because Walk decides for a whole run by its one id
            // whether it holds frames.
            if (last.dataSize == dataSize && last.id == chunkId &&
                start == last.start + last.count * PaddedChunkSize(dataSize)) {
                ++last.count;
                continue;
            }
        }
        runs.push_back({start, 1, dataSize, chunkId});
    }
    if (frames != headers_.streamLength || runs.empty() || runs.front().start < moviStart_)
        return AviLocateResult::Found;
    *usable = AppendRuns(runs);
    return AviLocateResult::Found;
}

// All runs are checked before the first is added, so a refusal leaves runs_ as it was. A run may
// start right where the one before it ends.
bool AviFrameLocator::AppendRuns(const std::vector<ChunkRun>& runs) {
    std::uint64_t previousEnd = 0;
    if (!runs_.empty()) {
        const ChunkRun& last = runs_.back();
        previousEnd = last.start + last.count * PaddedChunkSize(last.dataSize);
    }
    for (const ChunkRun& run : runs) {
        const std::uint64_t end = run.start + run.count * PaddedChunkSize(run.dataSize);
        if (run.start < previousEnd || end > fileSize_) return false;
        previousEnd = end;
    }
    runs_.insert(runs_.end(), runs.begin(), runs.end());
    return true;
}

// size must fit in 32 bits, which the callers' limits of 64 KiB and 32 MiB ensure. A short read
// gives NotFound, which the loaders turn into an index that is not usable.
AviLocateResult AviFrameLocator::ReadBlock(std::uint64_t position, std::uint64_t size,
                                           std::vector<std::uint8_t>* block) {
    block->resize(static_cast<std::size_t>(size));
    std::uint32_t read = 0;
    if (!source_.ReadAt(position, block->data(), static_cast<std::uint32_t>(size), &read))
        return AviLocateResult::ReadFailed;
    return read == size ? AviLocateResult::Found : AviLocateResult::NotFound;
}

}  // namespace dvclip
