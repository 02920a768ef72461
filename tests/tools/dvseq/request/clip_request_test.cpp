#include "dvseq/request/clip_request.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace dvclip;

namespace {

struct ClipArgumentCase {
    const char* argument;  // UTF-8
    bool accepted;
    const wchar_t* path;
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
    testing::Values(
        ClipArgumentCase{"a.avi", true, L"a.avi", 0, 0}, ClipArgumentCase{"a.avi:10", true, L"a.avi", 10, 0},
        ClipArgumentCase{"a.avi:10:5", true, L"a.avi", 10, 5}, ClipArgumentCase{"a.avi:0:0", true, L"a.avi", 0, 0},
        // A drive letter is not a path of its own: these are plain paths.
        ClipArgumentCase{"C:\\clips\\a.avi", true, L"C:\\clips\\a.avi", 0, 0},
        ClipArgumentCase{"C:12", true, L"C:12", 0, 0},
        ClipArgumentCase{"C:\\clips\\a.avi:3:4", true, L"C:\\clips\\a.avi", 3, 4},
        ClipArgumentCase{"/tmp/take 1.avi:7", true, L"/tmp/take 1.avi", 7, 0},
        ClipArgumentCase{"\\\\?\\C:\\a.avi:2", true, L"\\\\?\\C:\\a.avi", 2, 0},
        // Whatever follows the path's colon is a range, and a bad one a wrong
        // command line, never part of a file name that is then not found.
        ClipArgumentCase{"a.avi:x", false, L"", 0, 0}, ClipArgumentCase{"a.avi:", false, L"", 0, 0},
        ClipArgumentCase{"a.avi:-1:5", false, L"", 0, 0}, ClipArgumentCase{"a.avi:10:abc", false, L"", 0, 0},
        ClipArgumentCase{"a.avi:10:", false, L"", 0, 0}, ClipArgumentCase{"a.avi:5:5:5", false, L"", 0, 0},
        ClipArgumentCase{":5", false, L"", 0, 0},
        ClipArgumentCase{"a.avi:4294967295:1", true, L"a.avi", 4294967295u, 1},
        // Names outside the ANSI code page come whole, their range split off.
        ClipArgumentCase{"\xE6\x97\xA5\xE6\x9C\xAC\\caf\xC3\xA9.avi:3:4", true, L"\u65E5\u672C\\caf\u00E9.avi", 3, 4},
        ClipArgumentCase{"a.avi:4294967296", false, L"", 0, 0},
        ClipArgumentCase{"a.avi:1:99999999999", false, L"", 0, 0},
        // A doubled ':' or '@' belongs to the path; a single '@' starts a named
        // range, which must be one (its frames come from the clip, later).
        ClipArgumentCase{"/mnt/a::b.dv:2", true, L"/mnt/a:b.dv", 2, 0},
        ClipArgumentCase{"take@@2.dv", true, L"take@2.dv", 0, 0},
        ClipArgumentCase{"take@@2.dv@10s", true, L"take@2.dv", 0, 0}, ClipArgumentCase{"C:\\a@b.avi", false, L"", 0, 0},
        ClipArgumentCase{"a.avi@10:00:05:00-10:00:20:12", true, L"a.avi", 0, 0},
        ClipArgumentCase{"a.avi@12.5s+30s", true, L"a.avi", 0, 0}, ClipArgumentCase{"a.avi@", false, L"", 0, 0},
        ClipArgumentCase{"a.avi@12", false, L"", 0, 0}, ClipArgumentCase{"@10s", false, L"", 0, 0}));

TEST(ClipArgument, KeepsANamedRangeToResolveAgainstItsClip) {
    ClipRequest clip;
    std::string error;
    ASSERT_TRUE(ParseClipArgument("C:\\dv\\a.avi@10:00:05:00-10:00:20:12", &clip, &error)) << error;
    EXPECT_TRUE(clip.named);
    EXPECT_EQ("10:00:05:00-10:00:20:12", clip.rangeText);
    EXPECT_EQ(DvNamedRange::Kind::Timecode, clip.namedRange.kind);
    ASSERT_FALSE(ParseClipArgument("a.avi@10:00:05:00-20s", &clip, &error));
    EXPECT_NE(std::string::npos, error.find("name both ends alike")) << error;
    ASSERT_TRUE(ParseClipArgument("a.avi:3", &clip, &error));
    EXPECT_FALSE(clip.named);
}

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
    ASSERT_TRUE(ReadListedClips(dir.WideFile(L"cut.txt"), "cut.txt", &clips, &error)) << error;
    ASSERT_EQ(3u, clips.size());
    EXPECT_EQ(dir.WideFile(L"beach.avi"), clips[1].path);
    EXPECT_EQ(100u, clips[1].firstFrame);
    EXPECT_EQ(250u, clips[1].frameCount);
    EXPECT_EQ("cut.txt:2", clips[1].origin);
    EXPECT_EQ(dir.WideFile(L"sub dir\\sea side.avi"), clips[2].path);
    EXPECT_EQ("cut.txt:3", clips[2].origin);
}

// Names outside the ANSI code page come whole from a UTF-8 list, the list's own name included.
TEST(ListedClips, KeepEveryCharacterOfTheirNames) {
    dvtest::ScopedTempDir dir;
    ASSERT_TRUE(dir.Valid());
    const std::wstring list = dir.WideFile(L"\u30EA\u30B9\u30C8.cut");
    {
        std::ofstream file(list.c_str(), std::ios::binary);
        file << "\"\xE6\x97\xA5\xE6\x9C\xAC \xE5\x87\xBA.avi\" 2 3\n";
    }
    std::vector<ClipRequest> clips;
    std::string error;
    ASSERT_TRUE(ReadListedClips(list, "\xE3\x83\xAA\xE3\x82\xB9\xE3\x83\x88.cut", &clips, &error)) << error;
    ASSERT_EQ(1u, clips.size());
    EXPECT_EQ(dir.WideFile(L"\u65E5\u672C \u51FA.avi"), clips[0].path);
    EXPECT_EQ("\xE3\x83\xAA\xE3\x82\xB9\xE3\x83\x88.cut:1", clips[0].origin);
}

TEST(ListedClips, ARefusedListAppendsNothingAndSaysWhy) {
    dvtest::ScopedTempDir dir;
    ASSERT_TRUE(dir.Valid());
    WriteText(dir.File("bad.txt"), "good.avi 1 2\na.avi ten\n");
    WriteText(dir.File("binary.txt"), std::string("RIFF\0\0\0\0AVI ", 12));
    // The reasons are UTF-8, what they quote of the list whole.
    WriteText(dir.File("utf8.txt"), "\xE6\x97\xA5.avi \xE5\x8D\x81\n");
    const struct {
        std::string name;
        const char* mentioned;
    } cases[] = {
        {"bad.txt", "bad.txt:2: the first frame 'ten'"},
        {"binary.txt", "no text"},
        {"missing.txt", "cannot read the cut list"},
        {"utf8.txt", "utf8.txt:1: the first frame '\xE5\x8D\x81'"},
    };
    for (const auto& c : cases) {
        std::vector<ClipRequest> clips;
        std::string error;
        EXPECT_FALSE(ReadListedClips(dir.WideFile(std::wstring(c.name.begin(), c.name.end())), c.name, &clips, &error))
            << c.name;
        EXPECT_TRUE(clips.empty()) << c.name;
        EXPECT_NE(std::string::npos, error.find(c.mentioned)) << error;
    }
}

}  // namespace
