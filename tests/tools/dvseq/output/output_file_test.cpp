// dvseq's output file: how it is created, and what reaches the disk.
#include "dvseq/output/output_file.h"

#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace dvclip;

namespace {

std::string Contents(const std::wstring& path) {
    std::ifstream file(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The file is made new, never truncated in place: a stale file of its name that is a second name
// of another file (a hard link) goes, and the other file keeps what it holds.
TEST(OutputFile, IsCreatedNewAndNeverTruncatesAnOldFile) {
    dvtest::ScopedTempDir dir;
    ASSERT_TRUE(dir.Valid());
    const std::wstring kept = dir.WideFile(L"kept.dv"), stale = dir.WideFile(L"out.dv.partial");
    {
        std::ofstream older(kept.c_str(), std::ios::binary);
        older << "the user's file";
    }
    ASSERT_TRUE(CreateHardLinkW(stale.c_str(), kept.c_str(), nullptr)) << GetLastError();
    OutputFile file;
    ASSERT_EQ(S_OK, file.Create(stale));
    ASSERT_EQ(S_OK, file.Append("new", 3));
    ASSERT_EQ(S_OK, file.Close(Durability::Cached));
    EXPECT_EQ("new", Contents(stale));
    EXPECT_EQ("the user's file", Contents(kept));
}

}  // namespace
