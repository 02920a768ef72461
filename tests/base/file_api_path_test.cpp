#include "base/file_api_path.h"

#include "base/platform.h"
#include "base/unique_resource.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

using namespace dvclip;

namespace {

// The current directory, ending in a backslash.
std::wstring CurrentFolder() {
    std::wstring current(GetCurrentDirectoryW(0, nullptr), L'\0');
    current.resize(GetCurrentDirectoryW(static_cast<DWORD>(current.size()), &current[0]));
    if (current.back() != L'\\') current += L'\\';
    return current;
}

TEST(FileApiPath, GivesLongPathsTheExtendedFormOfTheirWholePath) {
    const std::wstring name(MAX_PATH, L'd');  // one name past the limit on its own
    const std::wstring current = CurrentFolder();
    const std::wstring atLimit = L"C:\\" + std::wstring(MAX_PATH - 3, L'n');
    const std::wstring belowLimit = L"C:\\" + std::wstring(MAX_PATH - 4, L'n');
    const struct {
        std::wstring path;
        std::wstring expected;
    } cases[] = {
        // Below the limit the functions read the path themselves, a device name included.
        {L"C:\\short.avi", L"C:\\short.avi"},
        {L"clips/../short.avi", L"clips/../short.avi"},
        {L"COM1", L"COM1"},
        {belowLimit, belowLimit},
        {atLimit, L"\\\\?\\" + atLimit},
        {L"C:\\" + name + L"\\a.avi", L"\\\\?\\C:\\" + name + L"\\a.avi"},
        {L"Z:/" + name + L"/a.avi", L"\\\\?\\Z:\\" + name + L"\\a.avi"},
        {L"C:\\" + name + L"\\.\\x\\..\\a.avi", L"\\\\?\\C:\\" + name + L"\\a.avi"},
        {L"\\\\server\\share\\" + name, L"\\\\?\\UNC\\server\\share\\" + name},
        {L"//server/share/" + name + L"/a.avi", L"\\\\?\\UNC\\server\\share\\" + name + L"\\a.avi"},
        {name + L"\\relative.avi", L"\\\\?\\" + current + name + L"\\relative.avi"},
        {L"\\" + name, L"\\\\?\\" + current.substr(0, 2) + L"\\" + name},
        // Already in a form the functions take as it is.
        {L"\\\\?\\C:\\" + name, L"\\\\?\\C:\\" + name},
        {L"\\\\?\\UNC\\server\\share\\" + name, L"\\\\?\\UNC\\server\\share\\" + name},
        {L"\\\\.\\" + name, L"\\\\.\\" + name},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, FileApiPath(c.path)) << c.path.substr(0, 40);
}

// The forms are ones the platform takes: a file in a folder chain past the limit, named by a
// relative path with forward slashes and a "..", is made, found and removed through them.
TEST(FileApiPath, ReachesAFileAcrossAFolderChainPastTheLimit) {
    dvtest::ScopedTempDir temp;
    ASSERT_TRUE(temp.Valid());
    const std::wstring before = CurrentFolder();
    ASSERT_TRUE(SetCurrentDirectoryW(temp.WidePath().c_str()));
    const std::wstring folder = std::wstring(120, L'f') + L"\u00e9";
    const std::wstring chain = folder + L"/" + folder + L"/" + folder;
    ASSERT_GE(chain.size(), static_cast<size_t>(MAX_PATH));
    ASSERT_TRUE(CreateDirectoryW(FileApiPath(folder).c_str(), nullptr)) << GetLastError();
    ASSERT_TRUE(CreateDirectoryW(FileApiPath(folder + L"/" + folder).c_str(), nullptr)) << GetLastError();
    ASSERT_TRUE(CreateDirectoryW(FileApiPath(chain).c_str(), nullptr)) << GetLastError();
    const std::wstring file = chain + L"/x/../clip.dv";
    UniqueFile made(CreateFileW(FileApiPath(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    ASSERT_TRUE(made) << GetLastError();
    made.reset();
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(FileApiPath(chain + L"\\clip.dv").c_str()));
    EXPECT_TRUE(DeleteFileW(FileApiPath(file).c_str()));
    EXPECT_TRUE(RemoveDirectoryW(FileApiPath(chain).c_str()));
    EXPECT_TRUE(RemoveDirectoryW(FileApiPath(folder + L"/" + folder).c_str()));
    EXPECT_TRUE(RemoveDirectoryW(FileApiPath(folder).c_str()));
    EXPECT_TRUE(SetCurrentDirectoryW(before.c_str()));
}

TEST(FullPathOf, RefusesAnEmptyPathAndLeavesTheResultAlone) {
    std::wstring full = L"untouched";
    EXPECT_FALSE(FullPathOf(L"", &full));
    EXPECT_EQ(L"untouched", full);
}

}  // namespace
