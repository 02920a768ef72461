// The 64-bit and the 32-bit module registered side by side on 64-bit Windows, as hosts of both
// widths use them: each registered by the platform's regsvr32 of its own width (System32 and
// SysWOW64) into the registry view of that width, found there by class id and listed by the
// filter mapper from a process of that width, and unregistering one leaves the other.
//
// The 64-bit build of this program drives the test in a win64 prefix. Each view is looked at
// from a fresh process of its width: this program for the 64-bit view, the 32-bit build tree's
// build of it for the 32-bit view, each running only the probe below.
#include <gtest/gtest.h>
#include <wrl/client.h>

#include <optional>
#include <string>
#include <vector>

#include "dvclipsource.h"
#include "base/platform.h"
#include "tests/server/class_key_reader.h"
#include "tests/server/module_host.h"
#include "tests/support/com_apartment.h"
#include "tests/support/test_paths.h"

using namespace dvclip;

using Microsoft::WRL::ComPtr;
using servertest::kClassKey;
using servertest::kFriendlyName;
using servertest::kModuleName;
using servertest::kServerKey;
using servertest::kTypeLibraryEntry;
using servertest::MapperEntries;
using servertest::RunProgram;
using servertest::Widen;

namespace {

// Set for a probe process: the module its view must show registered, or kNotRegistered.
const wchar_t kProbeVariable[] = L"DVTEST_VIEW_PROBE";
const wchar_t kNotRegistered[] = L"none";

std::wstring ProbeExpectation() {
    wchar_t value[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(kProbeVariable, value, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(value, length) : std::wstring();
}

// What a host of this process's width finds: the class of the expected module, by class id and
// through the filter mapper, and the type library entry of its width naming that module; or no
// class and no entry at all.
TEST(ViewProbe, FindsWhatTheDriverExpectsInTheViewOfItsWidth) {
    const std::wstring expected = ProbeExpectation();
    if (expected.empty()) GTEST_SKIP() << "runs in the processes that SideBySideRegistration starts";
    SCOPED_TRACE(sizeof(void*) == 8 ? "64-bit process" : "32-bit process");
    dvtest::ComApartment com(COINIT_APARTMENTTHREADED);
    ASSERT_EQ(com.get(), S_OK);
    {
        ComPtr<IBaseFilter> filter;
        const HRESULT created =
            CoCreateInstance(CLSID_ClipSourceFilter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&filter));
        if (expected == kNotRegistered) {
            EXPECT_EQ(created, REGDB_E_CLASSNOTREG);
            EXPECT_FALSE(servertest::KeyExists(kClassKey));
            EXPECT_TRUE(MapperEntries(CLSID_ClipSourceFilter).empty());
            EXPECT_FALSE(servertest::KeyExists(kTypeLibraryEntry));
        } else {
            EXPECT_EQ(created, S_OK);
            wchar_t loaded[MAX_PATH] = L"";
            const HMODULE module = GetModuleHandleW(kModuleName);
            ASSERT_NE(module, nullptr) << "the filter does not come from the module";
            ASSERT_NE(GetModuleFileNameW(module, loaded, MAX_PATH), 0u);
            EXPECT_EQ(lstrcmpiW(loaded, expected.c_str()), 0) << "loaded from " << loaded;
            const std::optional<std::string> server = servertest::ReadString(kServerKey, nullptr);
            ASSERT_TRUE(server.has_value());
            EXPECT_EQ(lstrcmpiW(Widen(*server).c_str(), expected.c_str()), 0) << *server;
            EXPECT_EQ(MapperEntries(CLSID_ClipSourceFilter), std::vector<std::string>{kFriendlyName});
            const std::optional<std::string> typeLibrary = servertest::ReadString(kTypeLibraryEntry, nullptr);
            ASSERT_TRUE(typeLibrary.has_value()) << "no type library entry";
            EXPECT_EQ(lstrcmpiW(Widen(*typeLibrary).c_str(), expected.c_str()), 0) << *typeLibrary;
        }
    }
}

// One width's module, the regsvr32 that registers it and a program of that width to look.
struct Width {
    const char* name;
    std::wstring regsvr32;
    std::wstring module;
    std::wstring probe;
};

std::wstring InFolder(UINT(WINAPI* folder)(LPWSTR, UINT), const wchar_t* file) {
    wchar_t path[MAX_PATH];
    const UINT length = folder(path, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(path, length) + L"\\" + file : std::wstring();
}

std::wstring ThisProgram() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path, length);
}

std::wstring FromUnix(const char* unixPath) { return Widen(dvtest::WindowsPathFromUnix(unixPath)); }

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

class SideBySideRegistration : public ::testing::Test {
protected:
    void SetUp() override {
        if (sizeof(void*) != 8) GTEST_SKIP() << "the 64-bit build drives this test";
        if (std::string(DVCLIPSOURCE_X86_MODULE_PATH).empty()) {
            GTEST_SKIP() << "needs the 32-bit build tree: configure this tree with "
                            "-DDVCLIPSOURCE_X86_BUILD_DIR=<the 32-bit tree> ('make test' does)";
        }
        widths_ = {
            {"64-bit", InFolder(GetSystemDirectoryW, L"regsvr32.exe"), FromUnix(DVCLIPSOURCE_MODULE_PATH),
             ThisProgram()},
            {"32-bit", InFolder(GetSystemWow64DirectoryW, L"regsvr32.exe"), FromUnix(DVCLIPSOURCE_X86_MODULE_PATH),
             FromUnix(DVCLIPSOURCE_X86_PROBE_PATH)},
        };
        for (const Width& width : widths_) {
            for (const std::wstring& file : {width.regsvr32, width.module, width.probe}) {
                ASSERT_TRUE(FileExists(file))
                    << width.name << ": no " << file << " (the 32-bit tree is built before this one's tests run)";
            }
        }
        // A run that ended early may have left either registered.
        for (const Width& width : widths_) Regsvr32(width, L"/u /s");
        active_ = true;
    }
    void TearDown() override {
        if (!active_) return;
        for (const Width& width : widths_) {
            SCOPED_TRACE(width.name);
            EXPECT_EQ(Regsvr32(width, L"/u /s"), 0u);
            EXPECT_EQ(Probe(width, nullptr), 0u) << "left registered";
        }
    }

