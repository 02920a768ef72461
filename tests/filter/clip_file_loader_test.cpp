// IFileSourceFilter of the filter: a cut list or a single DV file opened by name, admitted as
// AddClip admits clips, all or none; and IAMFilterMiscFlags.
#include "base/text_encoding.h"
#include "engine/cut_list.h"
#include "tests/filter/clip_filter_harness.h"
#include "tests/support/step_watchdog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace dvclip;

using Microsoft::WRL::ComPtr;

namespace {

constexpr DWORD kWaitMs = 15000;

class ClipFileLoaderTest : public dvtest::ClipFilterTest {
protected:
    void SetUp() override {
        ClipFilterTest::SetUp();
        ASSERT_EQ(clip.filter.As(&file), S_OK);
        for (DWORD fileId : {1u, 2u}) {
            dvtest::FixtureRecipe recipe;
            recipe.frameCount = 5;
            recipe.fileId = fileId;
            ASSERT_EQ(dvtest::WriteDvAvi(dir.File("clip" + std::to_string(fileId) + ".avi"), recipe), S_OK);
        }
        dvtest::FixtureRecipe ntsc;
        ntsc.system = DvSystem::Ntsc525;
        ntsc.fileId = 3;
        ASSERT_EQ(dvtest::WriteDvAvi(dir.File("ntsc.avi"), ntsc), S_OK);
    }
    void TearDown() override {
        file.Reset();
        graph.reset();
        ClipFilterTest::TearDown();
    }

    std::wstring WriteList(const std::string& name, const std::string& text) {
        std::ofstream(dir.File(name), std::ios::binary) << text;
        return dvtest::Wide(dir.File(name));
    }
    DWORD TotalFrames() {
        DWORD opened = 0, clipDelivered = 0, clipCount = 0, position = 0, total = 0;
        clip.control->GetStatus(&opened, &clipDelivered, &clipCount, &position, &total);
        return total;
    }
    // Plays what was loaded; the (file id, frame) stamps that arrived.
    std::vector<std::pair<DWORD, DWORD>> Play() {
        graph = std::make_unique<dvtest::GrabberGraph>();
        EXPECT_EQ(graph->Build(clip.filter.Get()), S_OK);
        EXPECT_TRUE(graph->RunToCompletion(kWaitMs));
        graph->Control()->Stop();
        std::vector<std::pair<DWORD, DWORD>> stamps;
        for (const dvtest::GrabbedSample& sample : graph->Recorder().Samples()) {
            DWORD fileId = 0, frameIndex = 0;
            dvtest::ReadStamp(sample.data.data(), sample.data.size(), &fileId, &frameIndex);
            stamps.emplace_back(fileId, frameIndex);
        }
        return stamps;
    }

