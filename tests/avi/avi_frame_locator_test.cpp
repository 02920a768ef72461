// Index-based positioning against the chunk walk: on every layout both find the same frame, an
// index that disagrees with the file is dropped for the walk, and opening a long OpenDML clip
// deep inside costs a bounded number of reads.
#include "avi/avi_frame_locator.h"
#include "avi/dv_file_reader.h"
#include "engine/clip_reader.h"

#include "tests/support/dv_avi_fixture.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace dvclip;

namespace {

using dvtest::Damage;
using dvtest::FixtureRecipe;

constexpr DWORD kWalkAlways = UINT_MAX;  // for cases where the index is always taken

// Reads frames [first, end) through a reader opened with the given positioning; empty on a failure.
std::vector<std::vector<BYTE>> FramesFrom(const std::string& path, DWORD first, FramePositioning positioning,
                                          bool* byIndex) {
    ClipReader reader;
    ClipFormat format;
    if (reader.Open(dvtest::Wide(path).c_str(), first, &format, positioning) != S_OK) return {};
    *byIndex = reader.PositionedByIndex();
    std::vector<std::vector<BYTE>> frames;
    std::vector<BYTE> buffer(format.frameSize);
    while (reader.ReadFrame(buffer.data()) == S_OK) frames.push_back(buffer);
    return frames;
}

struct AgreementCase {
    const char* name;
    DWORD frameCount;
    DWORD junkEvery;
    DWORD framesPerRiff;
    bool idx1AbsoluteOffsets;
    Damage damage;
    // From this first frame on the index must be given up for the walk; kWalkAlways: never.
    DWORD walkedFrom;
    std::vector<DWORD> droppedFrames = {};
};

void PrintTo(const AgreementCase& c, std::ostream* os) { *os << c.name; }

class IndexAndWalk : public ::testing::TestWithParam<AgreementCase> {
protected:
    void SetUp() override { ASSERT_TRUE(temp.Valid()); }
    dvtest::ScopedTempDir temp;
};

// From every first frame, the index and the walk give the same frames, byte for byte, to the
// end of the clip; the index is taken where it agrees with the file and dropped where it does not.
TEST_P(IndexAndWalk, GiveTheSameFramesFromEveryFirstFrame) {
    const AgreementCase& c = GetParam();
    FixtureRecipe recipe;
    recipe.frameCount = c.frameCount;
    recipe.fileId = 5;
    recipe.junkEvery = c.junkEvery;
    recipe.framesPerRiff = c.framesPerRiff;
    recipe.idx1AbsoluteOffsets = c.idx1AbsoluteOffsets;
    recipe.damage = c.damage;
    recipe.droppedFrames = c.droppedFrames;
    const std::string path = temp.File("clip.avi");
    ASSERT_EQ(S_OK, dvtest::WriteDvAvi(path, recipe));

    bool walkedByIndex = true;
    const std::vector<std::vector<BYTE>> all = FramesFrom(path, 0, FramePositioning::ChunkWalk, &walkedByIndex);
    EXPECT_FALSE(walkedByIndex);
    ASSERT_GE(all.size(), c.frameCount);
    for (DWORD first = 0; first < all.size(); ++first) {
        SCOPED_TRACE("first frame " + std::to_string(first));
        bool byIndex = false;
        const std::vector<std::vector<BYTE>> indexed =
            FramesFrom(path, first, FramePositioning::IndexWhenConsistent, &byIndex);
        ASSERT_EQ(all.size() - first, indexed.size());
        for (size_t i = 0; i < indexed.size(); ++i) EXPECT_TRUE(indexed[i] == all[first + i]) << "frame " << first + i;
        EXPECT_EQ(first < c.walkedFrom, byIndex);
    }

    ClipReader reader;
    ClipFormat format;
    EXPECT_EQ(E_FAIL, reader.Open(dvtest::Wide(path).c_str(), static_cast<DWORD>(all.size()), &format))
        << "past the end";
}

const AgreementCase agreementCases[] = {
    {"Idx1", 5, 0, 0, false, Damage::None, kWalkAlways},
    {"Idx1AbsoluteOffsets", 5, 0, 0, true, Damage::None, kWalkAlways},
    {"Idx1WithJunkAndAudio", 6, 2, 0, false, Damage::None, kWalkAlways},
    {"Idx1AbsoluteWithJunkAndAudio", 4, 1, 0, true, Damage::None, kWalkAlways},
    {"Idx1AndAnUnindexedFrameSizedChunk", 4, 0, 0, false, Damage::UnindexedFrameSizedChunk, kWalkAlways},
    {"OversizedChunkBetweenIndexedFrames", 4, 0, 0, false, Damage::OversizedChunk, kWalkAlways},
    {"SuperIndex", 7, 0, 2, false, Damage::None, kWalkAlways},
    {"SuperIndexWithJunkAndAudio", 7, 2, 3, false, Damage::None, kWalkAlways},
    {"SuperIndexAndAnUnindexedFrameSizedChunk", 7, 0, 3, false, Damage::UnindexedFrameSizedChunk, kWalkAlways},
    {"Idx1WithDroppedFrames", 7, 2, 0, false, Damage::None, kWalkAlways, {1, 2, 6}},
    {"SuperIndexWithDroppedFrames", 7, 0, 3, false, Damage::None, kWalkAlways, {2, 3, 5}},
    {"Idx1EntryShifted", 4, 0, 0, false, Damage::Idx1EntryShifted, 0},
    {"Idx1EntryMissing", 4, 0, 0, false, Damage::Idx1EntryMissing, 0},
    {"SuperIndexPastEnd", 6, 0, 2, false, Damage::SuperIndexPastEnd, 0},
    {"SuperIndexShiftedSeenOnEnteringTheSecondRiff", 6, 0, 2, false, Damage::SuperIndexShifted, 2},
    {"StandardIndexShiftedSeenOnEnteringTheLastRiff", 6, 1, 2, false, Damage::StandardIndexShifted, 4},
};

INSTANTIATE_TEST_SUITE_P(Layouts, IndexAndWalk, ::testing::ValuesIn(agreementCases),
                         [](const ::testing::TestParamInfo<AgreementCase>& info) { return info.param.name; });

// A clip of sparse frames in eight OpenDML RIFFs, written once for the suite: 400 frames, 50 to a
// RIFF. What recorders write is RIFFs of about 1 GB; what matters here is the count of RIFFs
// before the frame, which the walk pays for chunk by chunk and the index steps over.
class LongClipPositioning : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        temp = std::make_unique<dvtest::ScopedTempDir>();
        FixtureRecipe openDml;
        openDml.frameCount = 400;
        openDml.framesPerRiff = 50;
        openDml.sparseFrames = true;
        openDmlPath = temp->File("opendml.avi");
        openDmlWritten = dvtest::WriteDvAvi(openDmlPath, openDml);
    }
    static void TearDownTestSuite() { temp.reset(); }

    // Opens path at first, checks the frame that comes and answers the reader's counts.
    static FileAccessCounts OpenAt(const std::string& path, DWORD first, FramePositioning positioning, bool* byIndex) {
        ClipReader reader;
        ClipFormat format;
        EXPECT_EQ(S_OK, reader.Open(dvtest::Wide(path).c_str(), first, &format, positioning));
        const FileAccessCounts counts = reader.AccessCounts();
        *byIndex = reader.PositionedByIndex();
        std::vector<BYTE> buffer(format.frameSize);
        EXPECT_EQ(S_OK, reader.ReadFrame(buffer.data()));
        DWORD fileId = 0;
        DWORD frameIndex = 0;
        EXPECT_TRUE(dvtest::ReadStamp(buffer.data(), buffer.size(), &fileId, &frameIndex));
        EXPECT_EQ(first, frameIndex);
        return counts;
    }

    static std::unique_ptr<dvtest::ScopedTempDir> temp;
    static std::string openDmlPath;
    static HRESULT openDmlWritten;
};

