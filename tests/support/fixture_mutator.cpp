/*
 * Parses an AVI file held in memory into a flat table of chunk sites and derives damaged copies of
 * it, each decided by a seed. The parsed tree always describes the original bytes, while every
 * edit goes to a copy, so an edit that moves bytes leaves the tree's offsets stale from that point
 * on. Mutate therefore makes its in-place edits first and at most one cut, removal or insertion
 * last. Removals and insertions also correct the sizes of the lists around them, so that the rest
 * of the file still parses. Other methods make one chosen edit instead of a random one, and two
 * free functions move whole files between disk and memory.
 */
#include "tests/support/fixture_mutator.h"

#include "base/unique_resource.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace dvclip {

namespace dvtest {
namespace {

// Id and size, four bytes each. The size field does not count these eight bytes.
constexpr size_t kChunkHeaderSize = 8;
// A list adds its four-byte type, which its size field does count, so the children start 12 bytes
// in but the list ends at offset + 8 + size.
constexpr size_t kListHeaderSize = 12;
constexpr size_t kNearHeadersBytes = 512;  // the header list and the start of "movi"
// Stands in when the file has no '00dc' chunk with data; it is the PAL frame size.
constexpr DWORD kDefaultFrameSize = 144000;

// Packs the first letter into the lowest byte, the order it has in the file: "RIFF" gives
// 0x46464952. The BYTE casts keep a char of 0x80 or more from sign-extending over the other
// letters.
constexpr FOURCC Fcc(const char (&s)[5]) {
    return static_cast<FOURCC>(static_cast<BYTE>(s[0])) | (static_cast<FOURCC>(static_cast<BYTE>(s[1])) << 8) |
           (static_cast<FOURCC>(static_cast<BYTE>(s[2])) << 16) | (static_cast<FOURCC>(static_cast<BYTE>(s[3])) << 24);
}

// Ids that mean something to a reader of AVI files, so that a replaced id often turns a chunk
// into another meaningful one rather than into noise.
constexpr FOURCC kKnownIds[] = {
    Fcc("RIFF"), Fcc("LIST"), Fcc("JUNK"), Fcc("idx1"), Fcc("indx"), Fcc("ix00"), Fcc("movi"),
    Fcc("00dc"), Fcc("01wb"), Fcc("hdrl"), Fcc("strl"), Fcc("avih"), Fcc("strh"), Fcc("strf"),
    Fcc("AVI "), Fcc("AVIX"), Fcc("odml"), Fcc("dmlh"), Fcc("iavs"), Fcc("dvsd"), 0,
};

// The chunks SetField picks from: headers and indexes, whose data is mostly 32-bit fields.
constexpr FOURCC kFieldChunkIds[] = {Fcc("avih"), Fcc("strh"), Fcc("strf"), Fcc("indx"),
                                     Fcc("dmlh"), Fcc("idx1"), Fcc("ix00")};

// Chunks whose loss is the interesting damage: the indexes, the OpenDML header, padding and the
// stream's own headers.
constexpr FOURCC kRemovableIds[] = {Fcc("idx1"), Fcc("indx"), Fcc("ix00"), Fcc("dmlh"), Fcc("JUNK"),
                                    Fcc("strf"), Fcc("strh"), Fcc("avih"), Fcc("01wb")};

// Counted from the start of the 'strh' data, so the chunk header still has to be added.
constexpr DWORD kScaleOffsetInStreamHeader = 20;
constexpr DWORD kRateOffsetInStreamHeader = 24;

// Reads 0 when fewer than four bytes remain, which lets callers probe a torn file. The memcpy
// allows any alignment and relies on a little-endian host.
DWORD GetLe32(const std::vector<BYTE>& bytes, size_t at) {
    DWORD value = 0;
    if (at + 4 <= bytes.size()) std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// A write that would cross the end is dropped whole, so this never grows the buffer.
void PutLe32(std::vector<BYTE>* bytes, size_t at, DWORD value) {
    if (at + 4 <= bytes->size()) std::memcpy(bytes->data() + at, &value, 4);
}

std::string FourccText(FOURCC id) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>(id >> (8 * i));
        text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
}

std::string Hex(unsigned long long value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", value);
    return text;
}

}  // namespace

// splitmix64 seeding an xorshift64*: cheap, and the same sequence for a seed everywhere.
class FixtureMutator::Random {
public:
    // The final "| 1" keeps the state from being zero, a value xorshift would never leave.
    explicit Random(DWORD seed) {
        unsigned long long z = seed + 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        state_ = (z ^ (z >> 31)) | 1;
    }
    // Every draw advances the one shared state, so adding, dropping or reordering a draw anywhere
    // changes what existing seeds produce.
    unsigned long long Next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1Dull;
    }
    // Uniform in [0, bound); 0 for a bound of 0.
    size_t Below(size_t bound) { return bound == 0 ? 0 : static_cast<size_t>(Next() % bound); }
    // A percent of 0 never holds and one of 100 always does, since Below(100) gives 0 to 99.
    bool Chance(unsigned percent) { return Below(100) < percent; }
    // Takes the upper half, the better mixed bits of this generator.
    DWORD Dword() { return static_cast<DWORD>(Next() >> 32); }
    template <typename T, size_t n>
    const T& Pick(const T (&items)[n]) {
        return items[Below(n)];
    }

private:
    unsigned long long state_;
};

