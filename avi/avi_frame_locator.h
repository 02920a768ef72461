// Finds the frames of a DV AVI file: the "movi" list, and frame n of it, either by the chunk
// walk or with the help of the file's own index. Platform-independent: it sees the file only
// through AviByteSource, so it builds and runs anywhere (for example under a fuzzer).
//
// The walk is the definition of a frame: starting at the first chunk of the first "movi", it
// reads one chunk header after another; a chunk that FrameChunkRule matches is a frame (in a
// type-1 file any chunk of exactly the frame size, whatever its id; in a type-2 file one of the
// DV stream's chunks of that size); a "RIFF" header (an OpenDML continuation) is entered, its
// first chunk lying 16 bytes past the header's size field; a "LIST" (the 'rec ' lists that
// interleaving writers wrap a frame and its sound in) is entered, its first chunk lying 4 bytes
// past the size field; every other chunk is stepped over by its size as it stands.
//
// An empty chunk of the DV stream (FrameChunkRule::IsDropped) is a frame too: one the writer
// dropped, which the stream header and the index count, and which a player shows by repeating
// the frame before it (its stand-in, StandInChunk).
//
// With an index, the same walk runs but takes the index's word for the chunks it names instead
// of reading their headers; what the index does not name (JUNK, foreign chunks, the index
// chunks themselves, RIFF headers) is still read. So frame n is exactly the walk's frame n as
// long as the named chunks are where and what the index says. The index is checked before and
// while it is used: its structure, its bounds within the file, its frame count against the
// stream's length, every named chunk lying on the walk's own chain of chunk headers, and, read
// back from the file, the header of the chunk chosen. Any disagreement drops the index and the
// plain walk starts again from the first chunk; so does a guided walk that finds no such frame.
//
// Used indexes: the OpenDML super index ('indx' in the stream list) with the standard indexes
// it points at (one per movi); the idx1 chunk after the first movi, with offsets relative to the
// 'movi' FOURCC or absolute (taken absolute when the first lies past that FOURCC). Where a movi
// holds nothing but the super index's frames back to back, its frames are skipped by arithmetic
// without reading its standard index; and where every movi before the frame's is such a movi
// that ends with its standard index (the first followed by idx1), the walk starts right in the
// frame's movi, at the continuation RIFF header the arithmetic lands on, read back first. So
// opening a frame deep in a long recording costs a few reads, however many RIFFs lie before it.
#pragma once

#include "avi/avi_byte_source.h"

#include <cstdint>
#include <vector>

namespace dvclip {

// Which chunks of movi are frames: those of exactly size bytes whose id, masked with idMask,
// is id. A mask of 0 takes any id (a type-1 file, whose one stream is all there is); a type-2
// file's rule takes only its DV stream's chunks (the stream number in the first two
// characters of the id), so that no chunk of another stream is taken for a frame.
struct FrameChunkRule {
    std::uint32_t size = 0;
    std::uint32_t idMask = 0;
    std::uint32_t id = 0;
    // The DV stream's number as the first two characters of its chunk ids ('00' of '00dc'): an
    // empty chunk of it is a dropped frame. 0 where no chunk is (raw DV).
    std::uint32_t stream = 0;

