#include "dvseq/clip_request.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <fstream>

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
                    ClipArgumentCase{"\\\\?\\C:\\a.avi:2", true, "\\\\?\\C:\\a.avi", 2, 0},
                    // Whatever follows the path's colon is a range, and a bad one a wrong
                    // command line, never part of a file name that is then not found.
                    ClipArgumentCase{"a.avi:x", false, "", 0, 0},
                    ClipArgumentCase{"a.avi:", false, "", 0, 0},
                    ClipArgumentCase{"a.avi:-1:5", false, "", 0, 0},
                    ClipArgumentCase{"a.avi:10:abc", false, "", 0, 0},
                    ClipArgumentCase{"a.avi:10:", false, "", 0, 0},
                    ClipArgumentCase{"a.avi:5:5:5", false, "", 0, 0},
                    ClipArgumentCase{":5", false, "", 0, 0},
                    ClipArgumentCase{"a.avi:4294967295:1", true, "a.avi", 4294967295u, 1},
                    ClipArgumentCase{"a.avi:4294967296", false, "", 0, 0},
                    ClipArgumentCase{"a.avi:1:99999999999", false, "", 0, 0}));

void WriteText(const std::string& windowsPath, const std::string& text) {
    std::ofstream(windowsPath, std::ios::binary) << text;
}

// The parser itself is the engine's (tests/engine/cut_list_test.cpp); here, what dvseq makes of it.
TEST(ListedClips, ResolveAgainstTheListsFolderAndNameTheirLines) {
    dvtest::ScopedTempDir dir;
    ASSERT_TRUE(dir.Valid());
    WriteText(dir.File("cut.txt"), "# two clips\r\nbeach.avi 100 250\r\n\"sub dir\\sea side.avi\"\n");
    std::vector<ClipRequest> clips(1);  // what was there before stays
    std::string error;
    ASSERT_TRUE(ReadListedClips(dir.File("cut.txt"), "cut.txt", &clips, &error)) << error;
    ASSERT_EQ(3u, clips.size());
    EXPECT_EQ(dir.File("beach.avi"), clips[1].path);
    EXPECT_EQ(100u, clips[1].firstFrame);
    EXPECT_EQ(250u, clips[1].frameCount);
    EXPECT_EQ("cut.txt:2", clips[1].origin);
    EXPECT_EQ(dir.File("sub dir\\sea side.avi"), clips[2].path);
    EXPECT_EQ("cut.txt:3", clips[2].origin);
}

TEST(ListedClips, ARefusedListAppendsNothingAndSaysWhy) {
    dvtest::ScopedTempDir dir;
    ASSERT_TRUE(dir.Valid());
    WriteText(dir.File("bad.txt"), "good.avi 1 2\na.avi ten\n");
    WriteText(dir.File("binary.txt"), std::string("RIFF\0\0\0\0AVI ", 12));
    const struct {
        std::string list;
        const char* mentioned;
    } cases[] = {
        {dir.File("bad.txt"), "bad.txt:2: the first frame 'ten'"},
        {dir.File("binary.txt"), "no text"},
        {dir.File("missing.txt"), "cannot read the cut list"},
    };
    for (const auto& c : cases) {
        std::vector<ClipRequest> clips;
        std::string error;
        EXPECT_FALSE(ReadListedClips(c.list, c.list.substr(c.list.rfind('\\') + 1), &clips, &error)) << c.list;
        EXPECT_TRUE(clips.empty()) << c.list;
        EXPECT_NE(std::string::npos, error.find(c.mentioned)) << error;
    }
}

}  // namespace
