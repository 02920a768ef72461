/*
 * Lists where the non-empty chunks of one sound stream lie, and finds the chunk that holds a given
 * stream byte. LoadSoundChunks tries the super index, then idx1, then a walk from chunk to chunk,
 * and keeps the first that proves usable. An index that is absent or disagrees with the file gives
 * Found with *usable false, which leads on to the next source, while ReadFailed ends the load.
 * Each source appends through Add to the caller's vector, emptied before another source starts
 * because each entry builds on the one before.
 */
#include "avi/avi_sound_index.h"

#include "avi/avi_format.h"
#include "avi/avi_sound_stream.h"

#include <algorithm>

namespace dvclip {

namespace {

// Index blocks are read whole; larger ones are not believed.
constexpr std::uint64_t kStreamListTailLimit = 64 * 1024;
constexpr std::uint64_t kIndexBlockLimit = 32 * 1024 * 1024;
constexpr std::uint32_t kSuperIndexLongs = kSuperIndexEntrySize / 4;
constexpr std::uint32_t kStandardIndexLongs = kStandardIndexEntrySize / 4;
// Within an OpenDML index's data: the fields after the common ones.
constexpr std::uint32_t kIndexEntriesOffset = 4;
constexpr std::uint32_t kIndexChunkIdOffset = 8;
constexpr std::uint32_t kStandardIndexBaseOffset = 12;

class SoundIndexLoader {
public:
    SoundIndexLoader(AviByteSource& source, std::uint64_t fileSize, const AviSoundStream& stream,
                     std::vector<SoundChunk>* chunks)
        : source_(source), fileSize_(fileSize), stream_(stream), chunks_(*chunks) {}

    AviLocateResult FromSuperIndex(bool* usable) {
        *usable = false;
        // Returning here also keeps the subtraction below from wrapping when listEnd is not past
        // formatEnd.
        if (stream_.listEnd <= stream_.formatEnd) return AviLocateResult::Found;
        std::vector<std::uint8_t> tail;
        const std::uint64_t tailSize = std::min(stream_.listEnd - stream_.formatEnd, kStreamListTailLimit);
        AviLocateResult result = ReadBlock(stream_.formatEnd, tailSize, &tail);
        if (result != AviLocateResult::Found) return Unusable(result);
        std::uint64_t at = 0;
        // Leaving the loop without an 'indx' means that no further header fitted. data then lies
        // past the tail's end, so the one size test below covers both a missing index and one cut
        // short.
        while (at + kChunkHeaderSize <= tail.size() && Le32(&tail[At(at)]) != kIndxId) {
            const std::uint32_t size = Le32(&tail[At(at + 4)]);
            at += kChunkHeaderSize + size + (size & 1);
        }
        const std::uint64_t data = at + kChunkHeaderSize;
        if (data + kOpenDmlIndexHeaderSize > tail.size()) return AviLocateResult::Found;
        const std::uint8_t* indx = &tail[At(data)];
        const std::uint32_t entries = Le32(indx + kIndexEntriesOffset);
        // Entry size, index type and chunk id must all suit this stream. The 64-bit product keeps
        // a huge entry count from wrapping to a small one, and an index without entries counts as
        // absent.
        if (Le16(indx) != kSuperIndexLongs || indx[3] != kIndexOfIndexes || entries == 0 ||
            Le32(indx + kIndexChunkIdOffset) != stream_.chunkId ||
            data + kOpenDmlIndexHeaderSize + std::uint64_t{entries} * kSuperIndexEntrySize > tail.size()) {
            return AviLocateResult::Found;
        }
        for (std::uint32_t entry = 0; entry < entries; ++entry) {
            const std::uint8_t* e = indx + kOpenDmlIndexHeaderSize + entry * kSuperIndexEntrySize;
            bool consistent = false;
            result = AddStandardIndex(Le64(e), Le32(e + 8), &consistent);
            if (result == AviLocateResult::ReadFailed) return result;
            // One bad standard index spoils the whole super index: the chunks taken from those
            // before it go too, since a gap would give wrong stream positions to what follows.
            if (!consistent) return Dropped();
        }
        *usable = true;
        return AviLocateResult::Found;
    }

