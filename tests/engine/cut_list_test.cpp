// The cut-list parser that the filter's IFileSourceFilter::Load and dvseq share: the line
// format, the text encodings, and the reading of a list file with its paths resolved.
#include "engine/cut_list.h"
#include "base/text_encoding.h"
#include "tests/support/dv_avi_fixture.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace dvclip;

namespace {

// Binary mode keeps the bytes as given, so "\r\n", lone "\n" and NUL bytes reach the reader
// unchanged. The stream is a temporary that closes at the end of the statement, so the file is
// complete when a test goes on to read it.
void WriteBytes(const std::string& windowsPath, const std::string& bytes) {
    std::ofstream(windowsPath, std::ios::binary) << bytes;
}

TEST(FrameNumber, TakesDecimalDigitsUpToThe32BitMaximum) {
    DWORD value = 0;
    EXPECT_TRUE(ParseFrameNumber(std::string("0"), &value));
    EXPECT_EQ(0u, value);
    EXPECT_TRUE(ParseFrameNumber(std::wstring(L"4294967295"), &value));
    EXPECT_EQ(4294967295u, value);
    // Each text goes through both the narrow and the wide overload, which must agree. 4294967296
    // is one past the largest DWORD. "00000000001" has the value 1 but eleven digits, so it is
    // refused for its length and not for its value.
    for (const char* bad : {"", "-1", "+1", "1.5", "12a", "4294967296", "00000000001"}) {
        EXPECT_FALSE(ParseFrameNumber(std::string(bad), &value)) << bad;
        EXPECT_FALSE(ParseFrameNumber(dvtest::Wide(bad), &value)) << bad;
    }
}

TEST(CutList, ReadsClipsSkippingBlankLinesAndComments) {
    // The text mixes CRLF and LF ends, and its last line has none. A '#' after white space starts
    // a comment, as behind the quoted path, while the one inside relative/path#1.avi stays part of
    // the name.
    const std::wstring text =
        L"# holiday cut\r\n"
        L"\r\n"
        L"C:\\clips\\beach.avi 100 250\r\n"
        L"   \"C:\\my clips\\sea side.avi\"\t0  # the whole clip\n"
        L"/home/me/dv/dinner.avi 12\n"
        L"relative/path#1.avi 5 0\n"
        L"\t# indented comment\n"
        L"last.avi";
    std::vector<CutListEntry> entries;
    CutListError error;
    ASSERT_TRUE(ParseCutList(text, &entries, &error)) << error.line;

    const struct {
        const wchar_t* path;
        DWORD firstFrame;
        DWORD frameCount;
        unsigned line;
    } expected[] = {
        {L"C:\\clips\\beach.avi", 100, 250, 3},
        {L"C:\\my clips\\sea side.avi", 0, 0, 4},
        {L"/home/me/dv/dinner.avi", 12, 0, 5},
        {L"relative/path#1.avi", 5, 0, 6},
        {L"last.avi", 0, 0, 8},
    };
    // Must stop the test on a mismatch, because the loop below indexes expected by the number of
    // entries parsed.
    ASSERT_EQ(std::size(expected), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(expected[i].path, entries[i].path) << i;
        EXPECT_EQ(expected[i].firstFrame, entries[i].firstFrame) << i;
        EXPECT_EQ(expected[i].frameCount, entries[i].frameCount) << i;
        EXPECT_EQ(expected[i].line, entries[i].line) << i;
    }
}

struct BadLineCase {
    const wchar_t* line;
    const wchar_t* mentioned;  // part of the reason
};

class CutListBadLine : public testing::TestWithParam<BadLineCase> {};

// A refused text must leave the caller's vector as it was, even when good lines come before the
// bad one.
TEST_P(CutListBadLine, NamesTheLineAndAppendsNothing) {
    const BadLineCase& c = GetParam();
    std::vector<CutListEntry> entries(1);  // what was there before must stay
    CutListError error;
    EXPECT_FALSE(ParseCutList(std::wstring(L"good.avi 1 2\n") + c.line + L"\nafter.avi\n", &entries, &error));
    EXPECT_EQ(1u, entries.size());
    EXPECT_EQ(2u, error.line);
    EXPECT_NE(std::wstring::npos, error.reason.find(c.mentioned));
}

// Each row pairs a line with a piece of the reason it must give, mostly the offending word in
// single quotes. "@12.5 30" is refused as no time, whereas a number with its unit, such as the
// @0.08s further down, is accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, CutListBadLine,
    testing::Values(BadLineCase{L"a.avi ten", L"'ten'"}, BadLineCase{L"a.avi 1 -5", L"'-5'"},
                    BadLineCase{L"a.avi 1 2 3", L"'3'"}, BadLineCase{L"a.avi 1 4294967296", L"'4294967296'"},
                    BadLineCase{L"\"a b.avi 1 2", L"not closed"}, BadLineCase{L"\"a b\".avi 1", L"closing quote"},
                    BadLineCase{L"\"\" 1 2", L"empty"}, BadLineCase{L"a.avi @10:00:05:00-", L"no end"},
                    BadLineCase{L"a.avi @12.5 30", L"no time"},
                    BadLineCase{L"a.avi @10s+5s 3", L"'3' after the range"}));

