#include "dvseq/inspect/frame_read_failure.h"

#include "dvseq/console/error_text.h"

#include "base/text_encoding.h"
#include "tests/support/dv_avi_fixture.h"
#include "tests/support/fixture_mutator.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace dvclip;

namespace {

// What a file is made into before its frame is read again.
enum class Change { None, CutInHalfOfItsLastFrame, CutInTheChunkAfterFrame1, NotDv };

struct FailureCase {
    const char* name;
    dvtest::FileKind kind;
    DWORD frames;  // in the file as written
    Change change;
    DWORD frame;  // read again
    // The words, where {data} stands for the data offset of the frame read, {chunk} for that of the
    // header of the chunk after frame 1, {size} for that chunk's size and {end} for the file's size.
    const char* reason;
};

std::string Replaced(std::string text, const std::string& name, ULONGLONG value) {
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name))
        text.replace(at, name.size(), std::to_string(value));
    return text;
}

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FrameReadFailureTest : public testing::TestWithParam<FailureCase> {
protected:
    void SetUp() override { ASSERT_TRUE(temp_.Valid()); }

    // Writes the file of the case, and its words with the file's own offsets in them.
    std::string Write(const FailureCase& c, std::string* reason) {
        const std::string path = temp_.File(std::string(c.name) + ".clip");
        dvtest::FixtureRecipe recipe;
        recipe.kind = c.kind;
        recipe.frameCount = c.frames;
        dvtest::FixtureLayout layout;
        EXPECT_EQ(S_OK, dvtest::WriteDvAvi(path, recipe, &layout));
        std::vector<BYTE> bytes = dvtest::ReadWholeFile(path);
        const DWORD frameSize = dvtest::FrameSize(recipe.system);
        const size_t chunk = static_cast<size_t>(layout.frameDataOffsets[1]) + frameSize;
        const DWORD chunkSize =
            bytes[chunk + 4] | bytes[chunk + 5] << 8 | bytes[chunk + 6] << 16 | bytes[chunk + 7] << 24;
        if (c.change == Change::CutInHalfOfItsLastFrame) bytes.resize(bytes.size() - frameSize / 2);
        if (c.change == Change::CutInTheChunkAfterFrame1) bytes.resize(chunk + 8 + 100);
        if (c.change == Change::NotDv) bytes.assign(1000, 'x');
        EXPECT_EQ(S_OK, dvtest::WriteWholeFile(path, bytes));
        *reason = Replaced(
            Replaced(Replaced(Replaced(c.reason, "{data}", layout.frameDataOffsets[c.frame < c.frames ? c.frame : 0]),
                              "{chunk}", chunk),
                     "{size}", chunkSize),
            "{end}", bytes.size());
        return path;
    }

    dvtest::ScopedTempDir temp_;
};

