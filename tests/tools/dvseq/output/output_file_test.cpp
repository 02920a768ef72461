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

// Flushed as it goes (a flush asked for every 4 KB, on the file's own thread, while appends and
// patches go on): every byte ends where it was written, with either ending; the object takes a
// second file after the first, and one left open at its end is let go without waiting for ever.
TEST(OutputFile, FlushedAsItGoesKeepsEveryByteInPlace) {
    dvtest::ScopedTempDir dir;
    ASSERT_TRUE(dir.Valid());
    for (Durability durability : {Durability::Flushed, Durability::Cached}) {
        SCOPED_TRACE(durability == Durability::Flushed ? "flushed" : "cached");
        OutputFile file;
        std::string expected;
        for (int round = 0; round < 2; ++round) {
            const std::wstring path = dir.WideFile(round == 0 ? L"first.dv" : L"second.dv");
            file.FlushEvery(4096);
            ASSERT_EQ(S_OK, file.Create(path));
            expected.clear();
            for (int piece = 0; piece < 300; ++piece) {
                const std::string bytes(1000 + piece % 7, static_cast<char>('a' + (piece + round) % 26));
                ASSERT_EQ(S_OK, file.Append(bytes.data(), static_cast<DWORD>(bytes.size())));
                expected += bytes;
                if (piece % 50 == 49) {
                    ASSERT_EQ(S_OK, file.Patch(piece, "#", 1));
                    expected[piece] = '#';
                }
            }
            ASSERT_EQ(S_OK, file.Close(durability));
            EXPECT_EQ(expected, Contents(path));
        }
        OutputFile open;
        open.FlushEvery(1);
        ASSERT_EQ(S_OK, open.Create(dir.WideFile(L"left_open.dv")));
        ASSERT_EQ(S_OK, open.Append(expected.data(), static_cast<DWORD>(expected.size())));
    }
}

}  // namespace