    ComPtr<IFileSourceFilter> file;
    std::unique_ptr<dvtest::GrabberGraph> graph;
};

using Stamps = std::vector<std::pair<DWORD, DWORD>>;

TEST_F(ClipFileLoaderTest, LoadsACutListAndPlaysItsRanges) {
    // UTF-8 with its mark, a comment, a quoted path, paths relative to the list's folder.
    CreateDirectoryA(dir.File("lists").c_str(), nullptr);
    const std::wstring list = WriteList("lists\\holiday.dvcut",
                                        "\xEF\xBB\xBF# holiday\r\n"
                                        "..\\clip2.avi 3\r\n"
                                        "\"..\\clip1.avi\" 1 2   # two frames\r\n");
    ASSERT_EQ(file->Load(list.c_str(), nullptr), S_OK);
    EXPECT_EQ(TotalFrames(), 4u);

    LPOLESTR name = nullptr;
    MediaTypeValue type;
    ASSERT_EQ(file->GetCurFile(&name, &type), S_OK);
    EXPECT_EQ(std::wstring(name), list);
    CoTaskMemFree(name);
    EXPECT_EQ(type.majortype, MEDIATYPE_Interleaved);
    EXPECT_EQ(type.subtype, MEDIASUBTYPE_dvsd);
    ASSERT_EQ(type.cbFormat, sizeof(DVINFO));

    EXPECT_EQ(Play(), (Stamps{{2, 3}, {2, 4}, {1, 1}, {1, 2}}));
}

TEST_F(ClipFileLoaderTest, LoadsASingleDvFileOfAnyKindAsAWholeClip) {
    const struct {
        const char* name;
        dvtest::FileKind kind;
    } cases[] = {{"a type-1 DV AVI", dvtest::FileKind::Type1Avi},
                 {"a type-2 DV AVI", dvtest::FileKind::Type2Avi},
                 {"raw DV", dvtest::FileKind::RawDv}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dvtest::ClipFilter filter;
        ASSERT_EQ(dvtest::CreateClipFilter(&filter), S_OK);
        dvtest::FixtureRecipe recipe;
        recipe.frameCount = 3;
        recipe.fileId = 7;
        recipe.kind = c.kind;
        const std::string path = dir.File("whole-" + std::to_string(static_cast<int>(c.kind)) + ".dv");
        ASSERT_EQ(dvtest::WriteDvAvi(path, recipe), S_OK);
        ComPtr<IFileSourceFilter> loader;
        ASSERT_EQ(filter.filter.As(&loader), S_OK);
        ASSERT_EQ(loader->Load(dvtest::Wide(path).c_str(), nullptr), S_OK);
        DWORD opened = 0, clipDelivered = 0, clipCount = 0, position = 0, total = 0;
        ASSERT_EQ(filter.control->GetStatus(&opened, &clipDelivered, &clipCount, &position, &total), S_OK);
        EXPECT_EQ(total, 3u);
    }
    ASSERT_EQ(file->Load(dvtest::Wide(dir.File("clip1.avi")).c_str(), nullptr), S_OK);
    EXPECT_EQ(Play(), (Stamps{{1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}}));
}

// A list in UTF-8 names a clip whose path the ANSI code page cannot spell; the list itself
// lies in such a folder too.
TEST_F(ClipFileLoaderTest, LoadsAListWithPathsOutsideTheAnsiCodePage) {
    const std::wstring folder = dvtest::Wide(dir.Path()) + L"\\\u0416\u4e2d";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(CopyFileW(dvtest::Wide(dir.File("clip2.avi")).c_str(), (folder + L"\\\u0416.avi").c_str(), TRUE));
    const std::wstring list = folder + L"\\list.dvcut";
    {
        UniqueFile out(CreateFileW(list.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        ASSERT_TRUE(out.valid());
        const char text[] = "\xD0\x96.avi 1 2\n";  // U+0416 in UTF-8
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(out.get(), text, sizeof text - 1, &written, nullptr));
    }
    ASSERT_EQ(file->Load(list.c_str(), nullptr), S_OK);
    EXPECT_EQ(Play(), (Stamps{{2, 1}, {2, 2}}));
    graph.reset();
    DeleteFileW(list.c_str());
    DeleteFileW((folder + L"\\\u0416.avi").c_str());
    RemoveDirectoryW(folder.c_str());
}

// A list that cannot be taken whole is refused with the first failure, and leaves the list
// empty: a later Load of a good list still goes in.
TEST_F(ClipFileLoaderTest, RefusesAListThatCannotBeTakenWhole) {
    const struct {
        const char* name;
        std::string text;
        HRESULT expected;
    } cases[] = {
        {"a missing clip after a good one", "clip1.avi\nmissing.avi\n", E_FAIL},
        {"a range outside the clip", "clip1.avi\nclip2.avi 3 9\n", E_FAIL},
        {"another DV system", "clip1.avi\nntsc.avi\n", E_FAIL},
        {"a malformed line", "clip1.avi\nclip2.avi x\n", VFW_E_INVALID_FILE_FORMAT},
        {"no clip at all", "# nothing here\n\n", VFW_E_INVALID_FILE_FORMAT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(file->Load(WriteList("bad.dvcut", c.text).c_str(), nullptr), c.expected);
        EXPECT_EQ(TotalFrames(), 0u);
        LPOLESTR name = reinterpret_cast<LPOLESTR>(1);
        EXPECT_EQ(file->GetCurFile(&name, nullptr), E_FAIL);
        EXPECT_EQ(name, nullptr);
    }
    EXPECT_EQ(file->Load(dvtest::Wide(dir.File("none.dvcut")).c_str(), nullptr),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(file->Load(nullptr, nullptr), E_POINTER);

    ASSERT_EQ(file->Load(WriteList("good.dvcut", "clip2.avi 0 2\n").c_str(), nullptr), S_OK);
    EXPECT_EQ(Play(), (Stamps{{2, 0}, {2, 1}}));
}

// A DV file is told from a list by its first bytes, so the size limit of a list does not keep
// out a DV file of 16 MiB or more (here 120 PAL frames, 17.3 MB, mostly a file hole).
TEST_F(ClipFileLoaderTest, LoadsADvFileOfAnySize) {
    for (dvtest::FileKind kind : {dvtest::FileKind::Type1Avi, dvtest::FileKind::Type2Avi}) {
        SCOPED_TRACE(static_cast<int>(kind));
        dvtest::ClipFilter filter;
        ASSERT_EQ(dvtest::CreateClipFilter(&filter), S_OK);
        dvtest::FixtureRecipe recipe;
        recipe.kind = kind;
        recipe.frameCount = 120;
        recipe.sparseFrames = true;
        const std::string path = dir.File("long-" + std::to_string(static_cast<int>(kind)) + ".avi");
        ASSERT_EQ(dvtest::WriteDvAvi(path, recipe), S_OK);
        ComPtr<IFileSourceFilter> loader;
        ASSERT_EQ(filter.filter.As(&loader), S_OK);
        ASSERT_EQ(loader->Load(dvtest::Wide(path).c_str(), nullptr), S_OK);
        DWORD opened = 0, clipDelivered = 0, clipCount = 0, position = 0, total = 0;
        ASSERT_EQ(filter.control->GetStatus(&opened, &clipDelivered, &clipCount, &position, &total), S_OK);
        EXPECT_EQ(total, 120u);
    }
    // Text of that size is still no list.
    std::string text(kMaxCutListBytes, '#');
    EXPECT_EQ(file->Load(WriteList("huge.dvcut", text).c_str(), nullptr), HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE));
}

// A list written in UTF-16 (as Windows editors save "Unicode" text) is read as a list, in either
// byte order.
TEST_F(ClipFileLoaderTest, LoadsAUtf16List) {
    const std::wstring lines = L"clip2.avi 3\r\nclip1.avi 1 2\r\n";
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (wchar_t c : lines) {
            const char low = static_cast<char>(c & 0xFF), high = static_cast<char>(c >> 8);
            bytes += bigEndian ? std::string{high, low} : std::string{low, high};
        }
        dvtest::ClipFilter filter;
        ASSERT_EQ(dvtest::CreateClipFilter(&filter), S_OK);
        ComPtr<IFileSourceFilter> loader;
        ASSERT_EQ(filter.filter.As(&loader), S_OK);
        ASSERT_EQ(loader->Load(WriteList(bigEndian ? "be.dvcut" : "le.dvcut", bytes).c_str(), nullptr), S_OK);
        DWORD opened = 0, clipDelivered = 0, clipCount = 0, position = 0, total = 0;
        ASSERT_EQ(filter.control->GetStatus(&opened, &clipDelivered, &clipCount, &position, &total), S_OK);
        EXPECT_EQ(total, 4u);
    }
}

// A list named by its Unix path is read from the file Wine maps that path to, and its relative
// entries from that file's folder, whatever the current drive.
TEST_F(ClipFileLoaderTest, LoadsAListByItsUnixPathFromAnyCurrentDrive) {
    using UnixName = char*(CDECL*)(LPCWSTR);
    const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unixName == nullptr) GTEST_SKIP() << "not under Wine";
    const std::wstring list = WriteList("unix.dvcut", "clip2.avi 1 2\n");
    char* converted = unixName(list.c_str());
    ASSERT_NE(converted, nullptr);
    const std::wstring unixList = dvtest::Wide(converted);
    HeapFree(GetProcessHeap(), 0, converted);
    ASSERT_EQ(unixList[0], L'/');

    wchar_t before[MAX_PATH];
    ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, before), 0u);
    ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\"));
    const HRESULT loaded = file->Load(unixList.c_str(), nullptr);
    SetCurrentDirectoryW(before);
    ASSERT_EQ(loaded, S_OK);
    EXPECT_EQ(Play(), (Stamps{{2, 1}, {2, 2}}));
}

