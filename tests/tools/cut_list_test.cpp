#include "dvseq/cut_list.h"

#include <gtest/gtest.h>

using namespace dvclip;

namespace {

struct ClipArgumentCase {
    const char* argument;
    bool accepted;
    const char* path;
    DWORD firstFrame;
    DWORD frameCount;
};

class ClipArgument : public testing::TestWithParam<ClipArgumentCase> {};

TEST_P(ClipArgument, SplitsPathAndRange) {
    const ClipArgumentCase& c = GetParam();
    ClipRequest clip;
    std::string error;
    ASSERT_EQ(c.accepted, ParseClipArgument(c.argument, &clip, &error)) << error;
    if (!c.accepted) {
        EXPECT_FALSE(error.empty());
        return;
    }
    EXPECT_EQ(c.path, clip.path);
    EXPECT_EQ(c.firstFrame, clip.firstFrame);
    EXPECT_EQ(c.frameCount, clip.frameCount);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClipArgument,
    testing::Values(ClipArgumentCase{"a.avi", true, "a.avi", 0, 0},
                    ClipArgumentCase{"a.avi:10", true, "a.avi", 10, 0},
                    ClipArgumentCase{"a.avi:10:5", true, "a.avi", 10, 5},
                    ClipArgumentCase{"a.avi:0:0", true, "a.avi", 0, 0},
                    // A drive letter is not a path of its own: these are plain paths.
                    ClipArgumentCase{"C:\\clips\\a.avi", true, "C:\\clips\\a.avi", 0, 0},
                    ClipArgumentCase{"C:12", true, "C:12", 0, 0},
                    ClipArgumentCase{"C:\\clips\\a.avi:3:4", true, "C:\\clips\\a.avi", 3, 4},
                    ClipArgumentCase{"/tmp/take 1.avi:7", true, "/tmp/take 1.avi", 7, 0},
                    // Only an all-digit suffix is a range.
                    ClipArgumentCase{"a.avi:x", true, "a.avi:x", 0, 0},
                    ClipArgumentCase{"a.avi:", true, "a.avi:", 0, 0},
                    ClipArgumentCase{"a.avi:1:2:3", true, "a.avi:1", 2, 3},
                    ClipArgumentCase{"a.avi:4294967295:1", true, "a.avi", 4294967295u, 1},
                    ClipArgumentCase{"a.avi:4294967296", false, "", 0, 0},
                    ClipArgumentCase{"a.avi:1:99999999999", false, "", 0, 0}));

TEST(FrameNumber, TakesDecimalDigitsUpToThe32BitMaximum) {
    DWORD value = 0;
    EXPECT_TRUE(ParseFrameNumber("0", &value));
    EXPECT_EQ(0u, value);
    EXPECT_TRUE(ParseFrameNumber("4294967295", &value));
    EXPECT_EQ(4294967295u, value);
    for (const char* bad : {"", "-1", "+1", "1.5", "12a", "4294967296", "00000000001"}) {
        EXPECT_FALSE(ParseFrameNumber(bad, &value)) << bad;
    }
}

struct ListedClip {
    const char* path;
    DWORD firstFrame;
    DWORD frameCount;
    const char* origin;
};

TEST(CutList, ReadsClipsSkippingBlankLinesAndComments) {
    const std::string text =
        "\xEF\xBB\xBF# holiday cut\r\n"
        "\r\n"
        "C:\\clips\\beach.avi 100 250\r\n"
        "   \"C:\\my clips\\sea side.avi\"\t0  # the whole clip\n"
        "/home/me/dv/dinner.avi 12\n"
        "relative/path#1.avi 5 0\n"
        "\t# indented comment\n"
        "last.avi";
    std::vector<ClipRequest> clips;
    std::string error;
    ASSERT_TRUE(ParseCutList(text, "cut.txt", "Z:\\lists", &clips, &error)) << error;

    const ListedClip expected[] = {
        {"C:\\clips\\beach.avi", 100, 250, "cut.txt:3"},
        {"C:\\my clips\\sea side.avi", 0, 0, "cut.txt:4"},
        {"/home/me/dv/dinner.avi", 12, 0, "cut.txt:5"},
        {"relative/path#1.avi", 5, 0, "cut.txt:6"},
        {"last.avi", 0, 0, "cut.txt:8"},
    };
    ASSERT_EQ(std::size(expected), clips.size());
    for (size_t i = 0; i < clips.size(); ++i) {
        EXPECT_EQ(expected[i].path, clips[i].path) << i;
        EXPECT_EQ(expected[i].firstFrame, clips[i].firstFrame) << i;
        EXPECT_EQ(expected[i].frameCount, clips[i].frameCount) << i;
        EXPECT_EQ(expected[i].origin, clips[i].origin) << i;
        EXPECT_EQ("Z:\\lists", clips[i].baseDir) << i;
    }
}

struct BadLineCase {
    const char* line;
    const char* mentioned;  // part of the error message
};

class CutListError : public testing::TestWithParam<BadLineCase> {};

TEST_P(CutListError, NamesTheLineAndAppendsNothing) {
    const BadLineCase& c = GetParam();
    std::vector<ClipRequest> clips(1);  // what was there before must stay
    std::string error;
    EXPECT_FALSE(ParseCutList(std::string("good.avi 1 2\n") + c.line + "\nafter.avi\n", "list.txt", "", &clips,
                              &error));
    EXPECT_EQ(1u, clips.size());
    EXPECT_NE(std::string::npos, error.find("list.txt:2")) << error;
    EXPECT_NE(std::string::npos, error.find(c.mentioned)) << error;
}

INSTANTIATE_TEST_SUITE_P(Cases, CutListError,
                         testing::Values(BadLineCase{"a.avi ten", "'ten'"},
                                         BadLineCase{"a.avi 1 -5", "'-5'"},
                                         BadLineCase{"a.avi 1 2 3", "'3'"},
                                         BadLineCase{"a.avi 1 4294967296", "'4294967296'"},
                                         BadLineCase{"\"a b.avi 1 2", "not closed"},
                                         BadLineCase{"\"a b\".avi 1", "closing quote"},
                                         BadLineCase{"\"\" 1 2", "empty"}));

TEST(CutList, EmptyTextGivesNoClips) {
    std::vector<ClipRequest> clips;
    std::string error;
    EXPECT_TRUE(ParseCutList("", "empty.txt", "", &clips, &error));
    EXPECT_TRUE(ParseCutList("# nothing\n\n", "empty.txt", "", &clips, &error));
    EXPECT_TRUE(clips.empty());
}

}  // namespace
