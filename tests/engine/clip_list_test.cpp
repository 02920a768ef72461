#include "engine/clip_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace dvclip;

namespace {

struct Fetched {
    BOOL found;
    std::wstring path;
    DWORD first = 0xFFFFFFFF;
    DWORD count = 0xFFFFFFFF;
};

Fetched Current(const ClipList& list) {
    std::vector<wchar_t> buffer(ClipEntry::kLongestPath + 1);
    Fetched f;
    f.found = list.GetCurrent(buffer.data(), static_cast<DWORD>(buffer.size()), &f.first, &f.count);
    f.path = buffer.data();
    return f;
}

TEST(ClipList, EmptyListHasNoCurrentAndWritesNothing) {
    ClipList list;
    wchar_t buffer[8] = L"intact";
    DWORD first = 7, count = 9;
    EXPECT_FALSE(list.GetCurrent(buffer, 8, &first, &count));
    EXPECT_EQ(nullptr, list.Current());
    EXPECT_STREQ(L"intact", buffer);
    EXPECT_EQ(7u, first);
    EXPECT_EQ(9u, count);
    EXPECT_EQ(0u, list.Count());
}

TEST(ClipList, FirstAddTailSetsCursorLaterOnesLeaveIt) {
    ClipList list;
    EXPECT_TRUE(list.AddTail(L"a.avi", 1, 10));
    EXPECT_TRUE(list.AddTail(L"b.avi", 2, 20));
    EXPECT_TRUE(list.AddTail(L"c.avi", 3, 30));
    EXPECT_EQ(3u, list.Count());
    Fetched f = Current(list);
    EXPECT_TRUE(f.found);
    EXPECT_EQ(L"a.avi", f.path);
    EXPECT_EQ(1u, f.first);
    EXPECT_EQ(10u, f.count);
}

TEST(ClipList, CursorWalksInOrderAndFallsOffTheTail) {
    ClipList list;
    list.AddTail(L"a.avi", 0, 1);
    list.AddTail(L"b.avi", 0, 2);
    list.MoveNext();
    EXPECT_EQ(L"b.avi", Current(list).path);
    list.MoveNext();
    EXPECT_FALSE(list.HasCurrent());
    EXPECT_FALSE(Current(list).found);
    list.MoveNext();  // stays off the list
    EXPECT_FALSE(Current(list).found);
    list.ResetCursor();
    EXPECT_EQ(L"a.avi", Current(list).path);
}

// The last clip has been opened (the cursor passed it) while the host adds more: the first one
// added is the next to open, the rest follow it.
TEST(ClipList, ACursorPastTheTailStandsOnTheFirstClipAddedAfter) {
    ClipList list;
    list.AddTail(L"a.avi", 0, 1);
    list.MoveNext();
    list.AddTail(L"b.avi", 0, 2);
    list.AddTail(L"c.avi", 0, 3);
    EXPECT_EQ(L"b.avi", Current(list).path);
    list.MoveNext();
    EXPECT_EQ(L"c.avi", Current(list).path);
}

// Past the longest path the platform can open, the path is cut (the engine refuses such paths).
TEST(ClipList, LongPathIsStoredUpToTheLongestPath) {
    ClipList list;
    std::wstring longPath(ClipEntry::kLongestPath + 100, L'x');
    list.AddTail(longPath.c_str(), 0, 1);
    EXPECT_EQ(std::wstring(ClipEntry::kLongestPath, L'x'), Current(list).path);
    EXPECT_EQ(ClipEntry::kLongestPath, list.Current()->path.size());
}

// The copy out is bounded by the caller's capacity: the rest of a short buffer is NULs, a path
// that fills it is left unterminated, and nothing past the capacity is written.
TEST(ClipList, CopiesThePathOutWithinTheCapacity) {
    const struct {
        std::wstring path;
        DWORD capacity;
        std::wstring expected;  // the capacity's characters
    } cases[] = {
        {L"ab", 6, std::wstring(L"ab\0\0\0\0", 6)},
        {std::wstring(300, L'p'), 260, std::wstring(260, L'p')},
        {L"abc", 3, L"abc"},
    };
    for (const auto& c : cases) {
        ClipList list;
        list.AddTail(c.path.c_str(), 4, 5);
        std::vector<wchar_t> buffer(c.capacity + 1, L'#');
        DWORD first = 0, count = 0;
        ASSERT_TRUE(list.GetCurrent(buffer.data(), c.capacity, &first, &count));
        EXPECT_EQ(c.expected, std::wstring(buffer.data(), c.capacity));
        EXPECT_EQ(L'#', buffer[c.capacity]);
        EXPECT_EQ(4u, first);
        EXPECT_EQ(5u, count);
    }
}

// A batch the engine could not add whole is taken back: the cursor stays on an older clip, or
// comes to rest past the last one kept, so the next clip added is the next to open.
TEST(ClipList, TruncateKeepsTheCursorOnAClipThatStays) {
    ClipList list;
    list.AddTail(L"a.avi", 0, 1);
    list.AddTail(L"b.avi", 0, 1);
    list.AddTail(L"c.avi", 0, 1);
    list.Truncate(2);
    EXPECT_EQ(2u, list.Count());
    EXPECT_EQ(L"a.avi", Current(list).path);

    list.MoveNext();
    list.Truncate(1);
    EXPECT_EQ(1u, list.Count());
    EXPECT_FALSE(list.HasCurrent());
    list.AddTail(L"d.avi", 0, 1);
    EXPECT_EQ(L"d.avi", Current(list).path);

    list.Truncate(5);  // nothing past the end to take
    EXPECT_EQ(2u, list.Count());
    list.Truncate(0);
    EXPECT_EQ(0u, list.Count());
    EXPECT_FALSE(Current(list).found);
}

}  // namespace