// A name that opens a device is refused at once, as a list and as a clip: a serial port (which
// Wine maps to a tty, whose read waits for what the line sends) and the null device.
TEST_F(ClipFileLoaderTest, RefusesADeviceAtOnce) {
    for (const wchar_t* device : {L"COM1", L"NUL"}) {
        const std::string name = Utf8FromWide(device);
        SCOPED_TRACE(name);
        EXPECT_EQ(dvtest::Bounded("Load " + name, [&] { return file->Load(device, nullptr); }),
                  HRESULT_FROM_WIN32(ERROR_BAD_FILE_TYPE));
        EXPECT_EQ(dvtest::Bounded("AddClip " + name, [&] { return clip.control->AddClip(name.c_str(), 0, 0); }),
                  E_FAIL);
        EXPECT_EQ(TotalFrames(), 0u);
    }
}

TEST_F(ClipFileLoaderTest, LoadsOnlyIntoAnEmptyListOfAStoppedFilter) {
    const std::wstring list = WriteList("list.dvcut", "clip1.avi 0 1\n");
    graph = std::make_unique<dvtest::GrabberGraph>();
    ASSERT_EQ(graph->Build(clip.filter.Get()), S_OK);
    ASSERT_TRUE(SUCCEEDED(graph->Control()->Pause()));
    EXPECT_EQ(file->Load(list.c_str(), nullptr), VFW_E_NOT_STOPPED);
    ASSERT_EQ(graph->Control()->Stop(), S_OK);

    ASSERT_EQ(file->Load(list.c_str(), nullptr), S_OK);
    EXPECT_EQ(file->Load(list.c_str(), nullptr), E_UNEXPECTED) << "a second Load";
    EXPECT_EQ(TotalFrames(), 1u);
}

TEST_F(ClipFileLoaderTest, AClipAddedBeforeKeepsLoadOut) {
    ASSERT_EQ(clip.control->AddClip(dir.File("clip1.avi").c_str(), 0, 0), S_OK);
    EXPECT_EQ(file->Load(WriteList("list.dvcut", "clip2.avi\n").c_str(), nullptr), E_UNEXPECTED);
    EXPECT_EQ(TotalFrames(), 5u);
}

TEST_F(ClipFileLoaderTest, TheFilterSaysItIsASource) {
    ComPtr<IAMFilterMiscFlags> flags;
    ASSERT_EQ(clip.filter.As(&flags), S_OK);
    EXPECT_EQ(flags->GetMiscFlags(), static_cast<ULONG>(AM_FILTER_MISC_FLAGS_IS_SOURCE));
}

}  // namespace
