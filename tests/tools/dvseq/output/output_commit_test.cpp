#include "dvseq/output/output_commit.h"

#include "tests/support/dv_avi_fixture.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

using namespace dvclip;

namespace {

// The clip named is the one whose frames the stream had not all given: the boundary frame
// belongs to the clip after it.
TEST(ShortClipAt, NamesTheClipTheStreamEndedIn) {
    const std::vector<ClipRequest> clips = {ClipOfFrames(L"a.avi", 0, 3), ClipOfFrames(L"b.avi", 0, 0),
                                            ClipOfFrames(L"c.avi", 0, 2)};
    const struct {
        ULONGLONG frames;
        const char* expected;
    } cases[] = {
        {0, ", in clip 1 (a.avi, whose file may be damaged or cut short)"},
        {2, ", in clip 1 (a.avi, whose file may be damaged or cut short)"},
        {3, ", in clip 3 (c.avi, whose file may be damaged or cut short)"},
        {4, ", in clip 3 (c.avi, whose file may be damaged or cut short)"},
        {5, ""},
        {9, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, ShortClipAt(clips, c.frames)) << c.frames;
}

TEST(DestinationOf, NamesOneFileOrTheRangeOfParts) {
    EXPECT_EQ("out.avi", DestinationOf({L"out.avi"}));
    EXPECT_EQ("2 parts, out-001.avi to out-002.avi", DestinationOf({L"out-001.avi", L"out-002.avi"}));
    // In UTF-8, whatever the names.
    EXPECT_EQ("\xE5\x87\xBA\xE5\x8A\x9B.avi", DestinationOf({L"\u51FA\u529B.avi"}));
}

class OutputCommit : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.Valid());
        ASSERT_GE(frames_.size(), 3u);
    }
    void Play(OutputSet& outputs, int frameCount) {
        FrameWriter* writer = outputs.BeginPart();
        ASSERT_NE(nullptr, writer);
        for (int i = 0; i < frameCount; ++i)
            ASSERT_EQ(S_OK, writer->WriteFrame(frames_[i].data(), static_cast<DWORD>(frames_[i].size())));
        std::string failure;
        ASSERT_EQ(S_OK, outputs.EndPart(&failure)) << failure;
    }
    bool Exists(const std::string& name) const {
        return GetFileAttributesA(dir_.File(name).c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    dvtest::ScopedTempDir dir_;
    const std::vector<std::vector<BYTE>>& frames_ = dvtest::RealFrames(DvSystem::Pal625);
    const std::vector<ClipRequest> clips_ = {ClipOfFrames(L"a.avi", 0, 2), ClipOfFrames(L"b.avi", 0, 1)};
};

TEST_F(OutputCommit, AStreamThatFellShortLeavesNoOutput) {
    {
        OutputSet outputs(dir_.WideFile(L"out.dv"), OutputFormat::RawDv, false, nullptr);
        Play(outputs, 2);
        std::string failure;
        EXPECT_TRUE(FAILED(CommitOutputs(outputs, 3, clips_, &failure)));
        EXPECT_EQ("the stream ended after 2 of 3 frames, in clip 2 (b.avi, whose file may be damaged or cut "
                  "short); nothing was written",
                  failure);
        EXPECT_FALSE(Exists("out.dv"));
    }
    EXPECT_FALSE(Exists("out.dv"));
    EXPECT_FALSE(Exists("out.dv.partial"));
}

TEST_F(OutputCommit, AWholeStreamTakesItsFinalName) {
    {
        OutputSet outputs(dir_.WideFile(L"out.dv"), OutputFormat::RawDv, false, nullptr);
        Play(outputs, 3);
        std::string failure;
        EXPECT_EQ(S_OK, CommitOutputs(outputs, 3, clips_, &failure)) << failure;
    }
    EXPECT_TRUE(Exists("out.dv"));
    EXPECT_FALSE(Exists("out.dv.partial"));
}

}  // namespace
