#include "engine/clip_reader.h"

#include "tests/support/dv_avi_fixture.h"
#include "tests/support/fixture_mutator.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

using namespace dvclip;

namespace {

using dvtest::Damage;
using dvtest::FixtureRecipe;

constexpr ULONGLONG kFourGiB = 0x100000000ull;

class ClipReaderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(temp.Valid()); }

    std::string Write(const FixtureRecipe& recipe, dvtest::FixtureLayout* layout = nullptr) {
        std::string path = temp.File("clip" + std::to_string(++written) + ".avi");
        EXPECT_EQ(S_OK, dvtest::WriteDvAvi(path, recipe, layout));
        return path;
    }

    // Reads frames [first, recipe.frameCount) and compares each, byte for byte, with the fixture's;
    // room: the bytes the buffer holds beyond a frame.
    void ExpectFrames(ClipReader& reader, const FixtureRecipe& recipe, DWORD first, DWORD room = 0) {
        const DWORD frameSize = dvtest::FrameSize(recipe.system);
        std::vector<BYTE> buffer(frameSize + room);
        for (DWORD index = first; index < recipe.frameCount; ++index) {
            ASSERT_EQ(S_OK, reader.ReadFrame(buffer.data(), frameSize + room)) << "frame " << index;
            EXPECT_TRUE(std::vector<BYTE>(buffer.begin(), buffer.begin() + frameSize) ==
                        dvtest::ExpectedFrame(recipe, index))
                << "frame " << index << ", room " << room;
        }
    }

    // Both ways of reading: a buffer of a frame, and one with room for the next chunk's header.
    static constexpr DWORD kRooms[] = {0, ClipReader::kChunkHeaderRoom};

    dvtest::ScopedTempDir temp;
    int written = 0;
};

bool SameDvInfo(const DVINFO& a, const DVINFO& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct LayoutCase {
    const char* name;
    DvSystem system;
    dvtest::FrameSource source;
    DWORD frameCount;
    DWORD junkEvery;
    DWORD framesPerRiff;
    Damage damage;
    DWORD firstFrame;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class ClipReaderLayout : public ClipReaderTest, public ::testing::WithParamInterface<LayoutCase> {};

// Every layout gives the frames from the first frame asked for, in order and whole, then the end,
// whether the next chunk's header is read with each frame or on its own.
TEST_P(ClipReaderLayout, ReadsEveryFrameFromTheFirstAskedForThenEnds) {
    const LayoutCase& c = GetParam();
    FixtureRecipe recipe;
    recipe.system = c.system;
    recipe.source = c.source;
    recipe.frameCount = c.frameCount;
    recipe.fileId = 7;
    recipe.junkEvery = c.junkEvery;
    recipe.framesPerRiff = c.framesPerRiff;
    recipe.damage = c.damage;
    std::string path = Write(recipe);

    for (DWORD room : kRooms) {
        ClipReader reader;
        ClipFormat format;
        ASSERT_EQ(S_OK, reader.Open(dvtest::Wide(path).c_str(), c.firstFrame, &format));
        EXPECT_TRUE(reader.IsOpen());
        EXPECT_EQ(dvtest::FrameSize(c.system), format.frameSize);
        EXPECT_EQ(dvtest::FrameDuration(c.system), format.frameDuration);
        EXPECT_TRUE(SameDvInfo(dvtest::DefaultDvInfo(c.system), format.dvInfo));
        ExpectFrames(reader, recipe, c.firstFrame, room);

        std::vector<BYTE> buffer(format.frameSize + room);
        EXPECT_EQ(E_FAIL, reader.ReadFrame(buffer.data(), format.frameSize + room)) << "past the last frame";
    }
}

// With room behind the frame, a file of frame chunks one after another costs one read per frame
// (the first frame's header aside), and no seek.
TEST_F(ClipReaderTest, ReadsEachFrameWithTheNextHeaderInOneRead) {
    FixtureRecipe recipe;
    recipe.frameCount = 12;
    std::string path = Write(recipe);
    ClipReader reader;
    ClipFormat format;
    ASSERT_EQ(S_OK, reader.Open(dvtest::Wide(path).c_str(), 2, &format));
    const FileAccessCounts opened = reader.AccessCounts();
    ExpectFrames(reader, recipe, 2, ClipReader::kChunkHeaderRoom);
    EXPECT_EQ(opened.reads + 1 + (recipe.frameCount - 2), reader.AccessCounts().reads);
    EXPECT_EQ(opened.seeks, reader.AccessCounts().seeks);
}

// A buffer smaller than a frame takes nothing, for every kind of file, and the frame stays to be
// read into a buffer that holds it: the reader does not rely on whoever made the buffer.
TEST_F(ClipReaderTest, RefusesABufferSmallerThanTheFrame) {
    for (dvtest::FileKind kind : {dvtest::FileKind::Type1Avi, dvtest::FileKind::Type2Avi, dvtest::FileKind::RawDv}) {
        SCOPED_TRACE(static_cast<int>(kind));
        FixtureRecipe recipe;
        recipe.kind = kind;
        recipe.frameCount = 2;
        ClipReader reader;
        ClipFormat format;
        ASSERT_EQ(S_OK, reader.Open(dvtest::Wide(Write(recipe)).c_str(), 0, &format));
        constexpr BYTE kGuard = 0xA5;
        std::vector<BYTE> buffer(format.frameSize + ClipReader::kChunkHeaderRoom, kGuard);
        const DWORD smaller = format.frameSize - 80;
        EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER), reader.ReadFrame(buffer.data(), smaller));
        EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](BYTE b) { return b == kGuard; }))
            << "bytes were written into a buffer too small for the frame";
        EXPECT_EQ(0u, reader.NextFrame());
        ASSERT_EQ(S_OK, reader.ReadFrame(buffer.data(), static_cast<DWORD>(buffer.size())));
        EXPECT_TRUE(std::vector<BYTE>(buffer.begin(), buffer.begin() + format.frameSize) ==
                    dvtest::ExpectedFrame(recipe, 0));
    }
}