// A list without clips is a success and not an error. Both calls share one vector, so the last
// check covers the two together.
TEST(CutList, EmptyTextGivesNoClips) {
    std::vector<CutListEntry> entries;
    CutListError error;
    EXPECT_TRUE(ParseCutList(L"", &entries, &error));
    EXPECT_TRUE(ParseCutList(L"# nothing\n\n", &entries, &error));
    EXPECT_TRUE(entries.empty());
}

TEST(CutListText, IsUtf8WithOrWithoutMarkAndAnsiOtherwise) {
    // "café" in UTF-8 (c3 a9) and in the Western ANSI code page (e9), and "Ж" (U+0416), which
    // only UTF-8 can carry here.
    const struct {
        const char* name;
        std::string bytes;
        std::wstring text;
    } cases[] = {
        {"UTF-8", "caf\xC3\xA9.avi 1", L"caf\u00E9.avi 1"},
        {"UTF-8 with its mark", "\xEF\xBB\xBF\xD0\x96.avi", L"\u0416.avi"},
        {"ASCII", "plain.avi", L"plain.avi"},
        {"no valid UTF-8: ANSI", "caf\xE9.avi 1", L"caf\u00E9.avi 1"},
        {"empty", "", L""},
    };
    // What e9 decodes to depends on the system's code page. The skip stands before the loop, so on
    // another code page none of the cases runs.
    if (GetACP() != 1252) GTEST_SKIP() << "the ANSI case is written for code page 1252";
    for (const auto& c : cases) EXPECT_EQ(c.text, DecodeCutListText(c.bytes)) << c.name;
}

TEST(PathKinds, TellUnixFromWindowsPaths) {
    EXPECT_TRUE(IsUnixAbsolutePath(L"/home/me/a.avi"));
    // Two leading slashes make a share name, not a path from the Unix root.
    EXPECT_FALSE(IsUnixAbsolutePath(L"//server/share/a.avi"));
    EXPECT_FALSE(IsUnixAbsolutePath(L"C:\\a.avi"));
    EXPECT_FALSE(IsUnixAbsolutePath(L"a/b.avi"));
    EXPECT_TRUE(IsRelativeWindowsPath(L"a\\b.avi"));
    EXPECT_TRUE(IsRelativeWindowsPath(L"a/b.avi"));
    EXPECT_FALSE(IsRelativeWindowsPath(L"\\a.avi"));
    // A drive without a root separator depends on that drive's current folder, so it does not
    // count as plainly relative. Nor does a path that starts at a root, as in the line above.
    EXPECT_FALSE(IsRelativeWindowsPath(L"c:a.avi"));
    EXPECT_FALSE(IsRelativeWindowsPath(L"\\\\server\\share\\a.avi"));
}

// A path from a root or relative to a drive is taken against the list's folder where that is
// where it points: the root of the list's drive or share, the list's folder on its own drive.
// Under Wine the root of the Unix file system is drive Z:, as the test bench sets it up.
TEST(ResolveUserPath, MakesWhatAUserWritesAbsolute) {
    // An empty base appears only with paths that are absolute already. A base gives the same
    // result with or without its closing backslash, and "." and ".." are folded away: "..\a.avi"
    // in Z:\lists\sub becomes Z:\lists\a.avi. The character U+1F3AC takes two wchar_t units on
    // Windows, and both must survive.
    const struct {
        const wchar_t* written;
        const wchar_t* base;
        const wchar_t* resolved;
    } cases[] = {
        {L"C:\\clips\\a.avi", L"", L"C:\\clips\\a.avi"},
        {L"C:/clips/b.avi", L"Z:\\lists", L"C:\\clips\\b.avi"},
        {L"clips\\a.avi", L"Z:\\lists", L"Z:\\lists\\clips\\a.avi"},
        {L"clips/a.avi", L"Z:\\lists\\", L"Z:\\lists\\clips\\a.avi"},
        {L"..\\a.avi", L"Z:\\lists\\sub", L"Z:\\lists\\a.avi"},
        {L"a.avi", L"C:\\", L"C:\\a.avi"},
        {L"/tmp/dv/take 1.avi", L"Z:\\lists", L"Z:\\tmp\\dv\\take 1.avi"},
        {L"/tmp/./dv/../x.avi", L"", L"Z:\\tmp\\x.avi"},
        // Names outside the ANSI code page, Unix ones among them, keep every character.
        {L"\u51FA\u529B.avi", L"Z:\\\u65E5\u672C", L"Z:\\\u65E5\u672C\\\u51FA\u529B.avi"},
        {L"/tmp/\u65E5\u672C/caf\u00E9 \U0001F3AC.avi", L"", L"Z:\\tmp\\\u65E5\u672C\\caf\u00E9 \U0001F3AC.avi"},
        {L"\\clips\\a.avi", L"D:\\lists", L"D:\\clips\\a.avi"},
        {L"\\clips\\a.avi", L"\\\\server\\share\\lists", L"\\\\server\\share\\clips\\a.avi"},
        {L"D:a.avi", L"D:\\lists", L"D:\\lists\\a.avi"},
        {L"d:sub\\a.avi", L"D:\\lists\\", L"D:\\lists\\sub\\a.avi"},
        {L"a.avi", L"D:\\lists", L"D:\\lists\\a.avi"},
        {L"E:\\clips\\a.avi", L"D:\\lists", L"E:\\clips\\a.avi"},
    };
    for (const auto& c : cases) {
        std::wstring resolved;
        ASSERT_TRUE(ResolveUserPath(c.written, c.base, &resolved)) << Utf8FromWide(c.written);
        EXPECT_EQ(std::wstring(c.resolved), resolved) << Utf8FromWide(c.written) << " in " << Utf8FromWide(c.base);
    }
}

