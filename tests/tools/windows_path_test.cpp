/*
 * Checks that ResolvePath turns a path as typed, with either kind of slash, into an absolute
 * Windows path, taking relative ones from a given folder or, without one, from the current
 * directory.
 */
#include "dvseq/windows_path.h"

#include <windows.h>

#include <gtest/gtest.h>

using namespace dvclip;

namespace {

// Under Wine the root of the Unix file system is drive Z:, as the test bench sets it up.
TEST(ResolvePath, MakesWhatAUserWritesAbsolute) {
    // An absolute path ignores baseDir, and a leading slash means the root of Z:. A base that ends
    // in a backslash gets no second one. Dot segments are folded: /tmp/./dv/../x.avi loses "." and
    // then "dv/..", leaving Z:\tmp\x.avi.
    const struct {
        const char* written;
        const char* baseDir;
        const char* expected;
    } cases[] = {
        {"C:\\clips\\a.avi", "", "C:\\clips\\a.avi"},
        {"C:/clips/b.avi", "Z:\\lists", "C:\\clips\\b.avi"},
        {"clips\\a.avi", "Z:\\lists", "Z:\\lists\\clips\\a.avi"},
        {"clips/a.avi", "Z:\\lists\\", "Z:\\lists\\clips\\a.avi"},
        {"..\\a.avi", "Z:\\lists\\sub", "Z:\\lists\\a.avi"},
        {"a.avi", "C:\\", "C:\\a.avi"},
        {"/tmp/dv/take 1.avi", "Z:\\lists", "Z:\\tmp\\dv\\take 1.avi"},
        {"/tmp/./dv/../x.avi", "", "Z:\\tmp\\x.avi"},
    };
    for (const auto& c : cases) {
        std::string resolved, error;
        ASSERT_TRUE(ResolvePath(c.written, c.baseDir, &resolved, &error)) << c.written << ": " << error;
        EXPECT_EQ(c.expected, resolved) << c.written;
    }
}

TEST(ResolvePath, TakesARelativePathWithoutBaseFromTheCurrentDirectory) {
    char current[MAX_PATH];
    ASSERT_NE(0u, GetCurrentDirectoryA(MAX_PATH, current));
    std::string resolved, error;
    ASSERT_TRUE(ResolvePath("x.avi", "", &resolved, &error)) << error;
    std::string expected = current;
    // Windows gives the current directory a trailing backslash only at the root of a drive, so one
    // is added elsewhere.
    if (expected.back() != '\\') expected += '\\';
    EXPECT_EQ(expected + "x.avi", resolved);
}

TEST(ResolvePath, RefusesAnEmptyPath) {
    std::string resolved = "untouched", error;
    EXPECT_FALSE(ResolvePath("", "C:\\", &resolved, &error));
    // On refusal the result keeps its old value and only the error text is filled.
    EXPECT_EQ("untouched", resolved);
    EXPECT_FALSE(error.empty());
}

}  // namespace