std::unique_ptr<dvtest::ScopedTempDir> LongClipPositioning::temp;
std::string LongClipPositioning::openDmlPath;
HRESULT LongClipPositioning::openDmlWritten = E_FAIL;

// A count bound, not a timing: the reads to open do not grow with the first frame.
TEST_F(LongClipPositioning, OpensDeepInsideWithAFewReads) {
    ASSERT_EQ(S_OK, openDmlWritten);
    for (DWORD first : {0u, 20u, 49u, 50u, 100u, 350u, 399u}) {
        SCOPED_TRACE("first frame " + std::to_string(first));
        bool byIndex = false;
        const FileAccessCounts counts = OpenAt(openDmlPath, first, FramePositioning::IndexWhenConsistent, &byIndex);
        EXPECT_TRUE(byIndex);
        EXPECT_LE(counts.reads, 20u);
        EXPECT_LE(counts.seeks, 1u);
    }
}

TEST_F(LongClipPositioning, TheWalkFindsTheSameFrameDeepInside) {
    ASSERT_EQ(S_OK, openDmlWritten);
    bool byIndex = true;
    const FileAccessCounts counts = OpenAt(openDmlPath, 399, FramePositioning::ChunkWalk, &byIndex);
    EXPECT_FALSE(byIndex);
    EXPECT_GT(counts.reads, 399u) << "the walk reads every chunk header on the way";
}