TEST(FolderOfPath, KeepsTheRootSeparator) {
    // The separator before the file name is dropped, except where it is the root itself. Without
    // it "C:\" would turn into "C:", which means the current folder of that drive. "C:list.txt"
    // gives "C:" because it was relative to the drive from the start. Either kind of slash can be
    // the last separator, as the mixed path shows.
    EXPECT_EQ(L"C:\\a", FolderOfPath(L"C:\\a\\list.txt"));
    EXPECT_EQ(L"C:\\", FolderOfPath(L"C:\\list.txt"));
    EXPECT_EQ(L"C:", FolderOfPath(L"C:list.txt"));
    EXPECT_EQ(L"\\", FolderOfPath(L"\\list.txt"));
    EXPECT_EQ(L"", FolderOfPath(L"list.txt"));
    EXPECT_EQ(L"Z:\\x/y", FolderOfPath(L"Z:\\x/y/list.txt"));
}

// GoogleTest builds a new fixture object for each test, so each one gets its own directory object
// and the tests can reuse file names.
class CutListFile : public testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test writes without a valid
    // directory.
    void SetUp() override { ASSERT_TRUE(dir.Valid()); }
    // Takes a narrow name for the stream and returns the wide form of the same path, which is what
    // ReadCutList is given.
    std::wstring Write(const std::string& name, const std::string& bytes) {
        WriteBytes(dir.File(name), bytes);
        return dvtest::Wide(dir.File(name));
    }
    dvtest::ScopedTempDir dir;
};

// Under Wine the root of the Unix file system is drive Z:.
TEST_F(CutListFile, ResolvesEveryPathFromTheListsFolder) {
    // The text opens with the UTF-8 mark, which must not become part of the first path. The test
    // creates neither the clips in this folder nor the folder "sub", so "sub\..\b.avi" has to
    // resolve from its text alone.
    const std::wstring list = Write("list.dvcut",
                                    "\xEF\xBB\xBF"
                                    "a.avi 3 4\r\n"
                                    "sub\\..\\b.avi\n"
                                    "C:\\clips\\c.avi 7\n"
                                    "/tmp/dv/d.avi\n");
    std::vector<CutListEntry> entries;
    CutListError error;
    ASSERT_EQ(S_OK, ReadCutList(list.c_str(), &entries, &error));
    const std::wstring folder = dvtest::Wide(dir.Path());
    const std::wstring expected[] = {folder + L"\\a.avi", folder + L"\\b.avi", L"C:\\clips\\c.avi",
                                     L"Z:\\tmp\\dv\\d.avi"};
    ASSERT_EQ(std::size(expected), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(expected[i], entries[i].path) << i;
    EXPECT_EQ(3u, entries[0].firstFrame);
    EXPECT_EQ(4u, entries[0].frameCount);
    EXPECT_EQ(7u, entries[2].firstFrame);
}

TEST_F(CutListFile, TellsListsFromOtherFilesAndRefusesBadOnes) {
    // The two results differ in kind. S_FALSE says that the file is no list and leaves the line at
    // 0, while a list with a bad line is an error that carries the line's number. The RIFF text
    // needs its explicit length of 16, since a plain C string would end at the first NUL.
    const struct {
        const char* name;
        std::string bytes;
        HRESULT expected;
        unsigned line;
    } cases[] = {
        {"clip.avi", std::string("RIFF\x10\0\0\0AVI LIST", 16), S_FALSE, 0},
        {"bad.dvcut", "a.avi\nb.avi 1 x\n", VFW_E_INVALID_FILE_FORMAT, 2},
    };
    for (const auto& c : cases) {
        std::vector<CutListEntry> entries;
        CutListError error;
        // The path that Write returns is a temporary. It lives until the end of the full
        // expression, so the pointer from c_str() is good for the whole call.
        EXPECT_EQ(c.expected, ReadCutList(Write(c.name, c.bytes).c_str(), &entries, &error)) << c.name;
        EXPECT_TRUE(entries.empty()) << c.name;
        EXPECT_EQ(c.line, error.line) << c.name;
    }
    std::vector<CutListEntry> entries;
    CutListError error;
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
              ReadCutList(dvtest::Wide(dir.File("missing.dvcut")).c_str(), &entries, &error));
}

