#include "avi/avi_format.h"
#include "avi/avi_sound_index.h"
#include "avi/avi_sound_stream.h"
#include "avi/dv_file_reader.h"

#include "tests/support/dv_avi_fixture.h"
#include "tests/support/fixture_mutator.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace dvclip;

namespace {

class MemorySource final : public AviByteSource {
public:
    explicit MemorySource(const std::vector<BYTE>& bytes) : bytes_(bytes) {}
    size_t Reads() const { return reads_; }

    bool ReadAt(std::uint64_t position, void* buffer, std::uint32_t size, std::uint32_t* read) override {
        ++reads_;
        *read = 0;
        if (position >= bytes_.size()) return true;
        const size_t available = bytes_.size() - static_cast<size_t>(position);
        *read = static_cast<std::uint32_t>(size < available ? size : available);
        std::memcpy(buffer, bytes_.data() + position, *read);
        return true;
    }

private:
    const std::vector<BYTE>& bytes_;
    size_t reads_ = 0;
};

struct Loaded {
    std::vector<SoundChunk> chunks;
    SoundIndexKind kind = SoundIndexKind::Walk;
    size_t reads = 0;
};

::testing::AssertionResult Load(const std::vector<BYTE>& bytes, Loaded* loaded) {
    MemorySource source(bytes);
    DvFileFacts facts;
    if (ReadDvFile(source, bytes.size(), DvFileCheck::HeadersOnly, &facts) != DvFileVerdict::Taken)
        return ::testing::AssertionFailure() << "the file is not taken";
    if (!facts.soundStream.present) return ::testing::AssertionFailure() << "no sound stream";
    AviFrameLocator locator(source, bytes.size(), facts.frameRule, facts.layout);
    if (locator.FindMovi() != AviLocateResult::Found) return ::testing::AssertionFailure() << "no movi";
    const size_t before = source.Reads();
    if (LoadSoundChunks(source, bytes.size(), facts.soundStream, locator.MoviStart(), locator.MoviEnd(),
                        &loaded->chunks, &loaded->kind) != AviLocateResult::Found)
        return ::testing::AssertionFailure() << "the chunks are not found";
    loaded->reads = source.Reads() - before;
    return ::testing::AssertionSuccess();
}

bool SameChunks(const std::vector<SoundChunk>& a, const std::vector<SoundChunk>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].dataPosition != b[i].dataPosition || a[i].size != b[i].size || a[i].firstByte != b[i].firstByte)
            return false;
    return true;
}

constexpr FOURCC kIdx1 = kIdx1Id;

// ffmpeg's type-2 files name their sound chunks in idx1: the index finds, in a few reads, the
// chunks the walk finds reading every header, and they hold the stream's bytes whole (ffmpeg's
// own decode of the stream).
TEST(AviSoundIndex, Idx1FindsTheChunksTheWalkFinds) {
    for (const char* stem : {"pal-48000", "ntsc-44100", "pal-32000"}) {
        const std::vector<BYTE> bytes = dvtest::ReadWholeFile(dvtest::DataFile(std::string("sound-") + stem + ".avi"));
        const std::vector<BYTE> pcm = dvtest::ReadWholeFile(dvtest::DataFile(std::string("sound-") + stem + ".pcm"));
        ASSERT_FALSE(bytes.empty() || pcm.empty()) << "the ffmpeg data files are missing";
        Loaded indexed, walked;
        ASSERT_TRUE(Load(bytes, &indexed)) << stem;
        EXPECT_EQ(SoundIndexKind::Idx1, indexed.kind) << stem;
        EXPECT_LE(indexed.reads, 6u) << stem;
        ASSERT_TRUE(Load(dvtest::FixtureMutator(bytes).WithoutChunks(kIdx1), &walked)) << stem;
        EXPECT_EQ(SoundIndexKind::Walk, walked.kind) << stem;
        // The file without idx1 is shorter by it, which lies after every chunk.
        EXPECT_TRUE(SameChunks(indexed.chunks, walked.chunks)) << stem;
        ASSERT_FALSE(indexed.chunks.empty());
        const SoundChunk& last = indexed.chunks.back();
        EXPECT_EQ(pcm.size(), last.firstByte + last.size) << stem;
        for (const SoundChunk& chunk : indexed.chunks)
            EXPECT_EQ(0, std::memcmp(&bytes[static_cast<size_t>(chunk.dataPosition)],
                                     &pcm[static_cast<size_t>(chunk.firstByte)], chunk.size));
    }
}