FixtureMutator::FixtureMutator(std::vector<BYTE> original) : original_(std::move(original)) {
    // The whole file is treated as the inside of a list without a parent, so several RIFFs in a
    // row become siblings with parent -1.
    ParseList(0, original_.size(), -1);
    for (size_t i = 0; i < chunks_.size(); ++i) {
        const FOURCC id = chunks_[i].id;
        if (std::find(std::begin(kFieldChunkIds), std::end(kFieldChunkIds), id) != std::end(kFieldChunkIds)) {
            fieldChunks_.push_back(static_cast<int>(i));
        }
        // The first stream header wins; in a file with several streams the later ones are reached
        // only by the general edits.
        if (id == Fcc("strh") && streamHeader_ < 0) streamHeader_ = static_cast<int>(i);
        // An empty '00dc' (a dropped frame) leaves frameSize_ at 0, so the search goes on to the
        // first frame that has data.
        if (id == Fcc("00dc") && frameSize_ == 0) frameSize_ = chunks_[i].size;
    }
    if (frameSize_ == 0) frameSize_ = kDefaultFrameSize;
}

// Records the chunks in [begin, end) in file order, each list before its children, so a parent's
// index is always lower than its child's and offsets rise with the index. Only a chunk whose eight
// header bytes fit is recorded, but its size is kept as the file claims it, even when that runs
// past the end.
void FixtureMutator::ParseList(size_t begin, size_t end, int parent) {
    size_t at = begin;
    while (at + kChunkHeaderSize <= end) {
        ChunkSite site;
        site.offset = at;
        site.id = GetLe32(original_, at);
        site.size = GetLe32(original_, at + 4);
        site.parent = parent;
        // A list too short for its type is recorded as a plain chunk and not entered.
        site.isList = (site.id == Fcc("RIFF") || site.id == Fcc("LIST")) && at + kListHeaderSize <= end;
        if (site.isList) site.listType = GetLe32(original_, at + 8);
        chunks_.push_back(site);
        // An index rather than a pointer, because the recursion below grows chunks_ and may move
        // its elements.
        const int index = static_cast<int>(chunks_.size()) - 1;
        // Clipped to the enclosing range, so a list that claims too much cannot take in chunks
        // beyond its parent.
        const size_t dataEnd = std::min<size_t>(end, at + kChunkHeaderSize + site.size);
        if (site.isList) ParseList(at + kListHeaderSize, dataEnd, index);
        // An odd size is followed by a pad byte that the size does not count: a chunk at 100 with
        // size 5 puts the next one at 100 + 8 + 5 + 1 = 114.
        at = at + kChunkHeaderSize + site.size + (site.size & 1);
    }
}

