#include "dvseq/clips/clip_admission.h"

#include "filter/clip_source_filter.h"
#include "tests/support/com_apartment.h"
#include "tests/support/dv_avi_fixture.h"
#include "tests/support/test_paths.h"

#include "base/file_api_path.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <wrl/client.h>

using namespace dvclip;
using Microsoft::WRL::ComPtr;

namespace {

// A new clip source filter of this process, reached through its sequence control, and a scratch
// folder of fixture clips: pal.avi (PAL, 3 frames), ntsc.avi (NTSC, 3 frames), text.avi (no AVI).
class ClipAdmission : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(com_);
        HRESULT hr = E_FAIL;
        InnerUnknown* inner = CreateClipSourceFilter(nullptr, &hr);
        ASSERT_NE(nullptr, inner) << std::hex << hr;
        ComPtr<IUnknown> unknown(reinterpret_cast<IUnknown*>(inner));
        ASSERT_EQ(S_OK, unknown.As(&control_));
        ASSERT_TRUE(dir_.Valid());
        dvtest::FixtureRecipe pal;
        ASSERT_EQ(S_OK, dvtest::WriteDvAvi(dir_.File("pal.avi"), pal));
        dvtest::FixtureRecipe ntsc;
        ntsc.system = DvSystem::Ntsc525;
        ASSERT_EQ(S_OK, dvtest::WriteDvAvi(dir_.File("ntsc.avi"), ntsc));
        std::ofstream(dir_.File("text.avi")) << "not a clip\n";
    }
    ClipRequest Request(const std::wstring& name, DWORD firstFrame = 0, DWORD frameCount = 0) {
        ClipRequest clip;
        clip.path = dir_.WideFile(name);
        clip.firstFrame = firstFrame;
        clip.frameCount = frameCount;
        clip.origin = "argument " + std::to_string(++arguments_);
        return clip;
    }

    // Gone in the opposite order: the filter first, then its clips' folder, COM last.
    dvtest::ComApartment com_{COINIT_APARTMENTTHREADED};
    dvtest::ScopedTempDir dir_;
    ComPtr<IClipSequenceControl> control_;
    int arguments_ = 0;
};

// Every refusal is named with where the clip came from and why, the clips after a refusal are
// still offered, and each admitted clip carries the frames the filter resolved it to.
TEST_F(ClipAdmission, NamesEveryRefusalAndKeepsAdmitting) {
    const std::vector<ClipRequest> requests = {
        Request(L"pal.avi"),       Request(L"missing.avi"), Request(L"pal.avi", 1, 1), Request(L"text.avi"),
        Request(L"pal.avi", 2, 5), Request(L"ntsc.avi"),    Request(L"pal.avi", 2),
    };
    std::vector<ClipRequest> admitted;
    std::vector<std::string> failures;
    EXPECT_FALSE(AdmitClips(control_.Get(), requests, &admitted, &failures));

    ASSERT_EQ(3u, admitted.size());
    const DWORD expectedFrames[] = {3, 1, 1};
    for (size_t i = 0; i < admitted.size(); ++i) {
        EXPECT_EQ(dir_.WideFile(L"pal.avi"), admitted[i].path) << i;
        EXPECT_EQ(expectedFrames[i], admitted[i].frameCount) << i;
    }
    EXPECT_EQ(5u, TotalFrames(control_.Get()));

    const struct {
        const char* origin;
        const char* name;
        const char* reason;
    } refusals[] = {
        {"argument 2", "missing.avi", "not found"},
        {"argument 4", "text.avi", "not a DV file"},
        {"argument 5", "pal.avi", "frames 2 to 6 lie outside the clip"},
        {"argument 6", "ntsc.avi", "another DV system (525/60 NTSC) than the first clip's (625/50 PAL)"},
    };
    ASSERT_EQ(std::size(refusals), failures.size());
    for (size_t i = 0; i < failures.size(); ++i) {
        const std::string prefix = std::string(refusals[i].origin) + ": " + dir_.File(refusals[i].name) + ": ";
        EXPECT_EQ(0u, failures[i].find(prefix)) << failures[i];
        EXPECT_NE(std::string::npos, failures[i].find(refusals[i].reason)) << failures[i];
    }
}

TEST_F(ClipAdmission, AdmitsAllWithoutAFailure) {
    std::vector<ClipRequest> admitted;
    std::vector<std::string> failures;
    EXPECT_TRUE(AdmitClips(control_.Get(), {Request(L"ntsc.avi", 1), Request(L"ntsc.avi")}, &admitted, &failures));
    EXPECT_TRUE(failures.empty());
    ASSERT_EQ(2u, admitted.size());
    EXPECT_EQ(2u, admitted[0].frameCount);
    EXPECT_EQ(3u, admitted[1].frameCount);
}

