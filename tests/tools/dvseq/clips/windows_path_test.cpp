/*
 * Tests how ResolvePath turns a written path into a full Windows one: against the current
 * directory when the base is empty, from a Unix path under Wine, and not at all for an empty path.
 * It returns a bool and fills either the resolved path or an error text.
 */
#include "dvseq/clips/windows_path.h"

#include "base/unique_resource.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

using namespace dvclip;

namespace {

TEST(ResolvePath, TakesARelativePathWithoutBaseFromTheCurrentDirectory) {
    wchar_t current[MAX_PATH];
    ASSERT_NE(0u, GetCurrentDirectoryW(MAX_PATH, current));
    std::wstring resolved;
    std::string error;
    ASSERT_TRUE(ResolvePath(L"x.avi", L"", &resolved, &error)) << error;
    std::wstring expected = current;
    if (expected.back() != L'\\') expected += L'\\';
    EXPECT_EQ(expected + L"x.avi", resolved);
}

// A Unix path names the file Wine maps it to, whatever its characters: the file made under its
// Unix name is found under the Windows one.
TEST(ResolvePath, FindsAUnixFileOfANameOutsideTheAnsiCodePage) {
    dvtest::ScopedTempDir dir;
    ASSERT_TRUE(dir.Valid());
    const std::wstring name = L"\u65E5\u672C caf\u00E9.avi";
    const std::wstring windowsPath = dir.WideFile(name);
    ASSERT_TRUE(UniqueFile(CreateFileW(windowsPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr)));

    typedef char*(CDECL * DosToUnix)(const WCHAR*);
    // The export exists only in Wine's kernel32, so a null pointer here means real Windows and the
    // test is skipped.
    const DosToUnix toUnix = reinterpret_cast<DosToUnix>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (toUnix == nullptr) GTEST_SKIP() << "not under Wine";
    char* unixBytes = toUnix(windowsPath.c_str());
    ASSERT_NE(nullptr, unixBytes);
    // The wide form of the Unix name, as the command line would give it.
    const int length = MultiByteToWideChar(65010, 0, unixBytes, -1, nullptr, 0);
    // Passing -1 makes the length count the terminating null, which the string must not hold as a
    // character, hence one less.
    std::wstring unixPath(length > 0 ? length - 1 : 0, L'\0');
    MultiByteToWideChar(65010, 0, unixBytes, -1, &unixPath[0], length);
    HeapFree(GetProcessHeap(), 0, unixBytes);
    ASSERT_EQ(L'/', unixPath[0]);

    std::wstring resolved;
    std::string error;
    ASSERT_TRUE(ResolvePath(unixPath, L"", &resolved, &error)) << error;
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(resolved.c_str()));
    // Only the tail is compared, since Wine may reach the same file through another drive than
    // windowsPath names.
    EXPECT_EQ(name, resolved.substr(resolved.size() - name.size()));
    DeleteFileW(windowsPath.c_str());
}

TEST(ResolvePath, RefusesAnEmptyPath) {
    std::wstring resolved = L"untouched";
    std::string error;
    EXPECT_FALSE(ResolvePath(L"", L"C:\\", &resolved, &error));
    // A refusal leaves the caller's string as it was and gives a reason.
    EXPECT_EQ(L"untouched", resolved);
    EXPECT_FALSE(error.empty());
}

}  // namespace