// The same original and seed give the same mutant, and the description collects what was done to
// it. The original needs at least one chunk, that is 8 bytes or more, since most edits start from
// a chunk of the tree.
Mutant FixtureMutator::Mutate(DWORD seed) const {
    Random random(seed);
    Mutant mutant;
    mutant.bytes = original_;
    mutant.description = "seed " + std::to_string(seed) + ": ";
    // One edit in 80% of cases (70% outright, plus a third of the other 30%), two or three in 10%
    // each.
    const size_t inPlace = random.Chance(70) ? 1 : 1 + random.Below(3);
    for (size_t i = 0; i < inPlace; ++i) MutateOnce(random, &mutant.bytes, &mutant.description);
    // Damage that moves or cuts bytes comes last, so that the offsets of the parsed tree still
    // hold for the damage before it.
    switch (random.Below(8)) {
    // At most one of these three runs, because each leaves the parsed offsets stale for the next;
    // five draws in eight change no length.
    case 0: Truncate(random, &mutant.bytes, &mutant.description); break;
    case 1: RemoveChunk(random, &mutant.bytes, &mutant.description); break;
    case 2: InsertChunk(random, &mutant.bytes, &mutant.description); break;
    default: break;
    }
    return mutant;
}

void FixtureMutator::MutateOnce(Random& random, std::vector<BYTE>* bytes, std::string* description) const {
    // SetField has two of the six cases and so twice the weight of the others.
    switch (random.Below(6)) {
    case 0: SetField(random, bytes, description); break;
    case 1: SetZeroRateOrScale(random, bytes, description); break;
    case 2: ReplaceId(random, bytes, description); break;
    case 3: SetSize(random, bytes, description); break;
    case 4: OverwriteBytes(random, bytes, description); break;
    default: SetField(random, bytes, description); break;
    }
}

const ChunkSite& FixtureMutator::AnyChunk(Random& random) const { return chunks_[random.Below(chunks_.size())]; }

// Gives -1 when the file has no such chunk; the caller must then choose another edit.
int FixtureMutator::AnyFieldChunk(Random& random) const {
    if (fieldChunks_.empty()) return -1;
    return fieldChunks_[random.Below(fieldChunks_.size())];
}

// Overwrites one 32-bit field, aligned to four bytes within the chunk's data, with a boundary
// value or a variation of the old one.
void FixtureMutator::SetField(Random& random, std::vector<BYTE>* bytes, std::string* description) const {
    const int index = AnyFieldChunk(random);
    if (index < 0) return OverwriteBytes(random, bytes, description);
    const ChunkSite& chunk = chunks_[index];
    // Most fields of interest stand in the first 64 bytes; index entries anywhere.
    const size_t span = random.Chance(60) ? std::min<size_t>(chunk.size, 64) : chunk.size;
    // For a 56-byte 'strh' the draw is Below(14) * 4, so the field lies at 0, 4, ... 52 in the
    // data.
    const size_t at = chunk.offset + kChunkHeaderSize + (random.Below(span / 4) * 4);
    // Read from the mutant, not the original, so a second edit of the same field builds on the
    // first. The arithmetic below wraps: an old value of 0 makes old - 1 0xFFFFFFFF.
    const DWORD old = GetLe32(*bytes, at);
    const DWORD choices[] = {0,          1,          2,          0xFFFFFFFF,      0x7FFFFFFF,
                             0x80000000, 0xFFFFFFF0, 0x10000000, old + 1,         old - 1,
                             old * 2,    old / 2,    frameSize_, frameSize_ + 16, random.Dword()};
    const DWORD value = random.Pick(choices);
    PutLe32(bytes, at, value);
    *description += "field " + FourccText(chunk.id) + "+" + std::to_string(at - chunk.offset - kChunkHeaderSize) + " " +
                    Hex(old) + "->" + Hex(value) + "; ";
}

void FixtureMutator::SetZeroRateOrScale(Random& random, std::vector<BYTE>* bytes, std::string* description) const {
    if (streamHeader_ < 0) return SetField(random, bytes, description);
    const size_t data = chunks_[streamHeader_].offset + kChunkHeaderSize;
    // 0 clears the scale, 1 the rate, 2 both, as the two tests below work out.
    const int which = static_cast<int>(random.Below(3));
    if (which != 1) PutLe32(bytes, data + kScaleOffsetInStreamHeader, 0);
    if (which != 0) PutLe32(bytes, data + kRateOffsetInStreamHeader, 0);
    *description += which == 0 ? "scale 0; " : which == 1 ? "rate 0; " : "rate and scale 0; ";
}