    AviLocateResult FromIdx1(std::uint64_t moviStart, std::uint64_t moviEnd, bool* usable) {
        *usable = false;
        std::uint8_t header[kChunkHeaderSize];
        std::uint32_t read = 0;
        if (!source_.ReadAt(moviEnd, header, sizeof header, &read)) return AviLocateResult::ReadFailed;
        const std::uint32_t size = Le32(header + 4);
        if (read != sizeof header || Le32(header) != kIdx1Id || size > kIndexBlockLimit ||
            moviEnd + kChunkHeaderSize + size > fileSize_) {
            return AviLocateResult::Found;
        }
        std::vector<std::uint8_t> block;
        AviLocateResult result = ReadBlock(moviEnd + kChunkHeaderSize, size - size % kIdx1EntrySize, &block);
        if (result != AviLocateResult::Found) return Unusable(result);
        // Offsets count from the 'movi' FOURCC, or from the file's start: the first of the
        // stream's entries tells which, by the chunk header it finds.
        bool based = false;
        // The 'movi' FOURCC lies 4 bytes before the first chunk. With moviStart 2060 the first
        // guess is base 2056, and an offset of 4 leads to 2060. If the entry says 2060 instead,
        // the first probe goes to 4116 and, failing there, the second goes to 2060 with base 0.
        // Later entries use the base so found without a probe of their own.
        std::uint64_t base = moviStart - 4;
        for (std::size_t at = 0; at < block.size(); at += kIdx1EntrySize) {
            const std::uint8_t* e = &block[at];
            if (Le32(e) != stream_.chunkId || (Le32(e + 4) & kIdx1ListEntry) != 0) continue;
            const std::uint32_t offset = Le32(e + 8);
            const std::uint32_t chunkSize = Le32(e + 12);
            if (!based) {
                bool names = false;
                result = NamesChunk(base + offset, chunkSize, &names);
                if (result == AviLocateResult::Found && !names) {
                    base = 0;
                    result = NamesChunk(offset, chunkSize, &names);
                }
                if (result == AviLocateResult::ReadFailed) return result;
                if (!names) return Dropped();
                based = true;
            }
            if (!Add(base + offset + kChunkHeaderSize, chunkSize)) return Dropped();
        }
        // idx1 names the chunks of the first RIFF only: past it, OpenDML continuations follow.
        const std::uint64_t idx1End = moviEnd + kChunkHeaderSize + size + (size & 1);
        // A short read means that no further header follows idx1. *usable then depends on whether
        // the stream had an entry at all, so an idx1 without one leads to the walk.
        if (!source_.ReadAt(idx1End, header, sizeof header, &read)) return AviLocateResult::ReadFailed;
        if (read == sizeof header && Le32(header) == kRiffId) return Dropped();
        *usable = based;
        return AviLocateResult::Found;
    }

    // Stops where no whole header is left or where Add refuses a chunk of the stream, and keeps
    // the chunks found before that. moviEnd plays no part, so the walk is not held to the first
    // 'movi' list.
    AviLocateResult ByWalk(std::uint64_t moviStart) {
        chunks_.clear();
        for (std::uint64_t position = moviStart;;) {
            std::uint8_t header[kChunkHeaderSize];
            std::uint32_t read = 0;
            if (!source_.ReadAt(position, header, sizeof header, &read)) return AviLocateResult::ReadFailed;
            if (read != sizeof header) return AviLocateResult::Found;
            const std::uint32_t id = Le32(header);
            const std::uint32_t size = Le32(header + 4);
            // A chunk cut short by the file's end is no chunk.
            if (id == stream_.chunkId && !Add(position + kChunkHeaderSize, size)) return AviLocateResult::Found;
            position += kChunkHeaderSize + AviFrameLocator::DistanceToNextHeader(id, size);
        }
    }

private:
    // A position within a block already checked against its size.
    static std::size_t At(std::uint64_t at) { return static_cast<std::size_t>(at); }

    AviLocateResult Unusable(AviLocateResult result) {
        return result == AviLocateResult::ReadFailed ? result : AviLocateResult::Found;
    }

    AviLocateResult Dropped() {
        chunks_.clear();
        return AviLocateResult::Found;
    }

    // The chunks of one standard index, whose chunk header is at position.
    AviLocateResult AddStandardIndex(std::uint64_t position, std::uint32_t size, bool* consistent) {
        *consistent = false;
        // size counts the chunk header as well. The lower bound ensures that the fixed fields read
        // below lie within the block.
        if (size < kChunkHeaderSize + kOpenDmlIndexHeaderSize || size > kIndexBlockLimit) return AviLocateResult::Found;
        std::vector<std::uint8_t> block;
        const AviLocateResult result = ReadBlock(position, size, &block);
        if (result != AviLocateResult::Found) return Unusable(result);
        const std::uint8_t* ix = &block[kChunkHeaderSize];
        const std::uint32_t entries = Le32(ix + kIndexEntriesOffset);
        if (Le16(ix) != kStandardIndexLongs || ix[3] != kIndexOfChunks ||
            Le32(ix + kIndexChunkIdOffset) != stream_.chunkId ||
            kChunkHeaderSize + kOpenDmlIndexHeaderSize + std::uint64_t{entries} * kStandardIndexEntrySize >
                block.size()) {
            return AviLocateResult::Found;
        }
        // These offsets lead to a chunk's data, not to its header, so unlike those of idx1 they
        // take no kChunkHeaderSize. A refused entry returns with the earlier ones still in
        // chunks_, and FromSuperIndex then drops them.
        const std::uint64_t base = Le64(ix + kStandardIndexBaseOffset);
        for (std::uint32_t entry = 0; entry < entries; ++entry) {
            const std::uint8_t* e = ix + kOpenDmlIndexHeaderSize + entry * kStandardIndexEntrySize;
            if (!Add(base + Le32(e), Le32(e + 4) & kStandardIndexSizeMask)) return AviLocateResult::Found;
        }
        *consistent = true;
        return AviLocateResult::Found;
    }

