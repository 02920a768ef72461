/*
 * Covers how OutputSet names its files and when they reach their final names. Parts are written
 * under a .partial name between BeginPart and EndPart, and Commit renames them. A set destroyed
 * without a commit removes its pending files, and a failed commit restores the older files it had
 * moved aside. The tests look at the folder between these steps, often closing a scope first so
 * that the destructor has run before they check.
 */
#include "dvseq/output/output_set.h"

#include "base/file_api_path.h"
#include "base/text_encoding.h"

#include "tests/support/dv_avi_fixture.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace dvclip;

namespace {

// The number goes before the last dot of the file name, and at the end when there is none; dots in
// folder names do not count, as in C:\my.dir\out. It is padded to three digits and grows beyond
// that, so part 12 becomes -012 and part 1000 becomes -1000.
TEST(OutputNames, NumberPartsBeforeTheExtension) {
    const struct {
        const wchar_t* output;
        unsigned part;
        const wchar_t* expected;
    } cases[] = {
        {L"out.avi", 1, L"out-001.avi"},
        {L"C:\\v\\take.two.dv", 12, L"C:\\v\\take.two-012.dv"},
        {L"C:\\my.dir\\out", 3, L"C:\\my.dir\\out-003"},
        {L"/tmp/x.y/out.AVI", 1000, L"/tmp/x.y/out-1000.AVI"},
        {L"\u51FA\u529B.avi", 2, L"\u51FA\u529B-002.avi"},
        {L"C:\\\u65E5.\u672C\\\u51FA\u529B", 7, L"C:\\\u65E5.\u672C\\\u51FA\u529B-007"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, PartPath(c.output, c.part)) << c.output;
}

// The letter case of the extension does not matter, and only the last extension of the file name
// decides: a.avi.txt is unknown, and so is a file without one in a folder called x.avi. For
// unknown rows the format column is just a filler and is not compared.
TEST(OutputNames, TellTheFormatByTheExtension) {
    const struct {
        const wchar_t* path;
        bool known;
        OutputFormat format;
    } cases[] = {
        {L"a.dv", true, OutputFormat::RawDv},
        {L"a.DV", true, OutputFormat::RawDv},
        {L"a.avi", true, OutputFormat::DvAvi},
        {L"C:\\x.dv\\a.Avi", true, OutputFormat::DvAvi},
        {L"a.dvd", false, OutputFormat::RawDv},
        {L"a.avi.txt", false, OutputFormat::RawDv},
        {L"C:\\x.avi\\a", false, OutputFormat::RawDv},
        {L"avi", false, OutputFormat::RawDv},
        {L"\u51FA\u529B.avi", true, OutputFormat::DvAvi},
        // No case folding beyond ASCII: a dotless capital I is no 'i'.
        {L"a.av\u0130", false, OutputFormat::RawDv},
    };
    for (const auto& c : cases) {
        OutputFormat format = OutputFormat::RawDv;
        EXPECT_EQ(c.known, OutputFormatOf(c.path, &format)) << c.path;
        if (c.known) {
            EXPECT_EQ(c.format, format) << c.path;
        }
    }
}

class OutputSetFiles : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.Valid());
        ASSERT_FALSE(frames_.empty());
    }
    bool Exists(const std::wstring& name) const {
        // FileApiPath lets the check work for paths longer than MAX_PATH too.
        return GetFileAttributesW(FileApiPath(dir_.WideFile(name)).c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    // Starts at frame 0 on every call, so each part begins with the same frame. A failed assertion
    // leaves this helper only, and the calling test goes on.
    void Write(FrameWriter* writer, int frames) {
        ASSERT_NE(nullptr, writer);
        for (int i = 0; i < frames; ++i)
            ASSERT_EQ(S_OK, writer->WriteFrame(frames_[i].data(), static_cast<DWORD>(frames_[i].size())));
    }
    std::string Contents(const std::wstring& name) const {
        std::ifstream file(dir_.WideFile(name).c_str(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    dvtest::ScopedTempDir dir_;
    const std::vector<std::vector<BYTE>>& frames_ = dvtest::RealFrames(DvSystem::Pal625);
};

TEST_F(OutputSetFiles, PartsTakeTheirNamesOnlyOnCommit) {
    OutputSet outputs(dir_.WideFile(L"cut.dv"), OutputFormat::RawDv, true, nullptr);
    std::string failure;
    Write(outputs.BeginPart(), 2);
    EXPECT_TRUE(Exists(L"cut-001.dv.partial"));
    ASSERT_EQ(S_OK, outputs.EndPart(&failure));
    // A part that got no frame leaves no file and gives its number to the next one.
    ASSERT_NE(nullptr, outputs.BeginPart());
    ASSERT_EQ(S_OK, outputs.EndPart(&failure));
    EXPECT_FALSE(Exists(L"cut-002.dv.partial"));
    Write(outputs.BeginPart(), 1);
    ASSERT_EQ(S_OK, outputs.EndPart(&failure));
    // Even a finished part keeps its pending name until the commit.
    EXPECT_FALSE(Exists(L"cut-001.dv"));

    ASSERT_EQ(S_OK, outputs.Commit(&failure)) << failure;
    EXPECT_TRUE(Exists(L"cut-001.dv"));
    EXPECT_TRUE(Exists(L"cut-002.dv"));
    EXPECT_FALSE(Exists(L"cut-003.dv"));
    EXPECT_FALSE(Exists(L"cut-001.dv.partial"));
    EXPECT_FALSE(Exists(L"cut-002.dv.partial"));
    ASSERT_EQ(2u, outputs.Paths().size());
    EXPECT_EQ(dir_.WideFile(L"cut-002.dv"), outputs.Paths()[1]);
    // Two frames from the first part, none from the empty one, one from the last.
    EXPECT_EQ(3u, outputs.Frames());
    EXPECT_EQ(Contents(L"cut-002.dv").size(), frames_[0].size());
}

TEST_F(OutputSetFiles, AnUncommittedSetLeavesNothingAndKeepsAnOlderFile) {
    {
        std::ofstream older(dir_.WideFile(L"out.avi").c_str(), std::ios::binary);
        older << "the previous output";
    }
    {
        OutputSet outputs(dir_.WideFile(L"out.avi"), OutputFormat::DvAvi, false, nullptr);
        Write(outputs.BeginPart(), 3);
        // A run that fails goes without Commit; the writer is still open here.
    }
    EXPECT_FALSE(Exists(L"out.avi.partial"));
    EXPECT_EQ("the previous output", Contents(L"out.avi"));

    {
        OutputSet outputs(dir_.WideFile(L"split.avi"), OutputFormat::DvAvi, true, nullptr);
        std::string failure;
        Write(outputs.BeginPart(), 1);
        ASSERT_EQ(S_OK, outputs.EndPart(&failure));
        // At the end of this scope one part is finished and another is still open; both must be
        // cleaned up.
        Write(outputs.BeginPart(), 1);
    }
    EXPECT_FALSE(Exists(L"split-001.avi.partial"));
    EXPECT_FALSE(Exists(L"split-002.avi.partial"));
    EXPECT_FALSE(Exists(L"split-001.avi"));
}

// A run killed outright leaves its .partial files; the next run of the same output removes
// them, also the parts beyond those it writes itself.
TEST_F(OutputSetFiles, TheNextRunRemovesWhatAKilledRunLeft) {
    for (const wchar_t* name : {L"out.avi.partial", L"cut-001.dv.partial", L"cut-002.dv.partial", L"cut-003.dv.partial",
                                L"named-beach.dv.partial"}) {
        std::ofstream left(dir_.WideFile(name).c_str(), std::ios::binary);
        left << "left by a killed run";
    }
    {
        OutputSet outputs(dir_.WideFile(L"out.avi"), OutputFormat::DvAvi, false, nullptr);
        // Checked before any BeginPart, so it is the constructor that removes the leftover.
        EXPECT_FALSE(Exists(L"out.avi.partial"));
    }
    {
        // Parts named by their clips are no numbers that the removal could count on.
        OutputSet outputs(dir_.WideFile(L"named.dv"), OutputFormat::RawDv, true, nullptr);
        // The names of such parts are known only from this call, so their leftovers can go no
        // sooner.
        outputs.NameParts({dir_.WideFile(L"named-beach.dv")});
        EXPECT_FALSE(Exists(L"named-beach.dv.partial"));
    }
    OutputSet outputs(dir_.WideFile(L"cut.dv"), OutputFormat::RawDv, true, nullptr);
    std::string failure;
    Write(outputs.BeginPart(), 1);
    // Commit is called with the part still open and has to finish it before the rename. This run
    // writes part 1 alone, so parts 2 and 3 below are leftovers and not its own files.
    ASSERT_EQ(S_OK, outputs.Commit(&failure)) << failure;
    EXPECT_TRUE(Exists(L"cut-001.dv"));
    EXPECT_FALSE(Exists(L"cut-002.dv.partial"));
    EXPECT_FALSE(Exists(L"cut-003.dv.partial"));
}

TEST_F(OutputSetFiles, CommitReplacesAnOlderFile) {
    {
        std::ofstream older(dir_.WideFile(L"out.dv").c_str(), std::ios::binary);
        older << "old";
    }
    OutputSet outputs(dir_.WideFile(L"out.dv"), OutputFormat::RawDv, false, nullptr);
    std::string failure;
    Write(outputs.BeginPart(), 1);
    // Without a split there is one part only.
    EXPECT_EQ(nullptr, outputs.BeginPart());
    ASSERT_EQ(S_OK, outputs.Commit(&failure)) << failure;
    EXPECT_EQ(std::string(frames_[0].begin(), frames_[0].end()), Contents(L"out.dv"));
    // The older file is moved aside under this name during the commit and must be gone once it has
    // succeeded.
    EXPECT_FALSE(Exists(L"out.dv.replaced"));
}

// A part that cannot take its name (a folder holds it) fails the commit; the parts renamed
// before it had replaced older files, and those come back as they were.
TEST_F(OutputSetFiles, AFailedCommitPutsBackTheFilesItReplaced) {
    for (const wchar_t* name : {L"cut-001.dv", L"cut-002.dv"}) {
        std::ofstream older(dir_.WideFile(name).c_str(), std::ios::binary);
        older << "older " << Utf8FromWide(name);
    }
    // A folder cannot be replaced by renaming a file onto it, so the third rename fails after the
    // first two have gone through.
    ASSERT_TRUE(CreateDirectoryW(dir_.WideFile(L"cut-003.dv").c_str(), nullptr));
    {
        OutputSet outputs(dir_.WideFile(L"cut.dv"), OutputFormat::RawDv, true, nullptr);
        std::string failure;
        for (int part = 0; part < 3; ++part) {
            Write(outputs.BeginPart(), 1);
            ASSERT_EQ(S_OK, outputs.EndPart(&failure)) << failure;
        }
        EXPECT_TRUE(FAILED(outputs.Commit(&failure)));
        // The message must name the part that failed, not one of those renamed before it.
        EXPECT_NE(std::string::npos, failure.find("cut-003.dv")) << failure;
    }
    EXPECT_EQ("older cut-001.dv", Contents(L"cut-001.dv"));
    EXPECT_EQ("older cut-002.dv", Contents(L"cut-002.dv"));
    // Looked at after the set is gone: neither the files moved aside nor the pending parts may
    // remain, including the two that had already been renamed.
    for (const wchar_t* name : {L"cut-001.dv.replaced", L"cut-002.dv.replaced", L"cut-001.dv.partial",
                                L"cut-002.dv.partial", L"cut-003.dv.partial"})
        EXPECT_FALSE(Exists(name)) << Utf8FromWide(name);
}

TEST_F(OutputSetFiles, AFailedPartIsRemovedAndReported) {
    OutputSet outputs(dir_.WideFile(L"bad.dv"), OutputFormat::RawDv, true, nullptr);
    FrameWriter* writer = outputs.BeginPart();
    Write(writer, 1);
    const std::vector<BYTE>& ntsc = dvtest::RealFrames(DvSystem::Ntsc525).front();
    // An NTSC frame after a PAL one breaks the part. The writer keeps that error, and EndPart
    // reports it.
    EXPECT_TRUE(FAILED(writer->WriteFrame(ntsc.data(), static_cast<DWORD>(ntsc.size()))));
    std::string failure;
    EXPECT_TRUE(FAILED(outputs.EndPart(&failure)));
    EXPECT_FALSE(failure.empty());
    EXPECT_FALSE(Exists(L"bad-001.dv.partial"));
    EXPECT_TRUE(outputs.Paths().empty());
}

// Names outside the ANSI code page, and folders deeper than MAX_PATH, through the pending name
// and the rename to the final one.
TEST_F(OutputSetFiles, WritesAndRenamesFilesOfAnyNameAndLength) {
    std::wstring deep = dir_.WidePath();
    // Each level adds 45 characters, well within the limit for a single name, until the path has
    // at least 300. The folders are made one by one because CreateDirectoryW creates only the last
    // folder of a path.
    for (int level = 0; deep.size() < MAX_PATH + 40; ++level) {
        deep += L"\\\u65E5\u672C-" + std::wstring(40, L'd') + std::to_wstring(level);
        ASSERT_TRUE(CreateDirectoryW(FileApiPath(deep).c_str(), nullptr)) << GetLastError();
    }
    // The short folder tests the characters alone, the deep one the characters together with the
    // length.
    for (const std::wstring& folder : {dir_.WidePath(), deep}) {
        const std::wstring output = folder + L"\\\u51FA\u529B \u00E9.dv";
        OutputSet outputs(output, OutputFormat::RawDv, true, nullptr);
        std::string failure;
        Write(outputs.BeginPart(), 1);
        EXPECT_NE(INVALID_FILE_ATTRIBUTES,
                  GetFileAttributesW(FileApiPath(folder + L"\\\u51FA\u529B \u00E9-001.dv.partial").c_str()));
        ASSERT_EQ(S_OK, outputs.EndPart(&failure)) << failure;
        Write(outputs.BeginPart(), 2);
        // The second part is left open on purpose, so the commit has to close and rename it under
        // the long path as well.
        ASSERT_EQ(S_OK, outputs.Commit(&failure)) << failure;
        ASSERT_EQ(2u, outputs.Paths().size());
        EXPECT_EQ(folder + L"\\\u51FA\u529B \u00E9-002.dv", outputs.Paths()[1]);
        for (const std::wstring& path : outputs.Paths()) {
            EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(FileApiPath(path).c_str()));
            EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(FileApiPath(PendingPath(path)).c_str()));
        }
    }
}

}  // namespace