// RIFF pads a chunk of odd size with one byte: the walk steps over it, for chunks of every kind
// before the first frame, between frames and after the last, in a type-1 and a type-2 file, and
// a frame is the same frame whether the index or the walk finds it.
TEST_F(ClipReaderTest, StepsOverThePadOfOddSizedChunks) {
    const struct {
        const char* name;
        FOURCC id;
        DWORD size;
    } chunks[] = {{"JUNK", mmioFOURCC('J', 'U', 'N', 'K'), 7},
                  {"sound", mmioFOURCC('0', '1', 'w', 'b'), 441},
                  {"foreign", mmioFOURCC('a', 'b', 'c', 'd'), 1}};
    for (dvtest::FileKind kind : {dvtest::FileKind::Type1Avi, dvtest::FileKind::Type2Avi}) {
        FixtureRecipe recipe;
        recipe.kind = kind;
        recipe.frameCount = 4;
        const std::vector<BYTE> original = dvtest::ReadWholeFile(Write(recipe));
        ASSERT_FALSE(original.empty());
        const dvtest::FixtureMutator file(original);
        const FOURCC frameId = mmioFOURCC('0', '0', 'd', 'c');
        // Before frame 0, before frame 2, and after the last frame (before idx1).
        const size_t places[] = {file.OffsetOf(frameId, 0, 0), file.OffsetOf(frameId, 0, 2),
                                 file.OffsetOf(mmioFOURCC('i', 'd', 'x', '1'))};
        for (const auto& chunk : chunks) {
            for (size_t place = 0; place < std::size(places); ++place) {
                SCOPED_TRACE(std::string(chunk.name) + " at place " + std::to_string(place) + " of kind " +
                             std::to_string(static_cast<int>(kind)));
                ASSERT_NE(size_t(-1), places[place]);
                const std::string path = temp.File("odd.avi");
                ASSERT_EQ(S_OK,
                          dvtest::WriteWholeFile(path, file.WithChunkBefore(places[place], chunk.id, chunk.size)));
                for (FramePositioning positioning :
                     {FramePositioning::ChunkWalk, FramePositioning::IndexWhenConsistent}) {
                    for (DWORD first : {0u, 3u}) {
                        ClipReader reader;
                        ClipFormat format;
                        ASSERT_EQ(S_OK, reader.Open(dvtest::Wide(path).c_str(), first, &format, positioning));
                        ExpectFrames(reader, recipe, first);
                    }
                }
            }
        }
    }
}

