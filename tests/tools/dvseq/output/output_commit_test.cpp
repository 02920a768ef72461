/*
 * Plays PAL frames into an OutputSet and passes it to CommitOutputs with the expected frame count.
 * A full count gives the output its final name; a short one fails, explains where the stream
 * stopped and leaves no file. The text for the destination shown to the user is checked as well.
 */
#include "dvseq/output/output_commit.h"

#include "tests/support/dv_avi_fixture.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

using namespace dvclip;

namespace {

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
    // Writes one whole part and closes it, so the commit that follows finds no open writer.
    // frameCount may be at most 3, the number SetUp makes sure of.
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
};

TEST_F(OutputCommit, AStreamThatFellShortLeavesNoOutput) {
    {
        OutputSet outputs(dir_.WideFile(L"out.dv"), OutputFormat::RawDv, false, nullptr);
        Play(outputs, 2);
        std::string failure;
        ULONGLONG asked = 0;
        // Stands in for the lookup of the clip at fault and records the frame count it was given.
        // Its text is placed between the count and "nothing was written" in the message.
        const auto whereShort = [&asked](ULONGLONG framesGiven) {
            asked = framesGiven;
            return std::string(", in clip 2 (b.avi), whose frame 0 cannot be read: REASON");
        };
        EXPECT_TRUE(FAILED(CommitOutputs(outputs, 3, whereShort, &failure)));
        EXPECT_EQ(2u, asked) << "the words are asked for where the stream stopped";
        EXPECT_EQ(
            "the stream ended after 2 of 3 frames, in clip 2 (b.avi), whose frame 0 cannot be read: REASON; "
            "nothing was written",
            failure);
        // Checked here and again after the scope, because destroying the set must not bring the
        // file into being either.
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
        bool asked = false;
        const auto whereShort = [&asked](ULONGLONG) {
            asked = true;
            return std::string();
        };
        EXPECT_EQ(S_OK, CommitOutputs(outputs, 3, whereShort, &failure)) << failure;
        // The callback is for the failing case only.
        EXPECT_FALSE(asked) << "a whole stream reads no clip again";
    }
    EXPECT_TRUE(Exists("out.dv"));
    EXPECT_FALSE(Exists("out.dv.partial"));
}

}  // namespace
