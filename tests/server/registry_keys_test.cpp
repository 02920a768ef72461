// The class keys under HKEY_CLASSES_ROOT, against the real registry of the test prefix. Every
// test works below the key of a class identifier of its own, never the filter's, and removes it
// with the platform's own tree deletion, so that cleaning up does not depend on the code under
// test.
#include "server/registry_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "base/unique_resource.h"
#include "tests/server/class_key_reader.h"

using namespace dvclip;

namespace {

using servertest::KeyExists;
using servertest::ReadString;

// {5A0E6C12-9F3B-4D27-8B41-0C7E2D93A6F5}
const CLSID kTestClass = {0x5a0e6c12, 0x9f3b, 0x4d27, {0x8b, 0x41, 0x0c, 0x7e, 0x2d, 0x93, 0xa6, 0xf5}};
const wchar_t kTestClassKey[] = L"CLSID\\{5A0E6C12-9F3B-4D27-8B41-0C7E2D93A6F5}";
const char kTestClassKeyAnsi[] = "CLSID\\{5A0E6C12-9F3B-4D27-8B41-0C7E2D93A6F5}";

std::wstring Below(const std::wstring& subKey) { return std::wstring(kTestClassKey) + L"\\" + subKey; }

void CreateKey(const std::wstring& path) { ASSERT_TRUE(servertest::CreateKey(path)) << "cannot create the test's key"; }

void SetString(const std::wstring& path, const wchar_t* valueName, const std::wstring& data) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CLASSES_ROOT, path.c_str(), valueName, REG_SZ, data.c_str(),
                              static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

class ClassKeyTest : public ::testing::Test {
protected:
    void SetUp() override { RegDeleteTreeW(HKEY_CLASSES_ROOT, kTestClassKey); }
    void TearDown() override {
        RegDeleteTreeW(HKEY_CLASSES_ROOT, kTestClassKey);
        EXPECT_FALSE(KeyExists(kTestClassKey)) << "test key left behind";
    }
};

TEST_F(ClassKeyTest, WriteClassKeyWritesTheThreeValues) {
    ASSERT_EQ(WriteClassKey(kTestClass, L"Test Filter", L"C:\\dir\\module.ax", L"Both", L"InprocServer32"), S_OK);

    EXPECT_EQ(ReadString(kTestClassKey, nullptr), "Test Filter");
    EXPECT_EQ(ReadString(Below(L"InprocServer32"), nullptr), "C:\\dir\\module.ax");
    EXPECT_EQ(ReadString(Below(L"InprocServer32"), "ThreadingModel"), "Both");
}

TEST_F(ClassKeyTest, WriteClassKeyOverwritesItsValuesAndKeepsOthers) {
    ASSERT_EQ(WriteClassKey(kTestClass, L"Old Name", L"C:\\old\\module.ax", L"Apartment", L"InprocServer32"), S_OK);
    SetString(kTestClassKey, L"Foreign", L"kept");
    SetString(Below(L"InprocServer32"), L"Foreign", L"kept too");
    CreateKey(Below(L"ForeignChild"));

    ASSERT_EQ(WriteClassKey(kTestClass, L"New Name", L"C:\\new\\module.ax", L"Both", L"InprocServer32"), S_OK);

    EXPECT_EQ(ReadString(kTestClassKey, nullptr), "New Name");
    EXPECT_EQ(ReadString(Below(L"InprocServer32"), nullptr), "C:\\new\\module.ax");
    EXPECT_EQ(ReadString(Below(L"InprocServer32"), "ThreadingModel"), "Both");
    EXPECT_EQ(ReadString(kTestClassKey, "Foreign"), "kept");
    EXPECT_EQ(ReadString(Below(L"InprocServer32"), "Foreign"), "kept too");
    EXPECT_TRUE(KeyExists(Below(L"ForeignChild")));
}

TEST_F(ClassKeyTest, WriteClassKeyWritesAnsiTextOfWideNames) {
    // What COM reads back must be the same characters in the ANSI code page, not UTF-16 bytes.
    if (GetACP() != 1252) GTEST_SKIP() << "needs the Western ANSI code page";
    ASSERT_EQ(WriteClassKey(kTestClass, L"Caf\u00e9", L"C:\\M\u00fcller\\module.ax", L"Both", L"InprocServer32"), S_OK);

    EXPECT_EQ(ReadString(kTestClassKey, nullptr), "Caf\xe9");
    EXPECT_EQ(ReadString(Below(L"InprocServer32"), nullptr), "C:\\M\xfcller\\module.ax");
}

TEST_F(ClassKeyTest, WriteClassKeyReportsTheFailureAndKeepsWhatCameBefore) {
    // A volatile class key takes no lasting subkey: the server key cannot be created, after
    // the class key's name has been written.
    UniqueRegKey volatileKey;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, kTestClassKey, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, volatileKey.put(), nullptr),
              ERROR_SUCCESS);

    EXPECT_EQ(WriteClassKey(kTestClass, L"Test Filter", L"C:\\module.ax", L"Both", L"InprocServer32"),
              static_cast<HRESULT>(0x80070000 | ERROR_CHILD_MUST_BE_VOLATILE));
    EXPECT_EQ(ReadString(kTestClassKey, nullptr), "Test Filter");
    EXPECT_FALSE(KeyExists(Below(L"InprocServer32")));
}