// The file in memory, with a read that fails on demand.
class MemorySource final : public AviByteSource {
public:
    explicit MemorySource(std::vector<BYTE> bytes) : bytes_(std::move(bytes)) {}
    void FailRead(size_t index) { failingRead_ = index; }
    size_t Reads() const { return reads_; }

    bool ReadAt(std::uint64_t position, void* buffer, std::uint32_t size, std::uint32_t* read) override {
        if (reads_++ == failingRead_) return false;
        *read = 0;
        if (position >= bytes_.size()) return true;
        const size_t available = bytes_.size() - static_cast<size_t>(position);
        *read = static_cast<std::uint32_t>(size < available ? size : available);
        std::memcpy(buffer, bytes_.data() + position, *read);
        return true;
    }

private:
    std::vector<BYTE> bytes_;
    size_t reads_ = 0;
    size_t failingRead_ = SIZE_MAX;
};

std::vector<BYTE> FileBytes(const std::string& path) {
    UniqueFile file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size = {};
    if (!file || !GetFileSizeEx(file.get(), &size)) return {};
    std::vector<BYTE> bytes(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    if (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) || read != bytes.size()) {
        return {};
    }
    return bytes;
}

// A range as the reader plays it: the results of the open and of each read, and the frames read.
struct PlayedRange {
    std::vector<HRESULT> results;
    std::vector<std::vector<BYTE>> frames;
};

PlayedRange PlayRange(const std::string& path, DWORD first, DWORD count, FramePositioning positioning) {
    PlayedRange played;
    ClipReader reader;
    ClipFormat format;
    played.results.push_back(reader.Open(dvtest::Wide(path).c_str(), first, &format, positioning));
    if (FAILED(played.results.back())) return played;
    std::vector<BYTE> buffer(format.frameSize);
    for (DWORD i = 0; i < count; ++i) {
        played.results.push_back(reader.ReadFrame(buffer.data()));
        if (FAILED(played.results.back())) break;
        played.frames.push_back(buffer);
    }
    return played;
}

struct DamagedChunkCase {
    const char* name;
    dvtest::FileKind kind;
    dvtest::ChunkDamage damage;
    DWORD damagedFrame;   // of 9 frames; the range is frames 3 to 5
    DWORD framesPerRiff;  // 0: idx1 only; else OpenDML with its indexes
};

void PrintTo(const DamagedChunkCase& c, std::ostream* os) { *os << c.name; }

class DamagedChunks : public ::testing::TestWithParam<DamagedChunkCase> {
protected:
    void SetUp() override { ASSERT_TRUE(temp.Valid()); }
    dvtest::ScopedTempDir temp;
};