    bool Matches(std::uint32_t chunkId, std::uint32_t chunkSize) const {
        return chunkSize == size && (chunkId & idMask) == id;
    }
    // A frame the writer dropped (ffmpeg writes one when the sound runs ahead of the pictures):
    // the stream counts it, and its picture is the frame before it.
    bool IsDropped(std::uint32_t chunkId, std::uint32_t chunkSize) const {
        return chunkSize == 0 && stream != 0 && (chunkId & 0xFFFF) == stream;
    }
    // Whether the walk counts the chunk as a frame: a frame chunk or a dropped frame.
    bool Counts(std::uint32_t chunkId, std::uint32_t chunkSize) const {
        return Matches(chunkId, chunkSize) || IsDropped(chunkId, chunkSize);
    }
    // Whether the walk must look behind the chunk before it steps over it, as it may be a frame
    // whose header is damaged (IsDamagedFrameChunk): a chunk of the DV stream whose size is
    // neither a frame's nor 0, or one of the frame size whose id names no stream at all.
    bool MayBeDamagedFrame(std::uint32_t chunkId, std::uint32_t chunkSize) const;
};

enum class AviLocateResult {
    Found,
    NotFound,    // the file ends first, or is not laid out as the walk expects
    ReadFailed,  // the byte source failed
};

enum class FramePositioning {
    ChunkWalk,            // always the walk
    IndexWhenConsistent,  // the index where it agrees with the file, the walk otherwise
};

// Where the header list ends and where the DV stream's list lies, as the file's reader
// (dv_file_reader.h) found them.
struct AviFileHeaders {
    std::uint64_t headerListEnd = 0;  // where the chunks after the header list start
    std::uint64_t streamListEnd = 0;  // end of the DV stream's stream list
    std::uint64_t formatEnd = 0;      // end of its stream format chunk, where 'indx' may follow
    std::uint32_t streamLength = 0;   // dwLength of its stream header: frames in the stream
};

// A chunk that claims more bytes than the file holds from it: the file is cut short in it, or its
// size is damaged. Nothing after it can be reached, so a walk that must step over it stops there.
struct ChunkHeaderAt {
    std::uint64_t position = 0;  // of the header
    std::uint32_t id = 0;
    std::uint32_t size = 0;
};
struct ChunkOverrun {
    bool found = false;
    ChunkHeaderAt chunk;
    // The chunk the walk stepped over right before it, when that was no frame: with a damaged
    // size, it is what sent the walk into the middle of other data.
    bool afterOther = false;
    ChunkHeaderAt other;
};

// Whether the chunk at position, whose header (of this size) MayBeDamagedFrame, is a frame chunk with
// a damaged header, which the walk then takes for a frame of the rule's size: its data begins with
// the header block of a DV frame of that size, a frame's size on there is a chunk header (or the
// end of the file), and, where its size is not a frame's, there is none where that size points.
// A frame whose size field or id was damaged (a bit flipped on the way to the disk) keeps its
// place in the count of frames so, as the file's index counts it, instead of taking the walk into
// the middle of its data or shifting every frame after it by one. Two or three small reads, only
// for such a chunk.
AviLocateResult IsDamagedFrameChunk(AviByteSource& source, std::uint64_t fileSize, const FrameChunkRule& rule,
                                    std::uint64_t position, std::uint32_t size, bool* frame);

class AviFrameLocator {
public:
    AviFrameLocator(AviByteSource& source, std::uint64_t fileSize, const FrameChunkRule& rule,
                    const AviFileHeaders& headers);
    AviFrameLocator(const AviFrameLocator&) = delete;
    AviFrameLocator& operator=(const AviFrameLocator&) = delete;

    // Finds the first "movi" list after the header list: only lists and JUNK chunks may stand
    // before it. Needed before FindFrame.
    AviLocateResult FindMovi();
    // After FindMovi: the first chunk inside the first "movi", and the end of that list.
    std::uint64_t MoviStart() const { return moviStart_; }
    std::uint64_t MoviEnd() const { return moviEnd_; }

    // Sets *chunkPosition to the position of the chunk header of frame `frame`. The file's index
    // is read by the first call that wants it and kept for the later ones: the file must not
    // change under one locator.
    AviLocateResult FindFrame(std::uint32_t frame, FramePositioning positioning, std::uint64_t* chunkPosition);

    // After FindFrame: whether the index took part in finding the frame (false: the plain walk).
    bool UsedIndex() const { return usedIndex_; }
    // After FindFrame found it: the chunk header of the frame chunk whose data the frame shows,
    // the frame's own for a frame chunk, the last frame chunk before it for a dropped frame (a
    // dropped frame with no frame chunk before it is not found).
    std::uint64_t StandInChunk() const { return standIn_; }
    // After FindFrame found no frame: the chunk the walk could not step over, if that is why.
    const ChunkOverrun& Overrun() const { return overrun_; }