TEST_F(ClassKeyTest, WriteClassKeyRefusesTextBeyondItsBuffersWritingNothing) {
    const std::wstring overlongPath = L"C:\\" + std::wstring(300, L'p') + L"\\module.ax";
    EXPECT_EQ(WriteClassKey(kTestClass, L"Test Filter", overlongPath.c_str(), L"Both", L"InprocServer32"),
              HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_FALSE(KeyExists(kTestClassKey));
}

TEST_F(ClassKeyTest, RemoveClassKeyRemovesEverySubkey) {
    ASSERT_EQ(WriteClassKey(kTestClass, L"Test Filter", L"C:\\module.ax", L"Both", L"InprocServer32"), S_OK);
    CreateKey(Below(L"InprocServer32\\Foreign\\Deeper"));
    CreateKey(Below(L"Other"));
    SetString(Below(L"Other"), L"Value", L"x");

    EXPECT_EQ(RemoveClassKey(kTestClass), S_OK);
    EXPECT_FALSE(KeyExists(kTestClassKey));
}

TEST_F(ClassKeyTest, RemoveClassKeyOfAMissingClassSucceeds) { EXPECT_EQ(RemoveClassKey(kTestClass), S_OK); }

TEST_F(ClassKeyTest, DeleteKeyTreeRefusesAnEmptyOrNullName) {
    CreateKey(Below(L"Child"));
    UniqueRegKey parent;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, kTestClassKey, 0, KEY_ALL_ACCESS, parent.put()), ERROR_SUCCESS);

    // Either would name the parent itself, which must not be emptied.
    for (const char* name : {"", static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(DeleteKeyTree(parent.get(), name), E_FAIL);
        EXPECT_TRUE(KeyExists(Below(L"Child")));
    }
}

TEST_F(ClassKeyTest, DeleteKeyTreeOfAMissingKeySucceeds) {
    CreateKey(kTestClassKey);
    EXPECT_EQ(DeleteKeyTree(HKEY_CLASSES_ROOT, "CLSID\\{5A0E6C12-9F3B-4D27-8B41-0C7E2D93A6F5}\\Missing"), S_OK);
    EXPECT_TRUE(KeyExists(kTestClassKey));
}

TEST_F(ClassKeyTest, DeleteKeyTreeDeletesEveryLevel) {
    for (const wchar_t* path : {L"A\\A1\\A11", L"A\\A2", L"B", L"C\\C1\\C11\\C111"}) {
        CreateKey(Below(path));
    }
    SetString(Below(L"A\\A1"), L"Value", L"x");
    SetString(Below(L"C\\C1\\C11\\C111"), nullptr, L"y");
    const std::wstring sibling = std::wstring(kTestClassKey) + L"Sibling";
    CreateKey(sibling);

    EXPECT_EQ(DeleteKeyTree(HKEY_CLASSES_ROOT, kTestClassKeyAnsi), S_OK);

    EXPECT_FALSE(KeyExists(kTestClassKey));
    // A key whose name merely starts with the same text is another key.
    EXPECT_TRUE(KeyExists(sibling));
    RegDeleteTreeW(HKEY_CLASSES_ROOT, sibling.c_str());
}

DWORD WINAPI DeleteTestClassKeyTree(void* result) {
    *static_cast<HRESULT*>(result) = DeleteKeyTree(HKEY_CLASSES_ROOT, kTestClassKeyAnsi);
    return 0;
}