// An idx1 whose sound entries do not name the file's chunks gives way to the walk: the first
// entry points into a chunk's data, or a later one back before its predecessor.
TEST(AviSoundIndex, AnIdx1ThatDisagreesWithTheFileGivesWayToTheWalk) {
    const std::vector<BYTE> bytes = dvtest::ReadWholeFile(dvtest::DataFile("sound-pal-48000.avi"));
    ASSERT_FALSE(bytes.empty());
    Loaded good;
    ASSERT_TRUE(Load(bytes, &good));
    const size_t idx1 = dvtest::FixtureMutator(bytes).OffsetOf(kIdx1);
    ASSERT_NE(size_t(-1), idx1);
    const DWORD soundId = Fourcc('0', '1', 'w', 'b');
    std::vector<size_t> soundEntries;
    for (size_t at = idx1 + 8; at + 16 <= bytes.size(); at += 16)
        if (std::memcmp(&bytes[at], &soundId, 4) == 0) soundEntries.push_back(at);
    ASSERT_GE(soundEntries.size(), 3u);

    struct Case {
        const char* what;
        size_t entry;
        int shift;
    };
    for (const Case& c :
         {Case{"first entry into its chunk's data", 0, 8}, Case{"third entry before the second", 2, -200000}}) {
        std::vector<BYTE> damaged = bytes;
        BYTE* offset = &damaged[soundEntries[c.entry] + 8];
        const DWORD moved = Le32(offset) + c.shift;
        std::memcpy(offset, &moved, 4);
        Loaded loaded;
        ASSERT_TRUE(Load(damaged, &loaded)) << c.what;
        EXPECT_EQ(SoundIndexKind::Walk, loaded.kind) << c.what;
        EXPECT_TRUE(SameChunks(good.chunks, loaded.chunks)) << c.what;
    }
}

void PutLe32(std::vector<BYTE>* bytes, size_t at, std::uint32_t value) {
    for (int n = 0; n < 4; ++n) (*bytes)[at + n] = static_cast<BYTE>(value >> (8 * n));
}

void AppendLe(std::vector<BYTE>* bytes, std::uint64_t value, int size) {
    for (int n = 0; n < size; ++n) bytes->push_back(static_cast<BYTE>(value >> (8 * n)));
}