// A list in UTF-16 after its byte-order mark is a list, in either byte order; a DV file of any
// size is no list, whatever its name.
TEST_F(CutListFile, ReadsUtf16ListsAndTellsDvFilesByTheirFirstBytes) {
    for (bool bigEndian : {false, true}) {
        std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        // The braces build a string of two characters, so each ASCII letter becomes one UTF-16
        // unit: 'a' is 00 61 in big-endian order and 61 00 in little-endian order.
        for (char c : std::string("a.avi 3 4\r\nb.avi\r\n"))
            bytes += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
        std::vector<CutListEntry> entries;
        CutListError error;
        ASSERT_EQ(S_OK, ReadCutList(Write(bigEndian ? "be.dvcut" : "le.dvcut", bytes).c_str(), &entries, &error))
            << bigEndian;
        ASSERT_EQ(2u, entries.size());
        EXPECT_EQ(dvtest::Wide(dir.File("a.avi")), entries[0].path);
        EXPECT_EQ(3u, entries[0].firstFrame);
        EXPECT_EQ(4u, entries[0].frameCount);
        EXPECT_EQ(dvtest::Wide(dir.File("b.avi")), entries[1].path);
    }
    const std::vector<BYTE> frame = dvtest::StampedFrame(DvSystem::Ntsc525, 1, 0);
    std::vector<CutListEntry> entries;
    CutListError error;
    EXPECT_EQ(S_FALSE,
              ReadCutList(Write("raw.dvcut", std::string(frame.begin(), frame.end())).c_str(), &entries, &error));
    EXPECT_TRUE(entries.empty());
}

// A line that names its range by timecode comes back as the frames that carry it, read from the
// clip itself; one whose timecode no frame carries is refused at its line.
TEST_F(CutListFile, MakesNamedRangesFramesOfTheirClips) {
    const std::string clip = dvtest::DataFile("pal-dated.dv");  // timecode 10:20:30:00 to :04
    // The clip paths are quoted so that a space in the data directory cannot end them early.
    const std::wstring list = Write(
        "named.dvcut", "\"" + clip + "\" @10:20:30:01-10:20:30:03\n\"" + clip + "\" @0.08s\n\"" + clip + "\" 1 2\n");
    std::vector<CutListEntry> entries;
    CutListError error;
    ASSERT_EQ(S_OK, ReadCutList(list.c_str(), &entries, &error))
        << std::string(error.reason.begin(), error.reason.end());
    ASSERT_EQ(3u, entries.size());
    // The last timecode of a range is included: :01 to :03 are frames 1, 2 and 3, hence first
    // frame 1 and count 3. At the 25 frames a second of PAL, 0.08 s is frame 2, and with no end
    // given its count is 0.
    const DWORD expected[][2] = {{1, 3}, {2, 0}, {1, 2}};
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(expected[i][0], entries[i].firstFrame) << i;
        EXPECT_EQ(expected[i][1], entries[i].frameCount) << i;
    }
    EXPECT_TRUE(entries[0].named);
    // The entry keeps the range as written, without the '@' in front.
    EXPECT_EQ(L"10:20:30:01-10:20:30:03", entries[0].rangeText);

    const struct {
        std::string line;
        const wchar_t* mentioned;
    } refused[] = {
        {"\"" + clip + "\" @11:00:00:00", L"carries the timecode 11:00:00:00"},
        {"\"" + dir.File("missing.dv") + "\" @10s", L"cannot read"},
    };
    for (const auto& c : refused) {
        // On the first pass the vector still holds the three clips read above, so it has to be
        // emptied for the check below to say anything about the refused list.
        entries.clear();
        EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT,
                  ReadCutList(Write("refused.dvcut", "\"" + clip + "\"\n" + c.line + "\n").c_str(), &entries, &error))
            << c.line;
        EXPECT_TRUE(entries.empty());
        EXPECT_EQ(2u, error.line);
        EXPECT_NE(std::wstring::npos, error.reason.find(c.mentioned))
            << std::string(error.reason.begin(), error.reason.end());
    }
}

}  // namespace