void FixtureMutator::ReplaceId(Random& random, std::vector<BYTE>* bytes, std::string* description) const {
    const ChunkSite& chunk = AnyChunk(random);
    // For a list, 40% of the edits hit its type, eight bytes in, instead of its id.
    const bool listType = chunk.isList && random.Chance(40);
    const FOURCC value = random.Chance(80) ? random.Pick(kKnownIds) : random.Dword();
    const size_t at = chunk.offset + (listType ? kChunkHeaderSize : 0);
    PutLe32(bytes, at, value);
    *description += std::string(listType ? "list type " : "id ") + "of " + FourccText(chunk.id) + "@" +
                    std::to_string(chunk.offset) + " -> " + FourccText(value) + "; ";
}

// Changes the size field alone and leaves the enclosing lists as they are, so the chunk disagrees
// with its surroundings.
void FixtureMutator::SetSize(Random& random, std::vector<BYTE>* bytes, std::string* description) const {
    const ChunkSite& chunk = AnyChunk(random);
    const DWORD old = chunk.size;
    // The largest size that still fits the file: for a chunk at 100 in a file of 1000 bytes it is
    // 892, and rest + 1 claims one byte too many.
    const DWORD rest = static_cast<DWORD>(bytes->size() - chunk.offset - kChunkHeaderSize);
    const DWORD choices[] = {0,
                             1,
                             3,
                             4,
                             7,
                             8,
                             old - 1,
                             old + 1,
                             old * 2,
                             old / 2,
                             0xFFFFFFFF,
                             0xFFFFFFF8,
                             0x7FFFFFFF,
                             0x80000000,
                             frameSize_,
                             frameSize_ + 16,
                             frameSize_ - 16,
                             rest,
                             rest + 1,
                             random.Dword()};
    const DWORD value = random.Pick(choices);
    PutLe32(bytes, chunk.offset + 4, value);
    *description += "size of " + FourccText(chunk.id) + "@" + std::to_string(chunk.offset) + " " + Hex(old) + "->" +
                    Hex(value) + "; ";
}

// Cuts mostly at or near the borders of a chunk, where a reader's bounds checks matter. No size is
// corrected, so the lists around the cut claim more than is left.
void FixtureMutator::Truncate(Random& random, std::vector<BYTE>* bytes, std::string* description) const {
    size_t cut;
    if (random.Chance(10)) {
        cut = random.Below(bytes->size());
    } else {
        const ChunkSite& chunk = AnyChunk(random);
        const size_t dataStart = chunk.offset + (chunk.isList ? kListHeaderSize : kChunkHeaderSize);
        const size_t end = chunk.offset + kChunkHeaderSize + chunk.size;
        // For a plain chunk at 100 with 50 bytes of data: 100, within the header (101 to 107),
        // 108, within the data (108 to 158), 157 or 158.
        const size_t choices[] = {chunk.offset, chunk.offset + 1 + random.Below(7),
                                  dataStart,    dataStart + random.Below(chunk.size + 1),
                                  end - 1,      end};
        cut = random.Pick(choices);
    }
    // A chunk may claim to end past the file; without this limit the resize would lengthen the
    // file with zeros.
    cut = std::min(cut, bytes->size());
    bytes->resize(cut);
    *description += "cut at " + std::to_string(cut) + "; ";
}

