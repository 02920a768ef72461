/*
 * Checks the words dvseq gives when a frame cannot be read. Each parameterised case writes a small
 * DV file, may spoil it, and has FrameReadFailure look at it again to say why the frame is
 * missing. The second test goes one level up: StreamFailureAt turns a count of frames already
 * written into a clip and a frame number of that clip, then ends with the same reason text.
 */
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
enum class Change { None, CutInHalfOfItsLastFrame, NotDv };

// The name becomes part of the file name and the whole gtest case name, so it must keep to letters
// and digits. Frames count from 0: with 3 written, frame 2 is the last. An empty reason marks the
// case whose frame reads.
struct FailureCase {
    const char* name;
    dvtest::FileKind kind;
    DWORD frames;  // in the file as written
    Change change;
    DWORD frame;   // read again
    const char* reason;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FrameReadFailureTest : public testing::TestWithParam<FailureCase> {
protected:
    void SetUp() override { ASSERT_TRUE(temp_.Valid()); }

    std::string Write(const FailureCase& c) {
        const std::string path = temp_.File(std::string(c.name) + ".clip");
        dvtest::FixtureRecipe recipe;
        recipe.kind = c.kind;
        recipe.frameCount = c.frames;
        EXPECT_EQ(S_OK, dvtest::WriteDvAvi(path, recipe));
        std::vector<BYTE> bytes = dvtest::ReadWholeFile(path);
        // In a raw DV file the last bytes are the last frame, so of 3 frames 0 and 1 stay whole
        // and frame 2 loses its second half.
        if (c.change == Change::CutInHalfOfItsLastFrame) bytes.resize(bytes.size() - dvtest::FrameSize(recipe.system) / 2);
        if (c.change == Change::NotDv) bytes.assign(1000, 'x');
        EXPECT_EQ(S_OK, dvtest::WriteWholeFile(path, bytes));
        return path;
    }

    dvtest::ScopedTempDir temp_;
};

// The reader's own words for a frame it cannot give, whatever the kind of file.
TEST_P(FrameReadFailureTest, TellsWhyInTheFilesTerms) {
    const FailureCase& c = GetParam();
    // A frame that reads now leaves only the stream's own failure to tell.
    const std::string reason =
        *c.reason != 0 ? c.reason : "the stream stopped with " + ErrorText(E_FAIL) + ", though the frame reads now";
    EXPECT_EQ(reason, FrameReadFailure(dvtest::Wide(Write(c)), c.frame, E_FAIL));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FrameReadFailureTest,
    testing::Values(
        FailureCase{"RawPastItsEnd", dvtest::FileKind::RawDv, 3, Change::None, 5,
                    "the file holds no frame 5: its frame chunks end before it"},
        FailureCase{"RawCutInsideTheFrame", dvtest::FileKind::RawDv, 3, Change::CutInHalfOfItsLastFrame, 2,
                    "the file ends inside the frame"},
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
    // The first clip supplies stream frames 0 to 4, the second 5 to 7. With 7 written, the next is
    // frame 2 + (7 - 5) = 4 of the second clip, whose file holds only 0 to 3.
    const std::vector<ClipRequest> clips = {ClipOfFrames(L"Z:\\elsewhere\\a.dv", 0, 5),
                                            ClipOfFrames(dvtest::Wide(path), 2, 3)};
    EXPECT_EQ("frame 4 of clip 2 (" + path + ") cannot be read: the file holds no frame 4: its frame chunks end before it",
              StreamFailureAt(clips, 7, E_FAIL));
    // The clips add up to 5 + 3 = 8 frames, so position 8 lies in none of them and only the
    // stream's error is left to tell.
    EXPECT_EQ("the stream stopped with an error: " + ErrorText(E_FAIL), StreamFailureAt(clips, 8, E_FAIL));
}

}  // namespace