    // One step of the walk over a chunk that is not a frame: how far past the end of its 8-byte
    // header the next chunk header lies.
    static std::uint64_t DistanceToNextHeader(std::uint32_t id, std::uint32_t size);

    // From the first chunk of movi on, the walk's first chunk whose id masked with idMask is id,
    // whatever its size: its header's position and size. Needs FindMovi.
    AviLocateResult FindFirstChunkOf(std::uint32_t idMask, std::uint32_t id, std::uint64_t* chunkPosition,
                                     std::uint32_t* chunkSize);

private:
    // `count` chunks of `dataSize` bytes each, back to back from `start`, each with id `id`
    // (0: any), as an index names them.
    struct ChunkRun {
        std::uint64_t start;
        std::uint64_t count;
        std::uint32_t dataSize;
        std::uint32_t id;
    };
    struct StandardIndexRef {
        std::uint64_t position;  // of the 'ix##' chunk header
        std::uint32_t size;
        std::uint32_t frames;
    };

    // Where a walk starts: the chunk at position, with counted frames before it, in movi number
    // movi (0: the first), and the header of the last frame chunk before it (kNoFrameChunk: none).
    struct WalkStart {
        std::uint64_t position;
        std::uint64_t counted;
        std::size_t movi;
        std::uint64_t lastFrameChunk;
    };
    static constexpr std::uint64_t kNoFrameChunk = ~std::uint64_t{0};

    // With guided, the walk takes runs_ for the chunks they name, and answers NotFound also
    // when the file shows that the index is wrong.
    AviLocateResult Walk(std::uint32_t frame, bool guided, const WalkStart& start, std::uint64_t* chunkPosition);
    // With the super index loaded: moves *start past the continuations before the frame's movi
    // that the arithmetic can step over, and loads the runs of the movi it lands in (NotFound
    // when that movi's standard index disagrees with the file). *start stays at the first movi
    // where nothing can be stepped over.
    AviLocateResult SkipContinuations(std::uint32_t frame, WalkStart* start);
    AviLocateResult ReadChunkHeader(std::uint64_t position, std::uint32_t* id, std::uint32_t* size, bool* ended);
    // Loads the index runs the walk starts with; false when the file offers no usable index.
    AviLocateResult LoadIndex(bool* usable);
    AviLocateResult LoadSuperIndex(bool* usable);
    AviLocateResult LoadIdx1(bool* usable);
    // The runs of movi number `movi` (0: the first), whose first chunk is at moviStart.
    AviLocateResult AddStandardIndexRuns(std::size_t movi, std::uint64_t moviStart, bool* consistent);
    // Appends runs (in file order) after those held; false when they overlap or run out of the file.
    bool AppendRuns(const std::vector<ChunkRun>& runs);
    AviLocateResult ReadBlock(std::uint64_t position, std::uint64_t size, std::vector<std::uint8_t>* block);

    AviByteSource& source_;
    const std::uint64_t fileSize_;
    const FrameChunkRule rule_;
    const std::uint32_t frameSize_;
    const AviFileHeaders headers_;
    std::uint64_t moviStart_ = 0;  // first chunk inside the first movi
    std::uint64_t moviEnd_ = 0;    // end of the first movi list
    std::vector<ChunkRun> runs_;
    std::vector<StandardIndexRef> standardIndexes_;
    std::uint32_t superIndexChunkId_ = 0;
    bool usedIndex_ = false;
    std::uint64_t standIn_ = 0;
    ChunkOverrun overrun_;
    // The index as LoadIndex left it, read once: a reader that moves about one file finds frame
    // after frame with the same locator, and the index of a long capture is megabytes.
    bool indexLoaded_ = false;
    bool indexUsable_ = false;
    std::vector<ChunkRun> loadedRuns_;
    std::vector<StandardIndexRef> loadedStandardIndexes_;
};

}  // namespace dvclip