void FixtureMutator::OverwriteBytes(Random& random, std::vector<BYTE>* bytes, std::string* description) const {
    // Half the time only the first 512 bytes are hit, as random bytes spread over a large file
    // would mostly land in frame data.
    const size_t region = random.Chance(50) ? std::min(kNearHeadersBytes, bytes->size()) : bytes->size();
    if (region == 0) return;
    if (random.Chance(15)) {
        const size_t length = 1 + random.Below(256);
        const size_t start = random.Below(region);
        // The run starts inside the region but may go on past it; only the end of the buffer stops
        // it.
        for (size_t i = start; i < std::min(start + length, bytes->size()); ++i)
            (*bytes)[i] = static_cast<BYTE>(random.Next());
        *description += "random run of " + std::to_string(length) + " at " + std::to_string(start) + "; ";
        return;
    }
    const size_t count = 1 + random.Below(32);
    // Positions may repeat, so count is the most bytes that change, not the exact number.
    for (size_t i = 0; i < count; ++i) (*bytes)[random.Below(region)] = static_cast<BYTE>(random.Next());
    *description += std::to_string(count) + " random bytes within " + std::to_string(region) + "; ";
}

// Adds delta to the size of the chunk at index and of each list around it, up to the RIFF; an
// index of -1 does nothing. The ancestors begin before the edited spot, so their parsed offsets
// still hold after the edit. Sizes are read from the mutant, which keeps earlier damage, and wrap
// at 32 bits: 0xFFFFFFFF plus 16 becomes 15.
void FixtureMutator::AdjustEnclosingSizes(int index, long long delta, std::vector<BYTE>* bytes) const {
    for (int i = index; i >= 0; i = chunks_[i].parent) {
        const size_t at = chunks_[i].offset + 4;
        PutLe32(bytes, at, static_cast<DWORD>(GetLe32(*bytes, at) + delta));
    }
}

void FixtureMutator::RemoveChunk(Random& random, std::vector<BYTE>* bytes, std::string* description) const {
    std::vector<int> candidates;
    if (random.Chance(60)) {
        for (size_t i = 0; i < chunks_.size(); ++i) {
            if (std::find(std::begin(kRemovableIds), std::end(kRemovableIds), chunks_[i].id) !=
                std::end(kRemovableIds)) {
                candidates.push_back(static_cast<int>(i));
            }
        }
    }
    // Any chunk may go, a whole RIFF included, when the 40% case was drawn or the file has none of
    // the preferred ids.
    const int index = candidates.empty() ? static_cast<int>(random.Below(chunks_.size()))
                                         : candidates[random.Below(candidates.size())];
    const ChunkSite& chunk = chunks_[index];
    EraseChunk(chunk, bytes);
    *description += "removed " + FourccText(chunk.id) + "@" + std::to_string(chunk.offset) + "; ";
}

// Takes out header, data and pad byte, then shrinks the lists around them by the same length. The
// chunk's offset must still be valid in bytes.
void FixtureMutator::EraseChunk(const ChunkSite& chunk, std::vector<BYTE>* bytes) const {
    if (chunk.offset >= bytes->size()) return;
    // Limited to what the buffer holds, since a chunk at the end may claim more; the lists then
    // shrink by what was really erased.
    const size_t length =
        std::min<size_t>(kChunkHeaderSize + chunk.size + (chunk.size & 1), bytes->size() - chunk.offset);
    bytes->erase(bytes->begin() + chunk.offset, bytes->begin() + chunk.offset + length);
    AdjustEnclosingSizes(chunk.parent, -static_cast<long long>(length), bytes);
}

// Returns a copy of the original with a complete chunk put in front of the one that starts at
// offset. When no chunk starts there, as with the not-found value of OffsetOf, the copy is
// unchanged.
std::vector<BYTE> FixtureMutator::WithChunkBefore(size_t offset, FOURCC id, DWORD size) const {
    std::vector<BYTE> bytes = original_;
    const auto before = std::find_if(chunks_.begin(), chunks_.end(),
                                     [offset](const ChunkSite& chunk) { return chunk.offset == offset; });
    if (before == chunks_.end()) return bytes;
    // Size 5 makes 8 + 5 + 1 = 14 bytes, and the enclosing lists grow by 14. The data is filled
    // with 0x5A, the pad byte set to 0 below.
    std::vector<BYTE> chunk(kChunkHeaderSize + size + (size & 1), 0x5A);
    std::memcpy(chunk.data(), &id, 4);
    std::memcpy(chunk.data() + 4, &size, 4);
    if (size & 1) chunk.back() = 0;
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(offset), chunk.begin(), chunk.end());
    AdjustEnclosingSizes(before->parent, static_cast<long long>(chunk.size()), &bytes);
    return bytes;
}

