/*
 * Checks how output files get their names and when they appear on disk. The first tests cover the
 * name helpers; the others drive an OutputSet through BeginPart, WriteFrame, EndPart and Commit in
 * a temporary folder and look at what lies there. Frames go into a file ending in .partial, which
 * takes its final name at Commit. A set destroyed without Commit takes its .partial files with it,
 * so several tests close a scope before they look.
 */
#include "dvseq/output_set.h"

#include "tests/support/dv_avi_fixture.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace dvclip;

namespace {

// The number has at least three digits and grows when it needs more, as 1000 shows. Only a dot in
// the last path component starts an extension: the one in my.dir does not, so there the number
// goes at the very end.
TEST(OutputNames, NumberPartsBeforeTheExtension) {
    const struct {
        const char* output;
        unsigned part;
        const char* expected;
    } cases[] = {
        {"out.avi", 1, "out-001.avi"},
        {"C:\\v\\take.two.dv", 12, "C:\\v\\take.two-012.dv"},
        {"C:\\my.dir\\out", 3, "C:\\my.dir\\out-003"},
        {"/tmp/x.y/out.AVI", 1000, "/tmp/x.y/out-1000.AVI"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, PartPath(c.output, c.part)) << c.output;
}

// Case does not matter, and only the last extension of the file name counts: neither a folder
// called x.avi nor a bare "avi" tells a format. In the rows with known false the format is a
// filler that is not compared.
TEST(OutputNames, TellTheFormatByTheExtension) {
    const struct {
        const char* path;
        bool known;
        OutputFormat format;
    } cases[] = {
        {"a.dv", true, OutputFormat::RawDv},      {"a.DV", true, OutputFormat::RawDv},
        {"a.avi", true, OutputFormat::DvAvi},     {"C:\\x.dv\\a.Avi", true, OutputFormat::DvAvi},
        {"a.dvd", false, OutputFormat::RawDv},    {"a.avi.txt", false, OutputFormat::RawDv},
        {"C:\\x.avi\\a", false, OutputFormat::RawDv}, {"avi", false, OutputFormat::RawDv},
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
    bool Exists(const std::string& name) const {
        return GetFileAttributesA(dir_.File(name).c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    // Writes the first frames of the shared PAL recording, so the count must not exceed what
    // frames_ holds. The writer stays the set's: tests use the pointer but do not delete it.
    void Write(FrameWriter* writer, int frames) {
        ASSERT_NE(nullptr, writer);
        for (int i = 0; i < frames; ++i)
            ASSERT_EQ(S_OK, writer->WriteFrame(frames_[i].data(), static_cast<DWORD>(frames_[i].size())));
    }
    // A file that cannot be opened reads as an empty string, so a missing file fails the
    // comparisons below just as a wrong one does.
    std::string Contents(const std::string& name) const {
        std::ifstream file(dir_.File(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    dvtest::ScopedTempDir dir_;
    const std::vector<std::vector<BYTE>>& frames_ = dvtest::RealFrames(dvtest::DvSystem::Pal);
};

TEST_F(OutputSetFiles, PartsTakeTheirNamesOnlyOnCommit) {
    OutputSet outputs(dir_.File("cut.dv"), OutputFormat::RawDv, true, nullptr);
    std::string failure;
    Write(outputs.BeginPart(), 2);
    EXPECT_TRUE(Exists("cut-001.dv.partial"));
    ASSERT_EQ(S_OK, outputs.EndPart(&failure));
    // A part that got no frame leaves no file and gives its number to the next one.
    ASSERT_NE(nullptr, outputs.BeginPart());
    ASSERT_EQ(S_OK, outputs.EndPart(&failure));
    EXPECT_FALSE(Exists("cut-002.dv.partial"));
    Write(outputs.BeginPart(), 1);
    ASSERT_EQ(S_OK, outputs.EndPart(&failure));
    // Ending a part closes it but does not publish it: until Commit even the finished first part
    // has no final name.
    EXPECT_FALSE(Exists("cut-001.dv"));

    ASSERT_EQ(S_OK, outputs.Commit(&failure)) << failure;
    EXPECT_TRUE(Exists("cut-001.dv"));
    EXPECT_TRUE(Exists("cut-002.dv"));
    EXPECT_FALSE(Exists("cut-003.dv"));
    EXPECT_FALSE(Exists("cut-001.dv.partial"));
    EXPECT_FALSE(Exists("cut-002.dv.partial"));
    ASSERT_EQ(2u, outputs.Paths().size());
    EXPECT_EQ(dir_.File("cut-002.dv"), outputs.Paths()[1]);
    // 2 frames of the first part, none of the empty one and 1 of the last make 3.
    EXPECT_EQ(3u, outputs.Frames());
    // Raw DV has no container around its frames, so a part of one frame is exactly as long as that
    // frame.
    EXPECT_EQ(Contents("cut-002.dv").size(), frames_[0].size());
}

// The inner scopes matter: the destructor of OutputSet does the removal, so the checks must come
// after it has run. The split set goes away with one part ended and one still open, and neither
// may stay.
TEST_F(OutputSetFiles, AnUncommittedSetLeavesNothingAndKeepsAnOlderFile) {
    {
        std::ofstream older(dir_.File("out.avi"), std::ios::binary);
        older << "the previous output";
    }
    {
        OutputSet outputs(dir_.File("out.avi"), OutputFormat::DvAvi, false, nullptr);
        Write(outputs.BeginPart(), 3);
        // A run that fails goes without Commit; the writer is still open here.
    }
    EXPECT_FALSE(Exists("out.avi.partial"));
    EXPECT_EQ("the previous output", Contents("out.avi"));

    {
        OutputSet outputs(dir_.File("split.avi"), OutputFormat::DvAvi, true, nullptr);
        std::string failure;
        Write(outputs.BeginPart(), 1);
        ASSERT_EQ(S_OK, outputs.EndPart(&failure));
        Write(outputs.BeginPart(), 1);
    }
    EXPECT_FALSE(Exists("split-001.avi.partial"));
    EXPECT_FALSE(Exists("split-002.avi.partial"));
    EXPECT_FALSE(Exists("split-001.avi"));
}

// A run killed outright leaves its .partial files; the next run of the same output removes
// them, also the parts beyond those it writes itself.
TEST_F(OutputSetFiles, TheNextRunRemovesWhatAKilledRunLeft) {
    for (const char* name : {"out.avi.partial", "cut-001.dv.partial", "cut-002.dv.partial", "cut-003.dv.partial"}) {
        std::ofstream left(dir_.File(name), std::ios::binary);
        left << "left by a killed run";
    }
    {
        OutputSet outputs(dir_.File("out.avi"), OutputFormat::DvAvi, false, nullptr);
        // No part has begun yet, so it is the constructor that removed the old file.
        EXPECT_FALSE(Exists("out.avi.partial"));
    }
    OutputSet outputs(dir_.File("cut.dv"), OutputFormat::RawDv, true, nullptr);
    std::string failure;
    Write(outputs.BeginPart(), 1);
    // The part is still open here: Commit ends it itself, so EndPart is needed only between parts.
    // This run writes part 1 alone, yet the leftovers numbered 2 and 3 must be gone too.
    ASSERT_EQ(S_OK, outputs.Commit(&failure)) << failure;
    EXPECT_TRUE(Exists("cut-001.dv"));
    EXPECT_FALSE(Exists("cut-002.dv.partial"));
    EXPECT_FALSE(Exists("cut-003.dv.partial"));
}

TEST_F(OutputSetFiles, CommitReplacesAnOlderFile) {
    {
        std::ofstream older(dir_.File("out.dv"), std::ios::binary);
        older << "old";
    }
    OutputSet outputs(dir_.File("out.dv"), OutputFormat::RawDv, false, nullptr);
    std::string failure;
    Write(outputs.BeginPart(), 1);
    // Without a split there is one part only.
    EXPECT_EQ(nullptr, outputs.BeginPart());
    ASSERT_EQ(S_OK, outputs.Commit(&failure)) << failure;
    // Comparing the whole content shows that the old bytes were replaced, not appended to.
    EXPECT_EQ(std::string(frames_[0].begin(), frames_[0].end()), Contents("out.dv"));
}

// The part starts with a PAL frame, so the writer refuses an NTSC one. The failure stays with the
// part: EndPart reports it, deletes the .partial file although one good frame is in it, and leaves
// the part out of Paths.
TEST_F(OutputSetFiles, AFailedPartIsRemovedAndReported) {
    OutputSet outputs(dir_.File("bad.dv"), OutputFormat::RawDv, true, nullptr);
    FrameWriter* writer = outputs.BeginPart();
    Write(writer, 1);
    const std::vector<BYTE>& ntsc = dvtest::RealFrames(dvtest::DvSystem::Ntsc).front();
    EXPECT_TRUE(FAILED(writer->WriteFrame(ntsc.data(), static_cast<DWORD>(ntsc.size()))));
    std::string failure;
    EXPECT_TRUE(FAILED(outputs.EndPart(&failure)));
    EXPECT_FALSE(failure.empty());
    EXPECT_FALSE(Exists("bad-001.dv.partial"));
    EXPECT_TRUE(outputs.Paths().empty());
}

}  // namespace