    static DWORD Regsvr32(const Width& width, const wchar_t* options) {
        return RunProgram(L"\"" + width.regsvr32 + L"\" " + options + L" \"" + width.module + L"\"");
    }
    // Exit code of a probe of the width's view; it expects registered the module of `registered`,
    // or no module at all.
    static DWORD Probe(const Width& width, const Width* registered) {
        SetEnvironmentVariableW(kProbeVariable, registered != nullptr ? registered->module.c_str() : kNotRegistered);
        const DWORD exitCode = RunProgram(L"\"" + width.probe + L"\" --gtest_brief=1 --gtest_filter=ViewProbe.*");
        SetEnvironmentVariableW(kProbeVariable, nullptr);
        return exitCode;
    }

    std::vector<Width> widths_;
    bool active_ = false;
};

TEST_F(SideBySideRegistration, EachWidthFindsItsOwnModuleInItsOwnView) {
    // The 32-bit module first: the 64-bit registration must not take its place.
    ASSERT_EQ(Regsvr32(widths_[1], L"/s"), 0u);
    ASSERT_EQ(Regsvr32(widths_[0], L"/s"), 0u);
    for (const Width& width : widths_) {
        SCOPED_TRACE(width.name);
        EXPECT_EQ(Probe(width, &width), 0u) << "the probe failed (its output is above)";
    }
}

TEST_F(SideBySideRegistration, UnregisteringOneLeavesTheOther) {
    for (const Width& removed : widths_) {
        SCOPED_TRACE(std::string("unregistering the ") + removed.name + " module");
        for (const Width& width : widths_) ASSERT_EQ(Regsvr32(width, L"/s"), 0u);
        ASSERT_EQ(Regsvr32(removed, L"/u /s"), 0u);
        for (const Width& width : widths_) {
            SCOPED_TRACE(std::string("the ") + width.name + " view");
            const Width* expected = &width == &removed ? nullptr : &width;
            EXPECT_EQ(Probe(width, expected), 0u) << "the probe failed (its output is above)";
        }
    }
}

}  // namespace