void FixtureMutator::InsertChunk(Random& random, std::vector<BYTE>* bytes, std::string* description) const {
    const ChunkSite& before = AnyChunk(random);
    // Nothing is put before the first chunk, so the file still starts with it.
    if (before.offset == 0 || before.offset > bytes->size()) return;
    const FOURCC ids[] = {Fcc("JUNK"), Fcc("00dc"), Fcc("LIST"), Fcc("RIFF"), Fcc("idx1"), Fcc("indx"), random.Dword()};
    const FOURCC id = random.Pick(ids);
    const DWORD sizes[] = {
        0, 4, 12, frameSize_, frameSize_ + 16, 0xFFFFFFFF, 0x7FFFFFF0, static_cast<DWORD>(random.Below(4096))};
    const DWORD size = random.Pick(sizes);
    // A small chunk comes with its data; a large one claims data it does not have.
    const DWORD dataLength = size <= 4096 ? size : 0;
    std::vector<BYTE> chunk(kChunkHeaderSize + dataLength);
    std::memcpy(chunk.data(), &id, 4);
    std::memcpy(chunk.data() + 4, &size, 4);
    for (DWORD i = 0; i < dataLength; ++i) chunk[kChunkHeaderSize + i] = static_cast<BYTE>(random.Next());
    bytes->insert(bytes->begin() + before.offset, chunk.begin(), chunk.end());
    // Grows the lists by the bytes really inserted, not by the claimed size: a chunk claiming
    // 0xFFFFFFFF adds only its 8-byte header.
    AdjustEnclosingSizes(before.parent, static_cast<long long>(chunk.size()), bytes);
    *description += "inserted " + FourccText(id) + " of size " + Hex(size) + " before " + FourccText(before.id) + "@" +
                    std::to_string(before.offset) + "; ";
}

std::vector<BYTE> FixtureMutator::WithoutChunks(FOURCC id) const {
    std::vector<BYTE> bytes = original_;
    // From the end, so that the offsets of what is still to be removed, and of the lists around
    // it, stay as parsed.
    for (size_t i = chunks_.size(); i-- > 0;) {
        if (chunks_[i].id == id) EraseChunk(chunks_[i], &bytes);
    }
    return bytes;
}

// Finds the n-th match in file order, counting from 0; a listType of 0 accepts any. With 'LIST',
// 'movi' and 1 it gives the second movi list.
size_t FixtureMutator::OffsetOf(FOURCC id, FOURCC listType, int n) const {
    for (const ChunkSite& chunk : chunks_) {
        // The test of n stands last, so that only chunks matching both id and type count it down.
        if (chunk.id == id && (listType == 0 || chunk.listType == listType) && n-- == 0) return chunk.offset;
    }
    // The largest size_t marks "not found", as 0 is the valid offset of the first chunk.
    return static_cast<size_t>(-1);
}

// Returns an empty vector for a file that is missing, unreadable, cut short during the read or
// larger than 256 MiB, so a caller cannot tell these from an empty file.
std::vector<BYTE> ReadWholeFile(const std::string& windowsPath) {
    UniqueFile file(
        CreateFileA(windowsPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return {};
    LARGE_INTEGER size;
    // The limit also keeps the size within the DWORD that ReadFile takes.
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart > 0x10000000) return {};
    std::vector<BYTE> bytes(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    if (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) || read != bytes.size()) {
        return {};
    }
    return bytes;
}

// Replaces any file at the path. An empty vector leaves an empty file and gives S_OK.
HRESULT WriteWholeFile(const std::string& windowsPath, const std::vector<BYTE>& bytes) {
    UniqueFile file(
        CreateFileA(windowsPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return HRESULT_FROM_WIN32(GetLastError());
    DWORD written = 0;
    if (!bytes.empty() && (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
                           written != bytes.size())) {
        const DWORD error = GetLastError();
        // A short write can leave the last error at 0, which HRESULT_FROM_WIN32 would turn into
        // S_OK.
        return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
    }
    return S_OK;
}

}  // namespace dvtest

}  // namespace dvclip