// ffmpeg's file given the OpenDML indexes ffmpeg writes past 1 GiB: a super index in the sound
// stream's list, where ffmpeg keeps the room for it (the JUNK after its strf), naming one
// standard index of the chunks the walk finds, appended to the file. The super index is taken
// and finds the same chunks; one whose standard index names them out of order gives way to idx1.
TEST(AviSoundIndex, TheSuperIndexFindsTheChunksTheWalkFinds) {
    const std::vector<BYTE> bytes = dvtest::ReadWholeFile(dvtest::DataFile("sound-pal-48000.avi"));
    ASSERT_FALSE(bytes.empty());
    Loaded walked;
    ASSERT_TRUE(Load(dvtest::FixtureMutator(bytes).WithoutChunks(kIdx1Id), &walked));
    ASSERT_EQ(SoundIndexKind::Walk, walked.kind);
    ASSERT_GE(walked.chunks.size(), 3u);
    const dvtest::FixtureMutator mutator(bytes);
    const size_t soundList = mutator.OffsetOf(kListId, Fourcc('s', 't', 'r', 'l'), 1);
    ASSERT_NE(size_t(-1), soundList);
    size_t room = size_t(-1);
    for (const dvtest::ChunkSite& chunk : mutator.Chunks())
        if (chunk.id == kJunkId && chunk.offset > soundList && room == size_t(-1)) room = chunk.offset;
    ASSERT_NE(size_t(-1), room);
    const std::uint32_t soundId = Fourcc('0', '1', 'w', 'b');

    for (bool outOfOrder : {false, true}) {
        std::vector<BYTE> file = bytes;
        const size_t standard = file.size();
        const std::uint32_t entries = static_cast<std::uint32_t>(walked.chunks.size());
        AppendLe(&file, Fourcc('i', 'x', '0', '1'), 4);
        AppendLe(&file, 24 + 8ull * entries, 4);
        AppendLe(&file, 2, 2);  // longs per entry
        AppendLe(&file, 0, 1);
        AppendLe(&file, 1, 1);  // an index of chunks
        AppendLe(&file, entries, 4);
        AppendLe(&file, soundId, 4);
        AppendLe(&file, 0, 8);  // base offset: entries count from the file's start
        AppendLe(&file, 0, 4);
        for (std::uint32_t n = 0; n < entries; ++n) {
            const SoundChunk& chunk = walked.chunks[outOfOrder && n == 1 ? 2 : outOfOrder && n == 2 ? 1 : n];
            AppendLe(&file, chunk.dataPosition, 4);
            AppendLe(&file, chunk.size, 4);
        }
        PutLe32(&file, room, kIndxId);
        const size_t indx = room + 8;
        std::fill(file.begin() + static_cast<std::ptrdiff_t>(indx),
                  file.begin() + static_cast<std::ptrdiff_t>(indx + 64), BYTE{0});
        file[indx] = 4;      // longs per entry
        file[indx + 3] = 0;  // an index of indexes
        PutLe32(&file, indx + 4, 1);
        PutLe32(&file, indx + 8, soundId);
        PutLe32(&file, indx + 24, static_cast<std::uint32_t>(standard));
        PutLe32(&file, indx + 28, 0);
        PutLe32(&file, indx + 32, static_cast<std::uint32_t>(file.size() - standard));
        PutLe32(&file, indx + 36,
                static_cast<std::uint32_t>((walked.chunks.back().firstByte + walked.chunks.back().size) / 4));

        Loaded loaded;
        ASSERT_TRUE(Load(file, &loaded)) << outOfOrder;
        EXPECT_EQ(outOfOrder ? SoundIndexKind::Idx1 : SoundIndexKind::SuperIndex, loaded.kind) << outOfOrder;
        EXPECT_TRUE(SameChunks(walked.chunks, loaded.chunks)) << outOfOrder;
    }
}

// An OpenDML file whose continuations idx1 does not cover: the chunks past the first RIFF are
// found too (here by the walk, as the fixture's super index names only the DV stream).
TEST(AviSoundIndex, FindsTheSoundChunksOfOpenDmlContinuations) {
    dvtest::ScopedTempDir dir;
    ASSERT_TRUE(dir.Valid());
    dvtest::FixtureRecipe recipe;
    recipe.kind = dvtest::FileKind::Type2Avi;
    recipe.frameCount = 7;
    recipe.framesPerRiff = 2;
    const std::string path = dir.File("opendml.avi");
    ASSERT_EQ(S_OK, dvtest::WriteDvAvi(path, recipe));
    Loaded loaded;
    ASSERT_TRUE(Load(dvtest::ReadWholeFile(path), &loaded));
    EXPECT_EQ(SoundIndexKind::Walk, loaded.kind);
    EXPECT_EQ(7u, loaded.chunks.size()) << "one sound chunk after every frame";
}

TEST(AviSoundIndex, FindsTheChunkThatHoldsAByte) {
    const std::vector<SoundChunk> chunks = {{100, 10, 0}, {200, 5, 10}, {300, 20, 15}};
    struct Case {
        std::uint64_t byte;
        size_t chunk;
    };
    for (const Case& c : {Case{0, 0}, Case{9, 0}, Case{10, 1}, Case{14, 1}, Case{15, 2}, Case{34, 2}, Case{35, 3}}) {
        EXPECT_EQ(c.chunk, SoundChunkHolding(chunks, c.byte)) << "byte " << c.byte;
    }
    EXPECT_EQ(0u, SoundChunkHolding({}, 0));
}

}  // namespace