TEST_F(ClassKeyTest, DeleteKeyTreeEndsWhenAChildCannotBeDeleted) {
    // The ANSI walk cannot reach a child whose name the ANSI code page cannot spell: the name it
    // reads back ("?") opens nothing, so that child stays where it is, however often it is tried.
    const std::wstring stuckName = L"\u0416";
    BOOL spelledWithDefault = FALSE;
    char spelled[8];
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, stuckName.c_str(), -1, spelled, sizeof(spelled), nullptr,
                        &spelledWithDefault);
    if (!spelledWithDefault) GTEST_SKIP() << "the ANSI code page spells U+0416";

    // Deletable children on both sides of the stuck one in the registry's order.
    CreateKey(Below(L"A\\Below"));
    CreateKey(Below(stuckName + L"\\Inner"));
    CreateKey(Below(L"\u20ac\\Below"));

    HRESULT result = E_UNEXPECTED;
    UniqueHandle thread(CreateThread(nullptr, 0, DeleteTestClassKeyTree, &result, 0, nullptr));
    ASSERT_TRUE(thread);
    ASSERT_EQ(WaitForSingleObject(thread.get(), 20000), WAIT_OBJECT_0) << "DeleteKeyTree does not end";

    EXPECT_EQ(result, S_OK);
    EXPECT_FALSE(KeyExists(Below(L"A")));
    EXPECT_FALSE(KeyExists(Below(L"\u20ac")));
    EXPECT_TRUE(KeyExists(Below(stuckName + L"\\Inner")));
    // A key with a child left cannot go either.
    EXPECT_TRUE(KeyExists(kTestClassKey));
}

// The source-filter entry of a file extension, under an extension of the tests' own.
const wchar_t kTestExtension[] = L".dvtest-extension";
const wchar_t kTestExtensionKey[] = L"Media Type\\Extensions\\.dvtest-extension";
// {5A0E6C13-9F3B-4D27-8B41-0C7E2D93A6F5}
const CLSID kOtherClass = {0x5a0e6c13, 0x9f3b, 0x4d27, {0x8b, 0x41, 0x0c, 0x7e, 0x2d, 0x93, 0xa6, 0xf5}};

class ExtensionKeyTest : public ::testing::Test {
protected:
    void SetUp() override { RegDeleteTreeW(HKEY_CLASSES_ROOT, kTestExtensionKey); }
    void TearDown() override {
        RegDeleteTreeW(HKEY_CLASSES_ROOT, kTestExtensionKey);
        EXPECT_FALSE(KeyExists(kTestExtensionKey)) << "test key left behind";
    }
};

TEST_F(ExtensionKeyTest, WriteNamesTheClassAsTheExtensionsSource) {
    ASSERT_EQ(WriteExtensionSource(kTestExtension, kOtherClass), S_OK);
    ASSERT_EQ(WriteExtensionSource(kTestExtension, kTestClass), S_OK);
    EXPECT_EQ(ReadString(kTestExtensionKey, "Source Filter"), "{5A0E6C12-9F3B-4D27-8B41-0C7E2D93A6F5}");
}

TEST_F(ExtensionKeyTest, RemoveTakesOnlyAnEntryThatNamesTheClass) {
    const struct {
        const char* name;
        const wchar_t* named;  // the "Source Filter" value written by hand; null: none
        bool removed;
    } cases[] = {
        {"this class", L"{5A0E6C12-9F3B-4D27-8B41-0C7E2D93A6F5}", true},
        {"this class in lower case", L"{5a0e6c12-9f3b-4d27-8b41-0c7e2d93a6f5}", true},
        {"another class", L"{5A0E6C13-9F3B-4D27-8B41-0C7E2D93A6F5}", false},
        {"no source filter", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CreateKey(std::wstring(kTestExtensionKey) + L"\\Below");
        if (c.named) SetString(kTestExtensionKey, L"Source Filter", c.named);
        EXPECT_EQ(RemoveExtensionSource(kTestExtension, kTestClass), S_OK);
        EXPECT_EQ(KeyExists(kTestExtensionKey), !c.removed);
        RegDeleteTreeW(HKEY_CLASSES_ROOT, kTestExtensionKey);
    }
    EXPECT_EQ(RemoveExtensionSource(kTestExtension, kTestClass), S_OK) << "a missing key counts as removed";
}

}  // namespace