// An open reader moves to another frame of its file without reading the headers again, and not
// at all when it stands on that frame already; the frames then read are those of the new place.
TEST_F(ClipReaderTest, MovesToAnyFrameOfItsOpenFile) {
    FixtureRecipe recipe;
    recipe.frameCount = 9;
    recipe.framesPerRiff = 3;
    recipe.junkEvery = 2;
    std::string path = Write(recipe);
    ClipReader reader;
    ClipFormat format;
    ASSERT_EQ(S_OK, reader.Open(dvtest::Wide(path).c_str(), 1, &format));
    std::vector<BYTE> buffer(format.frameSize + ClipReader::kChunkHeaderRoom);
    ASSERT_EQ(S_OK, reader.ReadFrame(buffer.data(), static_cast<DWORD>(buffer.size())));
    EXPECT_EQ(2u, reader.NextFrame());

    FileAccessCounts before = reader.AccessCounts();
    ASSERT_EQ(S_OK, reader.MoveToFrame(2));
    EXPECT_EQ(before.reads, reader.AccessCounts().reads) << "already there";
    EXPECT_EQ(before.seeks, reader.AccessCounts().seeks) << "already there";
    for (DWORD frame : {7u, 0u, 4u}) {
        ASSERT_EQ(S_OK, reader.MoveToFrame(frame)) << frame;
        EXPECT_EQ(frame, reader.NextFrame());
        ASSERT_EQ(S_OK, reader.ReadFrame(buffer.data(), static_cast<DWORD>(buffer.size()))) << frame;
        EXPECT_TRUE(std::vector<BYTE>(buffer.begin(), buffer.begin() + format.frameSize) ==
                    dvtest::ExpectedFrame(recipe, frame))
            << frame;
    }
    EXPECT_EQ(E_FAIL, reader.MoveToFrame(recipe.frameCount)) << "past the last frame";
}

// The file's index is read once per open file: each further move is one read, of the chunk
// header the index names (a long capture's index is megabytes, and a list of short ranges moves
// the reader for every clip).
TEST_F(ClipReaderTest, ReadsTheIndexOnceForAllItsMoves) {
    FixtureRecipe recipe;
    recipe.frameCount = 40;
    const std::string path = Write(recipe);
    ClipReader reader;
    ClipFormat format;
    ASSERT_EQ(S_OK, reader.Open(dvtest::Wide(path).c_str(), 3, &format));
    ASSERT_TRUE(reader.PositionedByIndex());
    std::vector<BYTE> buffer(format.frameSize);
    for (DWORD frame : {31u, 7u, 39u, 0u, 22u}) {
        const DWORD readsBefore = reader.AccessCounts().reads;
        ASSERT_EQ(S_OK, reader.MoveToFrame(frame)) << frame;
        EXPECT_EQ(readsBefore + 1, reader.AccessCounts().reads) << "moving to frame " << frame;
        EXPECT_TRUE(reader.PositionedByIndex()) << frame;
        ASSERT_EQ(S_OK, reader.ReadFrame(buffer.data())) << frame;
        EXPECT_TRUE(buffer == dvtest::ExpectedFrame(recipe, frame)) << frame;
    }
}

const LayoutCase layoutCases[] = {
    {"Pal", DvSystem::Pal625, dvtest::FrameSource::Stamped, 3, 0, 0, Damage::None, 0},
    {"Ntsc", DvSystem::Ntsc525, dvtest::FrameSource::Stamped, 3, 0, 0, Damage::None, 0},
    {"PalSkipToLast", DvSystem::Pal625, dvtest::FrameSource::Stamped, 4, 0, 0, Damage::None, 3},
    {"RealPalFrames", DvSystem::Pal625, dvtest::FrameSource::RealDv, 3, 0, 0, Damage::None, 1},
    {"RealNtscFrames", DvSystem::Ntsc525, dvtest::FrameSource::RealDv, 3, 0, 0, Damage::None, 0},
    {"JunkAndAudioBeforeEveryFrame", DvSystem::Pal625, dvtest::FrameSource::Stamped, 4, 1, 0, Damage::None, 0},
    {"JunkSkippedToFirstFrame", DvSystem::Ntsc525, dvtest::FrameSource::Stamped, 6, 2, 0, Damage::None, 3},
    {"OpenDmlContinuations", DvSystem::Pal625, dvtest::FrameSource::Stamped, 7, 0, 2, Damage::None, 0},
    {"OpenDmlSkipIntoContinuation", DvSystem::Ntsc525, dvtest::FrameSource::Stamped, 7, 0, 2, Damage::None, 3},
    {"OpenDmlSkipToContinuationStart", DvSystem::Pal625, dvtest::FrameSource::Stamped, 6, 0, 3, Damage::None, 3},
    {"OpenDmlWithJunk", DvSystem::Pal625, dvtest::FrameSource::Stamped, 5, 2, 2, Damage::None, 1},
    {"OversizedChunkSteppedOverWhileReading", DvSystem::Pal625, dvtest::FrameSource::Stamped, 3, 0, 0,
     Damage::OversizedChunk, 0},
    {"OversizedChunkSteppedOverWhileSkipping", DvSystem::Ntsc525, dvtest::FrameSource::Stamped, 3, 0, 0,
     Damage::OversizedChunk, 2},
};