    AviLocateResult NamesChunk(std::uint64_t position, std::uint32_t size, bool* names) {
        std::uint8_t header[kChunkHeaderSize];
        std::uint32_t read = 0;
        if (!source_.ReadAt(position, header, sizeof header, &read)) return AviLocateResult::ReadFailed;
        *names = read == sizeof header && Le32(header) == stream_.chunkId && Le32(header + 4) == size;
        return AviLocateResult::Found;
    }

    // Appends a chunk after those held; false when it lies before the last one or past the file.
    bool Add(std::uint64_t dataPosition, std::uint32_t size) {
        if (dataPosition < kChunkHeaderSize || dataPosition + size > fileSize_) return false;
        // Equal positions are refused too, so an index that lists a non-empty chunk twice running
        // is not used.
        if (!chunks_.empty() && dataPosition <= chunks_.back().dataPosition) return false;
        // firstByte is the sum of the sizes before it: chunks of 7680, 0 and 4000 bytes give two
        // entries, with firstByte 0 and 7680. Leaving out the empty one means that no two entries
        // share a firstByte.
        const std::uint64_t firstByte = chunks_.empty() ? 0 : chunks_.back().firstByte + chunks_.back().size;
        if (size != 0) chunks_.push_back({dataPosition, size, firstByte});
        return true;
    }

    // A short read counts as NotFound, which callers turn into an unusable index, while ReadFailed
    // is kept for a source that fails. Callers hold size to at most kIndexBlockLimit, so the casts
    // to 32 bits lose nothing.
    AviLocateResult ReadBlock(std::uint64_t position, std::uint64_t size, std::vector<std::uint8_t>* block) {
        if (position + size > fileSize_) return AviLocateResult::NotFound;
        block->resize(static_cast<std::size_t>(size));
        std::uint32_t read = 0;
        if (!source_.ReadAt(position, block->data(), static_cast<std::uint32_t>(size), &read)) {
            return AviLocateResult::ReadFailed;
        }
        return read == size ? AviLocateResult::Found : AviLocateResult::NotFound;
    }

    AviByteSource& source_;
    const std::uint64_t fileSize_;
    const AviSoundStream& stream_;
    std::vector<SoundChunk>& chunks_;
};

}  // namespace

AviLocateResult LoadSoundChunks(AviByteSource& source, std::uint64_t fileSize, const AviSoundStream& stream,
                                std::uint64_t moviStart, std::uint64_t moviEnd, std::vector<SoundChunk>* chunks,
                                SoundIndexKind* kind) {
    chunks->clear();
    SoundIndexLoader loader(source, fileSize, stream, chunks);
    bool usable = false;
    AviLocateResult result = loader.FromSuperIndex(&usable);
    // *kind is left as it was on this return, and *chunks may hold the entries accepted before the
    // failure.
    if (result == AviLocateResult::ReadFailed) return result;
    if (usable) {
        *kind = SoundIndexKind::SuperIndex;
        return result;
    }
    chunks->clear();
    result = loader.FromIdx1(moviStart, moviEnd, &usable);
    if (result == AviLocateResult::ReadFailed) return result;
    if (usable) {
        *kind = SoundIndexKind::Idx1;
        return result;
    }
    *kind = SoundIndexKind::Walk;
    return loader.ByWalk(moviStart);
}

std::size_t SoundChunkHolding(const std::vector<SoundChunk>& chunks, std::uint64_t byte) {
    // Finds the first chunk that starts after byte, then steps back one. With chunks of 7680 and
    // 4000 bytes, byte 7680 gives index 1. Byte 11680 steps back to index 1 as well but lies just
    // past its end, so the answer is chunks.size(), here 2.
    auto after = std::upper_bound(chunks.begin(), chunks.end(), byte,
                                  [](std::uint64_t b, const SoundChunk& chunk) { return b < chunk.firstByte; });
    if (after == chunks.begin()) return chunks.size();
    const std::size_t index = static_cast<std::size_t>(after - chunks.begin()) - 1;
    return byte < chunks[index].firstByte + chunks[index].size ? index : chunks.size();
}

}  // namespace dvclip