// A frame chunk whose header is damaged (its id renamed, its size wrong) before, inside or after a
// range: the range reached through the index gives what the walk of the same file without an
// index gives, and both give the frames that were written, the damaged chunk's among them.
TEST_P(DamagedChunks, GiveTheSameFramesThroughTheIndexAndByTheWalk) {
    const DamagedChunkCase& c = GetParam();
    FixtureRecipe recipe;
    recipe.kind = c.kind;
    recipe.frameCount = 9;
    recipe.fileId = 8;
    recipe.framesPerRiff = c.framesPerRiff;
    recipe.chunkDamage = c.damage;
    recipe.damagedFrame = c.damagedFrame;
    const std::string indexed = temp.File("indexed.avi");
    ASSERT_EQ(S_OK, dvtest::WriteDvAvi(indexed, recipe));
    recipe.noIndex = true;
    const std::string unindexed = temp.File("unindexed.avi");
    ASSERT_EQ(S_OK, dvtest::WriteDvAvi(unindexed, recipe));

    // Admission's look at the whole structure takes both: the walk of the file without an index
    // reads the damaged chunk as its frame, as the index names it in the other.
    {
        DvFileFacts facts;
        MemorySource indexedBytes(FileBytes(indexed));
        MemorySource unindexedBytes(FileBytes(unindexed));
        EXPECT_EQ(DvFileVerdict::Taken,
                  ReadDvFile(indexedBytes, FileBytes(indexed).size(), DvFileCheck::WholeStructure, &facts));
        EXPECT_EQ(DvFileVerdict::Taken,
                  ReadDvFile(unindexedBytes, FileBytes(unindexed).size(), DvFileCheck::WholeStructure, &facts));
    }

    const PlayedRange byIndex = PlayRange(indexed, 3, 3, FramePositioning::IndexWhenConsistent);
    const PlayedRange byWalk = PlayRange(unindexed, 3, 3, FramePositioning::ChunkWalk);
    EXPECT_EQ(byWalk.results, byIndex.results);
    ASSERT_EQ(3u, byIndex.frames.size());
    ASSERT_EQ(3u, byWalk.frames.size());
    for (DWORD i = 0; i < 3; ++i) {
        EXPECT_TRUE(byIndex.frames[i] == dvtest::ExpectedFrame(recipe, 3 + i)) << "through the index, frame " << 3 + i;
        EXPECT_TRUE(byWalk.frames[i] == dvtest::ExpectedFrame(recipe, 3 + i)) << "by the walk, frame " << 3 + i;
    }
}

const DamagedChunkCase damagedChunkCases[] = {
    {"Type1WrongSizeBefore", dvtest::FileKind::Type1Avi, dvtest::ChunkDamage::WrongSize, 1, 0},
    {"Type1WrongSizeInside", dvtest::FileKind::Type1Avi, dvtest::ChunkDamage::WrongSize, 4, 0},
    {"Type1WrongSizeAfter", dvtest::FileKind::Type1Avi, dvtest::ChunkDamage::WrongSize, 7, 0},
    {"Type1RenamedBefore", dvtest::FileKind::Type1Avi, dvtest::ChunkDamage::RenamedId, 1, 0},
    {"Type1RenamedInside", dvtest::FileKind::Type1Avi, dvtest::ChunkDamage::RenamedId, 3, 0},
    {"Type2WrongSizeBefore", dvtest::FileKind::Type2Avi, dvtest::ChunkDamage::WrongSize, 1, 0},
    {"Type2WrongSizeInside", dvtest::FileKind::Type2Avi, dvtest::ChunkDamage::WrongSize, 4, 0},
    {"Type2RenamedBefore", dvtest::FileKind::Type2Avi, dvtest::ChunkDamage::RenamedId, 1, 0},
    {"Type2RenamedInside", dvtest::FileKind::Type2Avi, dvtest::ChunkDamage::RenamedId, 5, 0},
    {"Type2RenamedAfter", dvtest::FileKind::Type2Avi, dvtest::ChunkDamage::RenamedId, 6, 0},
    {"Type1GarbledBefore", dvtest::FileKind::Type1Avi, dvtest::ChunkDamage::GarbledId, 2, 0},
    {"Type2GarbledInside", dvtest::FileKind::Type2Avi, dvtest::ChunkDamage::GarbledId, 4, 0},
    {"OpenDmlWrongSizeBefore", dvtest::FileKind::Type1Avi, dvtest::ChunkDamage::WrongSize, 2, 3},
    {"OpenDmlWrongSizeInside", dvtest::FileKind::Type2Avi, dvtest::ChunkDamage::WrongSize, 3, 3},
    {"OpenDmlRenamedBefore", dvtest::FileKind::Type2Avi, dvtest::ChunkDamage::RenamedId, 0 + 1, 3},
    {"OpenDmlRenamedAfterInTheLastRiff", dvtest::FileKind::Type2Avi, dvtest::ChunkDamage::RenamedId, 8, 3},
    {"OpenDmlGarbledBefore", dvtest::FileKind::Type1Avi, dvtest::ChunkDamage::GarbledId, 1, 3},
};

INSTANTIATE_TEST_SUITE_P(Damage, DamagedChunks, ::testing::ValuesIn(damagedChunkCases),
                         [](const ::testing::TestParamInfo<DamagedChunkCase>& info) { return info.param.name; });

struct LocateOutcome {
    AviLocateResult result;
    std::uint64_t chunkPosition;
};