INSTANTIATE_TEST_SUITE_P(Layouts, ClipReaderLayout, ::testing::ValuesIn(layoutCases),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

TEST_F(ClipReaderTest, ReadsFramesStoredPastFourGiB) {
    FixtureRecipe recipe;
    recipe.frameCount = 8;
    recipe.fileId = 9;
    recipe.framesPerRiff = 2;
    recipe.sparseGapBytes = kFourGiB - 512 * 1024;  // the first RIFF ends just below 4 GiB
    dvtest::FixtureLayout layout;
    std::string path = Write(recipe, &layout);
    ASSERT_EQ(recipe.frameCount, layout.frameDataOffsets.size());
    DWORD firstPastFourGiB = 0;
    while (firstPastFourGiB < recipe.frameCount && layout.frameDataOffsets[firstPastFourGiB] < kFourGiB) {
        ++firstPastFourGiB;
    }
    ASSERT_LT(firstPastFourGiB + 1, recipe.frameCount) << "frames must lie past 4 GiB";

    ClipReader fromStart;
    ClipFormat format;
    ASSERT_EQ(S_OK, fromStart.Open(dvtest::Wide(path).c_str(), 0, &format));
    ExpectFrames(fromStart, recipe, 0);

    ClipReader skipping;
    ASSERT_EQ(S_OK, skipping.Open(dvtest::Wide(path).c_str(), firstPastFourGiB, &format));
    ExpectFrames(skipping, recipe, firstPastFourGiB);
}

struct FrameSizeCase {
    const char* name;
    DWORD suggestedBufferSize;
    DWORD expectedFrameSize;
};

void PrintTo(const FrameSizeCase& c, std::ostream* os) { *os << c.name; }

class ClipReaderFrameSize : public ClipReaderTest, public ::testing::WithParamInterface<FrameSizeCase> {};

// The stream header's suggested buffer size, rounded down to 16 bytes, names the frame chunks
// where it is an SD DV frame size; otherwise (none, one rounded up, one of something else) the
// first frame's system does.
TEST_P(ClipReaderFrameSize, ComesFromTheSuggestedBufferSize) {
    const FrameSizeCase& c = GetParam();
    FixtureRecipe recipe;
    recipe.suggestedBufferSize = c.suggestedBufferSize;
    std::string path = Write(recipe);

    ClipReader reader;
    ClipFormat format;
    ASSERT_EQ(S_OK, reader.Open(dvtest::Wide(path).c_str(), 1, &format));
    EXPECT_EQ(c.expectedFrameSize, format.frameSize);
    EXPECT_EQ(c.expectedFrameSize, reader.FrameSize());
    ExpectFrames(reader, recipe, 1);
}

const FrameSizeCase frameSizeCases[] = {
    {"Exact", 144000, 144000},
    {"RoundedDown", 144015, 144000},
    {"NoneIsTheFirstFramesSystem", 0, 144000},
    {"RoundedUpIsTheFirstFramesSystem", 144064, 144000},
    {"OtherIsTheFirstFramesSystem", 100000, 144000},
};

INSTANTIATE_TEST_SUITE_P(SuggestedBufferSizes, ClipReaderFrameSize, ::testing::ValuesIn(frameSizeCases),
                         [](const ::testing::TestParamInfo<FrameSizeCase>& info) { return info.param.name; });

struct OpenFailureCase {
    const char* name;
    Damage damage;
    DWORD firstFrame;
    HRESULT expected;
};

void PrintTo(const OpenFailureCase& c, std::ostream* os) { *os << c.name; }

class ClipReaderOpenFailure : public ClipReaderTest, public ::testing::WithParamInterface<OpenFailureCase> {};

// A clip that cannot be opened leaves nothing open (the file can be deleted) and no format.
TEST_P(ClipReaderOpenFailure, AnswersTheFailureAndReleasesTheFile) {
    const OpenFailureCase& c = GetParam();
    FixtureRecipe recipe;
    recipe.damage = c.damage;
    std::string path = Write(recipe);

    ClipReader reader;
    ClipFormat format;
    format.frameSize = 12345;
    EXPECT_EQ(c.expected, reader.Open(dvtest::Wide(path).c_str(), c.firstFrame, &format));
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_EQ(12345u, format.frameSize) << "format written on failure";
    EXPECT_TRUE(DeleteFileA(path.c_str())) << "file still held, error " << GetLastError();
}

const OpenFailureCase openFailureCases[] = {
    {"TruncatedHeader", Damage::TruncatedHeader, 0, E_FAIL},
    {"NoMovi", Damage::NoMovi, 0, E_FAIL},
    {"ZeroRate", Damage::ZeroRate, 0, E_FAIL},
    {"ZeroScale", Damage::ZeroScale, 0, E_FAIL},
    {"FirstFramePastTheEnd", Damage::None, 4, E_FAIL},
};

INSTANTIATE_TEST_SUITE_P(Damaged, ClipReaderOpenFailure, ::testing::ValuesIn(openFailureCases),
                         [](const ::testing::TestParamInfo<OpenFailureCase>& info) { return info.param.name; });

TEST_F(ClipReaderTest, MissingFileAnswersTheFileError) {
    ClipReader reader;
    ClipFormat format;
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
              reader.Open(dvtest::Wide(temp.File("missing.avi")).c_str(), 0, &format));
    EXPECT_FALSE(reader.IsOpen());
}