// The reader's own words for a frame it cannot give, whatever the kind of file.
TEST_P(FrameReadFailureTest, TellsWhyInTheFilesTerms) {
    const FailureCase& c = GetParam();
    std::string reason;
    const std::wstring path = dvtest::Wide(Write(c, &reason));
    // A frame that reads now leaves only the stream's own failure to tell.
    if (reason.empty()) reason = "the stream stopped with " + ErrorText(E_FAIL) + ", though the frame reads now";
    EXPECT_EQ(reason, FrameReadFailure(path, c.frame, E_FAIL));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FrameReadFailureTest,
    testing::Values(
        FailureCase{"RawPastItsEnd", dvtest::FileKind::RawDv, 3, Change::None, 5,
                    "the file holds no frame 5: its frame chunks end before it"},
        FailureCase{"RawCutInsideTheFrame", dvtest::FileKind::RawDv, 3, Change::CutInHalfOfItsLastFrame, 2,
                    "the file ends inside the frame: its data starts at byte {data}, and the file ends at byte {end}"},
        FailureCase{"AviCutInsideTheFrame", dvtest::FileKind::Type2Avi, 3, Change::CutInHalfOfItsLastFrame, 2,
                    "the file ends inside the frame: its data starts at byte {data}, and the file ends at byte {end}"},
        FailureCase{"AviCutInTheSoundChunkBeforeTheFrame", dvtest::FileKind::Type2Avi, 3,
                    Change::CutInTheChunkAfterFrame1, 2,
                    "the chunk at byte {chunk} ('01wb', {size} bytes) runs past the end of the file ({end} bytes), so "
                    "no frame 2 comes after it: the file is cut short in that chunk, or its size is damaged"},
        FailureCase{"AviPastItsLastChunk", dvtest::FileKind::Type1Avi, 3, Change::None, 7,
                    "the file holds no frame 7: its frame chunks end before it"},
        FailureCase{"NoLongerDv", dvtest::FileKind::Type1Avi, 3, Change::NotDv, 0,
                    "its headers are no longer those of a DV file the filter takes"},
        FailureCase{"FrameThatReads", dvtest::FileKind::Type1Avi, 3, Change::None, 1, ""}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// The frame after those written, found in the clip that holds it, by its own frame number.
TEST(StreamFailureAt, NamesTheFrameOfTheClipThatHoldsIt) {
    dvtest::ScopedTempDir temp;
    ASSERT_TRUE(temp.Valid());
    dvtest::FixtureRecipe recipe;
    recipe.kind = dvtest::FileKind::RawDv;
    recipe.frameCount = 4;
    const std::string path = temp.File("short.dv");
    ASSERT_EQ(S_OK, dvtest::WriteDvAvi(path, recipe));
    const std::vector<ClipRequest> clips = {ClipOfFrames(L"Z:\\elsewhere\\a.dv", 0, 5),
                                            ClipOfFrames(dvtest::Wide(path), 2, 3)};
    EXPECT_EQ(
        "frame 4 of clip 2 (" + path + ") cannot be read: the file holds no frame 4: its frame chunks end before it",
        StreamFailureAt(clips, 7, E_FAIL));
    EXPECT_EQ("the stream stopped with an error: " + ErrorText(E_FAIL), StreamFailureAt(clips, 8, E_FAIL));
}

// Where a stream that stopped short stands, said from the clip that holds the next frame: why that
// frame cannot be read, or that it reads now; the boundary frame belongs to the clip after it, an
// empty range holds none, and past every clip nothing is said.
TEST(ShortStreamAt, SaysWhyTheClipHoldingTheNextFrameFellShort) {
    dvtest::ScopedTempDir temp;
    ASSERT_TRUE(temp.Valid());
    dvtest::FixtureRecipe recipe;
    recipe.kind = dvtest::FileKind::Type1Avi;
    recipe.frameCount = 4;
    const std::string whole = temp.File("whole.avi");
    ASSERT_EQ(S_OK, dvtest::WriteDvAvi(whole, recipe));
    const std::string cut = temp.File("cut.avi");
    dvtest::FixtureLayout layout;
    ASSERT_EQ(S_OK, dvtest::WriteDvAvi(cut, recipe, &layout));
    const size_t cutAt = static_cast<size_t>(layout.frameDataOffsets[2]) + 1000;
    std::vector<BYTE> bytes = dvtest::ReadWholeFile(cut);
    bytes.resize(cutAt);
    ASSERT_EQ(S_OK, dvtest::WriteWholeFile(cut, bytes));
    const std::vector<ClipRequest> clips = {ClipOfFrames(dvtest::Wide(whole), 1, 2),
                                            ClipOfFrames(dvtest::Wide(whole), 0, 0),
                                            ClipOfFrames(dvtest::Wide(cut), 1, 3)};
    const std::string cutInFrame2 = ", in clip 3 (" + cut +
                                    "), whose frame 2 cannot be read: the file ends inside the "
                                    "frame: its data starts at byte " +
                                    std::to_string(layout.frameDataOffsets[2]) + ", and the file ends at byte " +
                                    std::to_string(cutAt);
    const struct {
        ULONGLONG framesGiven;
        std::string expected;
    } cases[] = {
        {0, ", at frame 1 of clip 1 (" + whole + "), which reads whole now"},
        {1, ", at frame 2 of clip 1 (" + whole + "), which reads whole now"},
        {2, ", at frame 1 of clip 3 (" + cut + "), which reads whole now"},
        {3, cutInFrame2},
        {5, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, ShortStreamAt(clips, c.framesGiven)) << c.framesGiven;
}

}  // namespace