LocateOutcome Locate(MemorySource& source, std::uint64_t fileSize, const std::vector<BYTE>& bytes, DWORD frame,
                     FramePositioning positioning) {
    // The headers are read cleanly: only the locator's own reads are counted and failed.
    MemorySource headerSource(bytes);
    DvFileFacts facts;
    if (ReadDvFile(headerSource, fileSize, DvFileCheck::HeadersOnly, &facts) != DvFileVerdict::Taken) {
        return {AviLocateResult::NotFound, 0};
    }
    AviFrameLocator locator(source, fileSize, facts.frameRule, facts.layout);
    LocateOutcome outcome{locator.FindMovi(), 0};
    if (outcome.result == AviLocateResult::Found)
        outcome.result = locator.FindFrame(frame, positioning, &outcome.chunkPosition);
    return outcome;
}

// A failing read anywhere on the way is reported as such: never taken for the end of the file,
// never passed over to a wrong frame.
TEST(AviFrameLocator, AnyFailingReadIsReportedAsAFailedRead) {
    dvtest::ScopedTempDir temp;
    ASSERT_TRUE(temp.Valid());
    FixtureRecipe recipe;
    recipe.frameCount = 7;
    recipe.junkEvery = 3;
    recipe.framesPerRiff = 3;
    dvtest::FixtureLayout layout;
    const std::string path = temp.File("clip.avi");
    ASSERT_EQ(S_OK, dvtest::WriteDvAvi(path, recipe, &layout));
    const std::vector<BYTE> bytes = FileBytes(path);
    ASSERT_EQ(layout.fileSize, bytes.size());

    for (FramePositioning positioning : {FramePositioning::ChunkWalk, FramePositioning::IndexWhenConsistent}) {
        MemorySource clean(bytes);
        const LocateOutcome found = Locate(clean, bytes.size(), bytes, 6, positioning);
        ASSERT_EQ(AviLocateResult::Found, found.result);
        EXPECT_EQ(layout.frameDataOffsets[6] - 8, found.chunkPosition);
        for (size_t failing = 0; failing < clean.Reads(); ++failing) {
            SCOPED_TRACE("read " + std::to_string(failing) + " fails");
            MemorySource source(bytes);
            source.FailRead(failing);
            EXPECT_EQ(AviLocateResult::ReadFailed, Locate(source, bytes.size(), bytes, 6, positioning).result);
        }
    }
}

// A chunk in the stream's header list whose size runs far past the list ends the locator's search
// for the super index, on every width: a size that pads to 4 GiB once wrapped a 32-bit position
// around to the same chunk, and the search never ended. The reader refuses such a header list
// before the locator runs, so the locator is given the headers of the file before the damage and
// reads the damaged list itself; it finds the frames without the index.
TEST(AviFrameLocator, AHeaderChunkOfNearly4GiBEndsTheSuperIndexSearch) {
    dvtest::ScopedTempDir temp;
    ASSERT_TRUE(temp.Valid());
    FixtureRecipe recipe;
    recipe.frameCount = 5;
    recipe.framesPerRiff = 2;
    dvtest::FixtureLayout layout;
    const std::string path = temp.File("clip.avi");
    ASSERT_EQ(S_OK, dvtest::WriteDvAvi(path, recipe, &layout));
    const std::vector<BYTE> bytes = FileBytes(path);
    ASSERT_EQ(layout.fileSize, bytes.size());

    // The super index chunk becomes a chunk of another kind, 0xFFFFFFF8 bytes long.
    std::vector<BYTE> damaged = bytes;
    const BYTE indx[] = {'i', 'n', 'd', 'x'};
    const auto found = std::search(damaged.begin(), damaged.end(), std::begin(indx), std::end(indx));
    ASSERT_NE(damaged.end(), found);
    const BYTE junkHeader[] = {'J', 'U', 'N', 'K', 0xF8, 0xFF, 0xFF, 0xFF};
    std::copy(std::begin(junkHeader), std::end(junkHeader), found);

    MemorySource source(damaged);
    const LocateOutcome outcome = Locate(source, bytes.size(), bytes, 3, FramePositioning::IndexWhenConsistent);
    ASSERT_EQ(AviLocateResult::Found, outcome.result);
    EXPECT_EQ(layout.frameDataOffsets[3] - 8, outcome.chunkPosition);
}

}  // namespace