// The wide path reaches the filter whole: names outside the ANSI code page and paths longer than
// MAX_PATH are admitted, and a missing one is named in UTF-8.
TEST_F(ClipAdmission, AdmitsClipsOfAnyNameAndLength) {
    std::wstring deep = dir_.WidePath();
    for (int level = 0; deep.size() < MAX_PATH + 40; ++level) {
        deep += L"\\\u65E5\u672C-" + std::wstring(40, L'd') + std::to_wstring(level);
        ASSERT_TRUE(CreateDirectoryW(FileApiPath(deep).c_str(), nullptr)) << GetLastError();
    }
    const std::wstring name = L"\u65E5\u672C caf\u00E9.avi";
    ASSERT_TRUE(CopyFileW(dir_.WideFile(L"pal.avi").c_str(), dir_.WideFile(name).c_str(), TRUE));
    ClipRequest deepClip = Request(L"pal.avi", 1);
    deepClip.path = deep + L"\\" + name;
    ASSERT_TRUE(CopyFileW(dir_.WideFile(L"pal.avi").c_str(), FileApiPath(deepClip.path).c_str(), TRUE));

    std::vector<ClipRequest> admitted;
    std::vector<std::string> failures;
    EXPECT_FALSE(AdmitClips(control_.Get(), {Request(name), deepClip, Request(L"\u898B.avi")}, &admitted, &failures));
    ASSERT_EQ(2u, admitted.size());
    EXPECT_EQ(dir_.WideFile(name), admitted[0].path);
    EXPECT_EQ(3u, admitted[0].frameCount);
    EXPECT_EQ(deepClip.path, admitted[1].path);
    EXPECT_EQ(2u, admitted[1].frameCount);
    ASSERT_EQ(1u, failures.size());
    EXPECT_EQ("argument 3: " + dir_.File("\xE8\xA6\x8B.avi") + ": not found", failures[0]);
}

// A filter of an older module, which has the ANSI methods only: it takes every clip and keeps
// the path it was given.
class AnsiOnlyControl : public IClipSequenceControl {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (iid != IID_IUnknown && iid != IID_IClipSequenceControl) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IClipSequenceControl*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE AddClip(const char* path, DWORD, DWORD) override {
        paths.push_back(path);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCurrentClip(char*, DWORD, DWORD*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetNotifyWindow(HWND, UINT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFramesDelivered(LONGLONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetSizeLimitMB(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetClipClosed(DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStatus(DWORD* opened, DWORD* clipDelivered, DWORD* clipCount, DWORD* position,
                                        DWORD* total) override {
        *opened = *clipDelivered = *clipCount = *position = 0;
        *total = static_cast<DWORD>(paths.size());  // one frame a clip
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetProgress(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetSizeLimit(LONGLONG) override { return E_NOTIMPL; }

    std::vector<std::string> paths;
};

TEST(ClipAdmissionToAnOlderFilter, HandsOverAnsiPathsAndRefusesThoseWithout) {
    if (GetACP() != 1252) GTEST_SKIP() << "the ANSI code page here is " << GetACP() << ", not 1252";
    AnsiOnlyControl control;
    ClipRequest ansi, wide;
    ansi.path = L"C:\\caf\u00E9.avi";
    ansi.origin = "argument 1";
    wide.path = L"C:\\\u65E5\u672C.avi";
    wide.origin = "argument 2";
    std::vector<ClipRequest> admitted;
    std::vector<std::string> failures;
    EXPECT_FALSE(AdmitClips(&control, {ansi, wide}, &admitted, &failures));
    ASSERT_EQ(1u, control.paths.size());
    EXPECT_EQ("C:\\caf\xE9.avi", control.paths[0]);
    ASSERT_EQ(1u, admitted.size());
    EXPECT_EQ(ansi.path, admitted[0].path);
    ASSERT_EQ(1u, failures.size());
    EXPECT_EQ(
        "argument 2: C:\\\xE6\x97\xA5\xE6\x9C\xAC.avi: the filter's module is too old to open it: it takes only "
        "paths of the ANSI code page",
        failures[0]);
}

// A cut list that cannot be read is named and skipped; the clips of the others and of the
// command line are gathered in order, a list's relative paths taken against the list's folder.
TEST(GatherClips, ResolvesListsAndNamesUnreadableOnes) {
    dvtest::ScopedTempDir dir;
    ASSERT_TRUE(dir.Valid());
    std::ofstream(dir.File("cuts.txt")) << "# two takes\nb.avi 4 2\n\"c d.avi\"\n";

    Options options;
    ClipSource first;
    first.clip.path = dir.WideFile(L"a.avi");
    first.clip.origin = "argument 1";
    ClipSource missing;
    missing.kind = ClipSource::Kind::CutList;
    missing.listPath = dir.WideFile(L"none.txt");
    ClipSource list;
    list.kind = ClipSource::Kind::CutList;
    list.listPath = dir.WideFile(L"cuts.txt");
    options.sources = {first, missing, list};

    GatheredClips gathered;
    std::vector<std::string> failures;
    EXPECT_FALSE(GatherClips(options, &gathered, &failures));
    ASSERT_EQ(1u, failures.size());
    EXPECT_EQ(0u, failures[0].find("cannot read the cut list " + dir.File("none.txt") + ": ")) << failures[0];

    const struct {
        const wchar_t* name;
        DWORD firstFrame;
        DWORD frameCount;
        std::string origin;
    } expected[] = {
        {L"a.avi", 0, 0, "argument 1"},
        {L"b.avi", 4, 2, dir.File("cuts.txt") + ":2"},
        {L"c d.avi", 0, 0, dir.File("cuts.txt") + ":3"},
    };
    const std::vector<ClipRequest>& clips = gathered.clips;
    ASSERT_EQ(std::size(expected), clips.size());
    for (size_t i = 0; i < clips.size(); ++i) {
        EXPECT_EQ(dir.WideFile(expected[i].name), clips[i].path) << i;
        EXPECT_EQ(expected[i].firstFrame, clips[i].firstFrame) << i;
        EXPECT_EQ(expected[i].frameCount, clips[i].frameCount) << i;
        EXPECT_EQ(expected[i].origin, clips[i].origin) << i;
    }
    // The list that was read is kept, resolved, for the guard against writing over an input.
    ASSERT_EQ(1u, gathered.cutLists.size());
    EXPECT_EQ(dir.WideFile(L"cuts.txt"), gathered.cutLists[0].path);
    EXPECT_EQ(list.listPath, gathered.cutLists[0].written);
}

}  // namespace
