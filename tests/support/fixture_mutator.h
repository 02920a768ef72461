// Damages fixture files for the malformed-input campaign: from one whole DV AVI file and a seed,
// makes one damaged copy, the same copy for the same seed on every machine.
//
//   dvtest::FixtureMutator mutator(bytesOfAGoodFile);
//   dvtest::Mutant mutant = mutator.Mutate(seed);   // mutant.bytes, mutant.description
//
// The kinds of damage (a seed picks one, or a few in a row):
//   - a DWORD field of a header or index chunk (avih, strh, strf, indx, dmlh, idx1, ix00) set to
//     0, 1, all ones, the sign bit, a frame size, a neighbour of its value or a random value;
//     rates and scales of 0 come from here and from their own kind;
//   - a chunk's id, or a list's type, replaced by another known id or random bytes;
//   - a chunk's size set to 0, small, huge, one off, a frame size or random;
//   - the file cut inside or at the edge of any chunk's header or data;
//   - random bytes overwritten, near the headers or anywhere;
//   - a chunk removed with the sizes of the lists around it mended, which for idx1, indx and
//     ix00 gives OpenDML continuations without an index;
//   - an empty or oversized chunk inserted before another chunk.
#pragma once

#include "base/platform.h"

#include <string>
#include <vector>

namespace dvclip {

namespace dvtest {

// One chunk or list of the parsed file. Offsets and sizes are those of the undamaged file.
struct ChunkSite {
    size_t offset = 0;  // of the header
    FOURCC id = 0;
    DWORD size = 0;       // as the header gives it
    bool isList = false;  // RIFF or LIST: a type and children follow
    FOURCC listType = 0;
    int parent = -1;  // index into Chunks(), -1 at the top
};

struct Mutant {
    std::vector<BYTE> bytes;
    std::string description;  // what was done, for the failure message of a case
};

class FixtureMutator {
public:
    // original: a whole, well-formed file; its chunk tree is parsed once here.
    explicit FixtureMutator(std::vector<BYTE> original);

    Mutant Mutate(DWORD seed) const;
    // The original without any chunk of this id, the sizes of the lists around them mended:
    // for idx1, indx or ix00 an OpenDML file that lacks that index.
    std::vector<BYTE> WithoutChunks(FOURCC id) const;
    // The original with a chunk of this id and size (its data bytes 0x5A, and the pad byte RIFF
    // adds to an odd size) right before the chunk whose header is at offset, the sizes of the
    // lists around it mended. The original when no chunk starts there.
    std::vector<BYTE> WithChunkBefore(size_t offset, FOURCC id, DWORD size) const;
    // The offset of the header of the n-th chunk with this id (and list type, when not 0).
    // size_t(-1) when there is none.
    size_t OffsetOf(FOURCC id, FOURCC listType = 0, int n = 0) const;

    const std::vector<ChunkSite>& Chunks() const { return chunks_; }
    const std::vector<BYTE>& Original() const { return original_; }

private:
    class Random;
    void ParseList(size_t begin, size_t end, int parent);
    void MutateOnce(Random& random, std::vector<BYTE>* bytes, std::string* description) const;
    void SetField(Random& random, std::vector<BYTE>* bytes, std::string* description) const;
    void SetZeroRateOrScale(Random& random, std::vector<BYTE>* bytes, std::string* description) const;
    void ReplaceId(Random& random, std::vector<BYTE>* bytes, std::string* description) const;
    void SetSize(Random& random, std::vector<BYTE>* bytes, std::string* description) const;
    void Truncate(Random& random, std::vector<BYTE>* bytes, std::string* description) const;
    void OverwriteBytes(Random& random, std::vector<BYTE>* bytes, std::string* description) const;
    void RemoveChunk(Random& random, std::vector<BYTE>* bytes, std::string* description) const;
    void InsertChunk(Random& random, std::vector<BYTE>* bytes, std::string* description) const;
    // Cuts the chunk out of bytes (as far as they reach) and mends the sizes around it.
    void EraseChunk(const ChunkSite& chunk, std::vector<BYTE>* bytes) const;
    // Adds delta to the size field of the chunk at index and of every list around it.
    void AdjustEnclosingSizes(int index, long long delta, std::vector<BYTE>* bytes) const;
    const ChunkSite& AnyChunk(Random& random) const;
    // A chunk that holds header or index fields; -1 when the file has none.
    int AnyFieldChunk(Random& random) const;

    std::vector<BYTE> original_;
    std::vector<ChunkSite> chunks_;
    std::vector<int> fieldChunks_;  // avih, strh, strf, indx, dmlh, idx1, ix00
    int streamHeader_ = -1;         // strh
    DWORD frameSize_ = 0;           // the size of the first frame chunk
};

// The bytes of a file (empty on failure), and a file written from bytes (S_OK or the failure).
std::vector<BYTE> ReadWholeFile(const std::string& windowsPath);
HRESULT WriteWholeFile(const std::string& windowsPath, const std::vector<BYTE>& bytes);

}  // namespace dvtest

}  // namespace dvclip
