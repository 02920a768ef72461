#include "engine/clip_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace dvclip;

namespace {

struct Fetched {
    BOOL found;
    std::string path;
    DWORD first = 0xFFFFFFFF;
    DWORD count = 0xFFFFFFFF;
};

Fetched Current(const ClipList& list) {
    char buffer[ClipEntry::kPathCapacity] = {};
    Fetched f;
    f.found = list.GetCurrent(buffer, sizeof buffer, &f.first, &f.count);
    f.path = buffer;
    return f;
}

TEST(ClipList, EmptyListHasNoCurrentAndWritesNothing) {
    ClipList list;
    char buffer[8] = "intact";
    DWORD first = 7, count = 9;
    EXPECT_FALSE(list.GetCurrent(buffer, sizeof buffer, &first, &count));
    EXPECT_STREQ("intact", buffer);
    EXPECT_EQ(7u, first);
    EXPECT_EQ(9u, count);
    EXPECT_EQ(0, list.GetCount());
}

TEST(ClipList, FirstAddTailSetsCursorLaterOnesLeaveIt) {
    ClipList list;
    list.AddTail("a.avi", 1, 10);
    list.AddTail("b.avi", 2, 20);
    list.AddTail("c.avi", 3, 30);
    EXPECT_EQ(3, list.GetCount());
    Fetched f = Current(list);
    EXPECT_TRUE(f.found);
    EXPECT_EQ("a.avi", f.path);
    EXPECT_EQ(1u, f.first);
    EXPECT_EQ(10u, f.count);
}

TEST(ClipList, CursorWalksInOrderAndFallsOffTheTail) {
    ClipList list;
    list.AddTail("a.avi", 0, 1);
    list.AddTail("b.avi", 0, 2);
    list.MoveNext();
    EXPECT_EQ("b.avi", Current(list).path);
    list.MoveNext();
    EXPECT_FALSE(Current(list).found);
    list.MoveNext();  // stays off the list
    EXPECT_FALSE(Current(list).found);
    list.ResetCursor();
    EXPECT_EQ("a.avi", Current(list).path);
    list.CursorToTail();
    EXPECT_EQ("b.avi", Current(list).path);
    list.MovePrev();
    EXPECT_EQ("a.avi", Current(list).path);
}

TEST(ClipList, AddHeadLinksBeforeHead) {
    ClipList list;
    list.AddHead("b.avi", 0, 2);
    list.AddHead("a.avi", 0, 1);
    char path[16];
    DWORD first, count;
    ASSERT_TRUE(list.GetHead(path, sizeof path, &first, &count));
    EXPECT_STREQ("a.avi", path);
    ASSERT_TRUE(list.GetTail(path, sizeof path, &first, &count));
    EXPECT_STREQ("b.avi", path);
    EXPECT_EQ("b.avi", Current(list).path);  // the first entry added became the cursor
}

TEST(ClipList, LongPathIsStoredAsItsFirst1023Characters) {
    ClipList list;
    std::string longPath(1500, 'x');
    list.AddTail(longPath.c_str(), 0, 1);
    EXPECT_EQ(std::string(1023, 'x'), Current(list).path);
}

TEST(ClipList, BoundedCopyFillsCapacityWithoutTerminator) {
    ClipList list;
    std::string path300(300, 'p');
    list.AddTail(path300.c_str(), 0, 1);
    char buffer[261];
    buffer[260] = '#';
    DWORD first, count;
    ASSERT_TRUE(list.GetCurrent(buffer, 260, &first, &count));
    EXPECT_EQ(std::string(260, 'p'), std::string(buffer, 260));
    EXPECT_EQ('#', buffer[260]);
}

TEST(ClipList, ShortPathIsPaddedWithNuls) {
    ClipList list;
    list.AddTail("ab", 0, 1);
    char buffer[6];
    std::memset(buffer, '#', sizeof buffer);
    DWORD first, count;
    ASSERT_TRUE(list.GetCurrent(buffer, sizeof buffer, &first, &count));
    EXPECT_EQ(std::string("ab\0\0\0\0", 6), std::string(buffer, 6));
}

TEST(ClipList, RemovingTheCursorEntryClearsTheCursor) {
    ClipList list;
    list.AddTail("a.avi", 0, 1);
    list.AddTail("b.avi", 0, 1);
    list.RemoveHead();
    EXPECT_EQ(1, list.GetCount());
    EXPECT_FALSE(Current(list).found);
    list.ResetCursor();
    EXPECT_EQ("b.avi", Current(list).path);
    list.RemoveTail();
    EXPECT_EQ(0, list.GetCount());
    EXPECT_FALSE(Current(list).found);
    list.RemoveTail();  // nothing to remove
    EXPECT_EQ(0, list.GetCount());
}

TEST(ClipList, RemoveAllEmptiesAndAllowsReuse) {
    ClipList list;
    for (int i = 0; i < 5; ++i) list.AddTail("x.avi", 0, 1);
    list.RemoveAll();
    EXPECT_EQ(0, list.GetCount());
    EXPECT_FALSE(Current(list).found);
    list.AddTail("y.avi", 0, 1);
    EXPECT_EQ("y.avi", Current(list).path);
}

}  // namespace