TEST_F(ClipReaderTest, FrameCutShortFailsTheRead) {
    FixtureRecipe recipe;
    recipe.frameCount = 3;
    recipe.damage = Damage::TruncatedFrame;
    std::string path = Write(recipe);

    for (DWORD room : kRooms) {
        ClipReader reader;
        ClipFormat format;
        ASSERT_EQ(S_OK, reader.Open(dvtest::Wide(path).c_str(), 0, &format));
        FixtureRecipe whole = recipe;
        whole.frameCount = 2;
        ExpectFrames(reader, whole, 0, room);
        std::vector<BYTE> buffer(format.frameSize + room);
        EXPECT_EQ(E_FAIL, reader.ReadFrame(buffer.data(), format.frameSize + room)) << room;
    }
}

// The clip is shared with readers only while it is open, and let go of entirely when closed.
TEST_F(ClipReaderTest, DeniesWritersWhileOpenAndReleasesTheFileOnClose) {
    std::string path = Write(FixtureRecipe{});
    ClipReader reader;
    ClipFormat format;
    ASSERT_EQ(S_OK, reader.Open(dvtest::Wide(path).c_str(), 0, &format));

    UniqueFile reading(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(reading.valid()) << "another reader is refused";
    reading.reset();
    UniqueFile writing(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(writing.valid()) << "a writer is let in";
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());

    EXPECT_TRUE(reader.Close());
    EXPECT_FALSE(reader.IsOpen());
    UniqueFile exclusive(
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(exclusive.valid()) << "error " << GetLastError();
    exclusive.reset();
    EXPECT_TRUE(DeleteFileA(path.c_str()));
    EXPECT_TRUE(reader.Close()) << "closing with nothing open";
}

// The whole stored path is opened, not a cut copy of it: here one longer than the 128
// characters of the old OpenFile, close to MAX_PATH.
TEST_F(ClipReaderTest, OpensAClipByItsWholeLongPath) {
    std::vector<std::string> directories{temp.Path()};
    while (directories.back().size() < MAX_PATH - 60) {
        directories.push_back(directories.back() + "\\" + std::string(40, 'd'));
        ASSERT_TRUE(CreateDirectoryA(directories.back().c_str(), nullptr)) << "error " << GetLastError();
    }
    FixtureRecipe recipe;
    const std::string path = directories.back() + "\\clip.avi";
    ASSERT_EQ(S_OK, dvtest::WriteDvAvi(path, recipe));

    ClipReader reader;
    ClipFormat format;
    ASSERT_EQ(S_OK, reader.Open(dvtest::Wide(path).c_str(), 0, &format));
    ExpectFrames(reader, recipe, 0);
}

}  // namespace
