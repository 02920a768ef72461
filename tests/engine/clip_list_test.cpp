#include "engine/clip_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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
    EXPECT_STREQ(L"intact", buffer);
    EXPECT_EQ(7u, first);
    EXPECT_EQ(9u, count);
    EXPECT_EQ(0, list.GetCount());
}

TEST(ClipList, FirstAddTailSetsCursorLaterOnesLeaveIt) {
    ClipList list;
    list.AddTail(L"a.avi", 1, 10);
    list.AddTail(L"b.avi", 2, 20);
    list.AddTail(L"c.avi", 3, 30);
    EXPECT_EQ(3, list.GetCount());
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
    EXPECT_FALSE(Current(list).found);
    list.MoveNext();  // stays off the list
    EXPECT_FALSE(Current(list).found);
    list.ResetCursor();
    EXPECT_EQ(L"a.avi", Current(list).path);
    list.CursorToTail();
    EXPECT_EQ(L"b.avi", Current(list).path);
    list.MovePrev();
    EXPECT_EQ(L"a.avi", Current(list).path);
}

TEST(ClipList, AddHeadLinksBeforeHead) {
    ClipList list;
    list.AddHead(L"b.avi", 0, 2);
    list.AddHead(L"a.avi", 0, 1);
    wchar_t path[16];
    DWORD first, count;
    ASSERT_TRUE(list.GetHead(path, 16, &first, &count));
    EXPECT_STREQ(L"a.avi", path);
    ASSERT_TRUE(list.GetTail(path, 16, &first, &count));
    EXPECT_STREQ(L"b.avi", path);
    EXPECT_EQ(L"b.avi", Current(list).path);  // the first entry added became the cursor
}

// Past the longest path the platform can open, the path is cut (the engine refuses such paths).
TEST(ClipList, LongPathIsStoredUpToTheLongestPath) {
    ClipList list;
    std::wstring longPath(ClipEntry::kLongestPath + 100, L'x');
    list.AddTail(longPath.c_str(), 0, 1);
    EXPECT_EQ(std::wstring(ClipEntry::kLongestPath, L'x'), Current(list).path);
}

TEST(ClipList, BoundedCopyFillsCapacityWithoutTerminator) {
    ClipList list;
    std::wstring path300(300, 'p');
    list.AddTail(path300.c_str(), 0, 1);
    wchar_t buffer[261];
    buffer[260] = L'#';
    DWORD first, count;
    ASSERT_TRUE(list.GetCurrent(buffer, 260, &first, &count));
    EXPECT_EQ(std::wstring(260, 'p'), std::wstring(buffer, 260));
    EXPECT_EQ(L'#', buffer[260]);
}

TEST(ClipList, ShortPathIsPaddedWithNuls) {
    ClipList list;
    list.AddTail(L"ab", 0, 1);
    wchar_t buffer[6];
    std::fill(buffer, buffer + 6, L'#');
    DWORD first, count;
    ASSERT_TRUE(list.GetCurrent(buffer, 6, &first, &count));
    EXPECT_EQ(std::wstring(L"ab\0\0\0\0", 6), std::wstring(buffer, 6));
}

TEST(ClipList, RemovingTheCursorEntryClearsTheCursor) {
    ClipList list;
    list.AddTail(L"a.avi", 0, 1);
    list.AddTail(L"b.avi", 0, 1);
    list.RemoveHead();
    EXPECT_EQ(1, list.GetCount());
    EXPECT_FALSE(Current(list).found);
    list.ResetCursor();
    EXPECT_EQ(L"b.avi", Current(list).path);
    list.RemoveTail();
    EXPECT_EQ(0, list.GetCount());
    EXPECT_FALSE(Current(list).found);
    list.RemoveTail();  // nothing to remove
    EXPECT_EQ(0, list.GetCount());
}

TEST(ClipList, RemoveAllEmptiesAndAllowsReuse) {
    ClipList list;
    for (int i = 0; i < 5; ++i) list.AddTail(L"x.avi", 0, 1);
    list.RemoveAll();
    EXPECT_EQ(0, list.GetCount());
    EXPECT_FALSE(Current(list).found);
    list.AddTail(L"y.avi", 0, 1);
    EXPECT_EQ(L"y.avi", Current(list).path);
}

}  // namespace
