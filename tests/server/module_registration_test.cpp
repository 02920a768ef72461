// The built module dvclipsource.ax as hosts use it: registered and unregistered by the
// platform's regsvr32, found through the filter mapper, created by COM from the registry alone
// in a fresh process, played through a real graph and unloaded again.
//
// Of a build tree's tests, these are the only ones that register the filter's own class in the
// registry view of their own width (the side-by-side test of the 64-bit tree registers it in both
// views, and CTest keeps it apart from these). They run one after the other in this one program
// and each leaves the class unregistered, so that every test starts from a registry without
// the filter.
#include <gtest/gtest.h>
#include <wrl/client.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "dvclipsource.h"
#include "base/platform.h"
#include "base/unique_resource.h"
#include "tests/server/class_key_reader.h"
#include "tests/include/interface_reference.h"
#include "tests/server/module_host.h"
#include "tests/support/com_apartment.h"
#include "tests/support/dv_avi_fixture.h"
#include "tests/support/graph_helpers.h"
#include "tests/support/test_paths.h"

using namespace dvclip;

using Microsoft::WRL::ComPtr;
using servertest::kClassKey;
using servertest::KeyExists;
using servertest::kFriendlyName;
using servertest::kModuleName;
using servertest::kServerKey;
using servertest::kTypeLibraryEntry;
using servertest::MapperEntries;
using servertest::ReadString;
using servertest::RunProgram;
using servertest::Widen;

namespace {

const wchar_t kExtensionKey[] = L"Media Type\\Extensions\\.dvcut";
const char kClassText[] = "{3B8E2A51-7C40-4E19-A6D2-5F0B91C4E873}";
// Set in the environment of the child process that FreshProcess runs in.
const char kFreshProcessVariable[] = "DVTEST_FRESH_PROCESS";

std::wstring ModulePath() { return Widen(dvtest::WindowsPathFromUnix(DVCLIPSOURCE_MODULE_PATH)); }

std::string ModulePathAnsi() { return dvtest::WindowsPathFromUnix(DVCLIPSOURCE_MODULE_PATH); }

DWORD Regsvr32(const wchar_t* options) {
    return RunProgram(L"regsvr32 " + std::wstring(options) + L" \"" + ModulePath() + L"\"");
}

// The module, loaded into this process from a path, with its exports.
class LoadedModule {
public:
    explicit LoadedModule(const std::wstring& path) : module_(LoadLibraryW(path.c_str())) {}

    bool Loaded() const { return module_.valid(); }
    FARPROC Export(const char* name) const { return GetProcAddress(module_.get(), name); }
    HRESULT Call(const char* name) const {
        auto entry = servertest::ExportedFunction<HRESULT(STDAPICALLTYPE*)()>(module_.get(), name);
        return entry != nullptr ? entry() : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    }

private:
    UniqueModule module_;
};

class ModuleRegistrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(com_.get(), S_OK);
        // A run that ended early may have left the class registered.
        if (KeyExists(kClassKey) || KeyExists(kTypeLibraryEntry) || !MapperEntries(CLSID_ClipSourceFilter).empty()) {
            Regsvr32(L"/u /s");
        }
        RegDeleteTreeW(HKEY_CLASSES_ROOT, kExtensionKey);
        ASSERT_FALSE(KeyExists(kClassKey));
        ASSERT_FALSE(KeyExists(kTypeLibraryEntry));
        ASSERT_TRUE(MapperEntries(CLSID_ClipSourceFilter).empty());
    }
    void TearDown() override {
        EXPECT_EQ(Regsvr32(L"/u /s"), 0u);
        EXPECT_FALSE(KeyExists(kClassKey)) << "class left registered";
        EXPECT_FALSE(KeyExists(kExtensionKey)) << "the .dvcut extension left registered";
        EXPECT_FALSE(KeyExists(kTypeLibraryEntry)) << "type library left registered";
        EXPECT_TRUE(MapperEntries(CLSID_ClipSourceFilter).empty()) << "filter mapper entry left behind";
    }

    dvtest::ComApartment com_{COINIT_APARTMENTTHREADED};

    void ExpectRegistered() {
        EXPECT_EQ(ReadString(kClassKey, nullptr), kFriendlyName);
        const std::optional<std::string> serverPath = ReadString(kServerKey, nullptr);
        ASSERT_TRUE(serverPath.has_value());
        EXPECT_EQ(lstrcmpiA(serverPath->c_str(), ModulePathAnsi().c_str()), 0) << *serverPath;
        EXPECT_EQ(ReadString(kServerKey, "ThreadingModel"), "Both");
        EXPECT_EQ(ReadString(kExtensionKey, "Source Filter"), kClassText);
        EXPECT_EQ(MapperEntries(CLSID_ClipSourceFilter), std::vector<std::string>{kFriendlyName});
        const std::optional<std::string> typeLibraryPath = ReadString(kTypeLibraryEntry, nullptr);
        ASSERT_TRUE(typeLibraryPath.has_value()) << "no type library entry";
        EXPECT_EQ(lstrcmpiA(typeLibraryPath->c_str(), ModulePathAnsi().c_str()), 0) << *typeLibraryPath;
    }
};

// The names of a type description's functions in vtable order, each with its vtable offset in
// slots; and the name of the interface it derives from.
struct DescribedInterface {
    std::vector<std::string> methods;
    std::vector<int> slots;
    std::string base;
};

std::string Narrow(const BSTR text) {
    char narrow[256] = "";
    if (text != nullptr) WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof(narrow), nullptr, nullptr);
    return narrow;
}

std::string TypeName(ITypeInfo* type) {
    BSTR name = nullptr;
    if (FAILED(type->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr))) return "";
    const std::string text = Narrow(name);
    SysFreeString(name);
    return text;
}

DescribedInterface Describe(ITypeInfo* type) {
    DescribedInterface described;
    TYPEATTR* attributes = nullptr;
    if (FAILED(type->GetTypeAttr(&attributes))) return described;
    const WORD functions = attributes->cFuncs;
    const bool isInterface = attributes->typekind == TKIND_INTERFACE;
    type->ReleaseTypeAttr(attributes);
    if (!isInterface) return described;
    for (UINT index = 0; index < functions; ++index) {
        FUNCDESC* function = nullptr;
        if (FAILED(type->GetFuncDesc(index, &function))) continue;
        BSTR name = nullptr;
        UINT names = 0;
        type->GetNames(function->memid, &name, 1, &names);
        described.methods.push_back(Narrow(name));
        SysFreeString(name);
        described.slots.push_back(function->oVft / static_cast<int>(sizeof(void*)));
        type->ReleaseFuncDesc(function);
    }
    HREFTYPE baseReference = 0;
    ComPtr<ITypeInfo> base;
    if (SUCCEEDED(type->GetRefTypeOfImplType(0, &baseReference)) &&
        SUCCEEDED(type->GetRefTypeInfo(baseReference, &base))) {
        described.base = TypeName(base.Get());
    }
    return described;
}

std::vector<int> SlotsFrom(int first, size_t count) {
    std::vector<int> slots;
    for (size_t i = 0; i < count; ++i) slots.push_back(first + static_cast<int>(i));
    return slots;
}

TEST_F(ModuleRegistrationTest, Regsvr32RegistersClassKeysAndMapperEntry) {
    ASSERT_EQ(Regsvr32(L"/s"), 0u);
    ExpectRegistered();
}

// What a COM-aware language reads from the registration alone: the library by its identifier,
// both interfaces with every method by name in its vtable slot, and the filter's class.
TEST_F(ModuleRegistrationTest, RegisteredTypeLibraryDescribesBothInterfacesAndTheClass) {
    using namespace interfacetest;
    ASSERT_EQ(Regsvr32(L"/s"), 0u);
    ComPtr<ITypeLib> library;
    ASSERT_EQ(LoadRegTypeLib(LIBID_DVClipSourceLib, 1, 0, LOCALE_NEUTRAL, &library), S_OK);

    struct Case {
        const char* name;
        GUID iid;
        std::vector<std::string> methods;
        int firstSlot;
        const char* base;
    };
    const Case cases[] = {
        {"IClipSequenceControl",
         kControlIid,
         {std::begin(kControlMethods), std::end(kControlMethods)},
         kUnknownSlots,
         "IUnknown"},
        {"IClipSequenceControl2",
         kControl2Iid,
         {std::begin(kControl2Methods), std::end(kControl2Methods)},
         kControlSlots,
         "IClipSequenceControl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<ITypeInfo> type;
        ASSERT_EQ(library->GetTypeInfoOfGuid(c.iid, &type), S_OK);
        EXPECT_EQ(TypeName(type.Get()), c.name);
        const DescribedInterface described = Describe(type.Get());
        EXPECT_EQ(described.methods, c.methods);
        EXPECT_EQ(described.slots, SlotsFrom(c.firstSlot, c.methods.size()));
        EXPECT_EQ(described.base, c.base);
    }

    ComPtr<ITypeInfo> filterClass;
    ASSERT_EQ(library->GetTypeInfoOfGuid(kFilterClassId, &filterClass), S_OK);
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(filterClass->GetTypeAttr(&attributes), S_OK);
    EXPECT_EQ(attributes->typekind, TKIND_COCLASS);
    std::vector<std::string> implemented;
    for (UINT index = 0; index < attributes->cImplTypes; ++index) {
        HREFTYPE reference = 0;
        ComPtr<ITypeInfo> interfaceType;
        if (SUCCEEDED(filterClass->GetRefTypeOfImplType(index, &reference)) &&
            SUCCEEDED(filterClass->GetRefTypeInfo(reference, &interfaceType))) {
            implemented.push_back(TypeName(interfaceType.Get()));
        }
    }
    filterClass->ReleaseTypeAttr(attributes);
    EXPECT_EQ(implemented, (std::vector<std::string>{"IClipSequenceControl2", "IClipSequenceControl"}));
}

TEST_F(ModuleRegistrationTest, UnregisteringRemovesTheTypeLibrary) {
    ASSERT_EQ(Regsvr32(L"/s"), 0u);
    ASSERT_EQ(Regsvr32(L"/u /s"), 0u);
    EXPECT_FALSE(KeyExists(kTypeLibraryEntry));
    if (sizeof(void*) == 4) {
        // A 64-bit caller may be given a 32-bit entry (another module's), so only the 32-bit
        // look-up proves the library gone.
        ComPtr<ITypeLib> library;
        EXPECT_EQ(LoadRegTypeLib(LIBID_DVClipSourceLib, 1, 0, LOCALE_NEUTRAL, &library), TYPE_E_LIBNOTREGISTERED);
    }
}

TEST_F(ModuleRegistrationTest, RegisteringTwiceLeavesOneEntry) {
    ASSERT_EQ(Regsvr32(L"/s"), 0u);
    ASSERT_EQ(Regsvr32(L"/s"), 0u);
    ExpectRegistered();
}

TEST_F(ModuleRegistrationTest, Regsvr32UnregisterRemovesClassKeyWithEverySubkeyAndMapperEntry) {
    ASSERT_EQ(Regsvr32(L"/s"), 0u);
    // Keys that registration did not write go as well.
    ASSERT_TRUE(servertest::CreateKey(std::wstring(kServerKey) + L"\\Added\\Deeper"));
    ASSERT_TRUE(servertest::CreateKey(std::wstring(kClassKey) + L"\\Added"));

    EXPECT_EQ(Regsvr32(L"/u /s"), 0u);
    EXPECT_FALSE(KeyExists(kClassKey));
    EXPECT_TRUE(MapperEntries(CLSID_ClipSourceFilter).empty());
}

TEST_F(ModuleRegistrationTest, UnregisteringWhatWasNeverRegisteredSucceeds) {
    LoadedModule module(ModulePath());
    ASSERT_TRUE(module.Loaded());
    EXPECT_EQ(module.Call("DllUnregisterServer"), S_OK);
    EXPECT_FALSE(KeyExists(kClassKey));
}

// Unregistration takes the extension's entry only while it names this filter.
TEST_F(ModuleRegistrationTest, UnregisteringLeavesAnotherFiltersDvcutEntry) {
    ASSERT_EQ(Regsvr32(L"/s"), 0u);
    const wchar_t other[] = L"{00000000-1111-2222-3333-444444444444}";
    ASSERT_EQ(RegSetKeyValueW(HKEY_CLASSES_ROOT, kExtensionKey, L"Source Filter", REG_SZ, other, sizeof other),
              ERROR_SUCCESS);
    EXPECT_EQ(Regsvr32(L"/u /s"), 0u);
    EXPECT_EQ(ReadString(kExtensionKey, "Source Filter"), "{00000000-1111-2222-3333-444444444444}");
    RegDeleteTreeW(HKEY_CLASSES_ROOT, kExtensionKey);
}

bool IsFreshProcess() {
    const char* value = std::getenv(kFreshProcessVariable);
    return value != nullptr && *value != '\0';
}

// Runs the tests of this program that filter names in a process of their own, in which
// IsFreshProcess() holds; answers its exit code.
DWORD RunInFreshProcess(const std::wstring& filter) {
    wchar_t program[MAX_PATH];
    if (GetModuleFileNameW(nullptr, program, MAX_PATH) == 0) return ~0u;
    if (!SetEnvironmentVariableA(kFreshProcessVariable, "1")) return ~0u;
    const DWORD exitCode = RunProgram(L"\"" + std::wstring(program) + L"\" --gtest_filter=" + filter);
    SetEnvironmentVariableA(kFreshProcessVariable, nullptr);
    return exitCode;
}

void PlayADvcutAsAHost();

// The filter a .dvcut's registration names: created from the entry, as a graph manager does
// for a file of the extension (CoCreateInstance of the "Source Filter", IFileSourceFilter::Load,
// AddFilter), it opens the list by its name, plays it and seeks through it.
//
// The graph's own AddSourceFilter is asked first. Wine 8's graph reads the entry (its registry
// trace shows the "Source Filter" value read and parsed) but then opens the file with its own
// File Source (Async.) whatever the entry names; there the filter is created from the entry as
// the graph would. It runs as a fresh host in a process of its own (the platform's AVIFile
// leaves COM initialised once more on the thread that admits clips, which would spill into the
// next test here).
TEST_F(ModuleRegistrationTest, AFreshHostOpensADvcutWithTheFilterItsEntryNames) {
    ASSERT_EQ(Regsvr32(L"/s"), 0u);
    const DWORD exitCode = RunInFreshProcess(L"FreshHost.*");
    EXPECT_EQ(exitCode, 0u) << "the fresh host failed (its output is above)";
}

// The README's player-style example, as a host of its own: frames 2 to 4 of a .dvcut.
TEST_F(ModuleRegistrationTest, TheReadmesPlayerExamplePlaysTheFramesItAsksFor) {
    ASSERT_EQ(Regsvr32(L"/s"), 0u);
    dvtest::ScopedTempDir dir;
    ASSERT_TRUE(dir.Valid());
    dvtest::FixtureRecipe recipe;
    recipe.frameCount = 4;
    ASSERT_EQ(dvtest::WriteDvAvi(dir.File("take.avi"), recipe), S_OK);
    std::ofstream(dir.File("list.dvcut"), std::ios::binary) << "take.avi\ntake.avi 1 2\n";

    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    UniqueFile output(CreateFileA(dir.File("output.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(output.valid());
    const std::wstring example = Widen(dvtest::WindowsPathFromUnix(DVTEST_README_PLAYER_EXAMPLE));
    EXPECT_EQ(RunProgram(L"\"" + example + L"\" \"" + Widen(dir.File("list.dvcut")) + L"\" 2 3", output.get()), 0u);
    output.reset();
    std::ifstream written(dir.File("output.txt"));
    std::string line;
    std::getline(written, line);
    EXPECT_EQ(line, "played 3 frames from frame 2 of a 240 ms list");
}

TEST(FreshHost, OpensADvcutPlaysAndSeeksThroughTheGraph) {
    if (!IsFreshProcess()) GTEST_SKIP() << "runs in the process that ModuleRegistrationTest starts";
    dvtest::ComApartment com(COINIT_APARTMENTTHREADED);
    ASSERT_EQ(com.get(), S_OK);
    PlayADvcutAsAHost();
}

void PlayADvcutAsAHost() {
    dvtest::ScopedTempDir dir;
    ASSERT_TRUE(dir.Valid());
    for (DWORD fileId : {1u, 2u}) {
        dvtest::FixtureRecipe recipe;
        recipe.frameCount = 6;
        recipe.fileId = fileId;
        ASSERT_EQ(dvtest::WriteDvAvi(dir.File("take" + std::to_string(fileId) + ".avi"), recipe), S_OK);
    }
    // Paths relative to the list's folder, and a comment.
    {
        std::ofstream list(dir.File("list.dvcut"), std::ios::binary);
        list << "# two takes\r\ntake2.avi 4\r\n\"take1.avi\" 1 3\r\n";
    }
    const std::wstring listPath = Widen(dir.File("list.dvcut"));

    ComPtr<IGraphBuilder> opener;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&opener)), S_OK);
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(opener->AddSourceFilter(listPath.c_str(), L"list", &filter), S_OK);
    CLSID classId = GUID_NULL;
    ASSERT_EQ(filter->GetClassID(&classId), S_OK);
    if (!IsEqualCLSID(classId, CLSID_ClipSourceFilter)) {
        std::printf(
            "  the graph's AddSourceFilter opened the list with another source filter; creating the "
            "filter the .dvcut entry names\n");
        ASSERT_EQ(opener->RemoveFilter(filter.Get()), S_OK);
        filter.Reset();
        const std::optional<std::string> named = ReadString(kExtensionKey, "Source Filter");
        ASSERT_TRUE(named.has_value());
        CLSID entryClass = GUID_NULL;
        ASSERT_EQ(CLSIDFromString(Widen(*named).c_str(), &entryClass), S_OK);
        ASSERT_EQ(CoCreateInstance(entryClass, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&filter)), S_OK);
        ComPtr<IFileSourceFilter> loader;
        ASSERT_EQ(filter.As(&loader), S_OK);
        ASSERT_EQ(loader->Load(listPath.c_str(), nullptr), S_OK);
        ASSERT_EQ(opener->AddFilter(filter.Get(), L"list"), S_OK);
        ASSERT_EQ(filter->GetClassID(&classId), S_OK);
        EXPECT_EQ(classId, CLSID_ClipSourceFilter);
    }
    ComPtr<IFileSourceFilter> file;
    ASSERT_EQ(filter.As(&file), S_OK);
    LPOLESTR loaded = nullptr;
    ASSERT_EQ(file->GetCurFile(&loaded, nullptr), S_OK);
    EXPECT_EQ(std::wstring(loaded), listPath);
    CoTaskMemFree(loaded);
    ComPtr<IAMFilterMiscFlags> flags;
    ASSERT_EQ(filter.As(&flags), S_OK);
    EXPECT_EQ(flags->GetMiscFlags(), static_cast<ULONG>(AM_FILTER_MISC_FLAGS_IS_SOURCE));
    ASSERT_EQ(opener->RemoveFilter(filter.Get()), S_OK);

    {
        dvtest::GrabberGraph graph;
        ASSERT_EQ(graph.Build(filter.Get()), S_OK);
        ComPtr<IMediaSeeking> seeking;
        ASSERT_EQ(graph.Graph()->QueryInterface(IID_PPV_ARGS(&seeking)), S_OK);
        const LONGLONG frameDuration = dvtest::FrameDuration(DvSystem::Pal625);
        LONGLONG duration = 0;
        ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
        EXPECT_EQ(duration, 5 * frameDuration);
        // From the list's third frame on: the last of take 2, then take 1's three.
        LONGLONG current = 1 * frameDuration;
        ASSERT_EQ(seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
                  S_OK);
        ASSERT_TRUE(graph.RunToCompletion(20000));
        graph.Control()->Stop();
        const std::vector<dvtest::GrabbedSample> samples = graph.Recorder().Samples();
        const struct {
            DWORD fileId;
            DWORD frameIndex;
        } expected[] = {{2, 5}, {1, 1}, {1, 2}, {1, 3}};
        ASSERT_EQ(samples.size(), std::size(expected));
        for (size_t i = 0; i < samples.size(); ++i) {
            SCOPED_TRACE(i);
            DWORD fileId = 0;
            DWORD frameIndex = 0;
            ASSERT_TRUE(dvtest::ReadStamp(samples[i].data.data(), samples[i].data.size(), &fileId, &frameIndex));
            EXPECT_EQ(fileId, expected[i].fileId);
            EXPECT_EQ(frameIndex, expected[i].frameIndex);
            EXPECT_EQ(samples[i].start, static_cast<LONGLONG>(i) * frameDuration);
        }
    }
    filter.Reset();
    opener.Reset();
}

TEST_F(ModuleRegistrationTest, FreshProcessCreatesPlaysAndUnloadsTheRegisteredFilter) {
    ASSERT_EQ(Regsvr32(L"/s"), 0u);

    const DWORD exitCode = RunInFreshProcess(L"FreshProcess.*");
    EXPECT_EQ(exitCode, 0u) << "the fresh process failed (its output is above)";
}

// Runs only as the child process of the test above, where the class is registered and the
// module has not been loaded by anything yet.
TEST(FreshProcess, CreatesByClassIdPlaysClipListAndUnloads) {
    if (!IsFreshProcess()) GTEST_SKIP() << "runs in the process that ModuleRegistrationTest starts";
    dvtest::ComApartment com(COINIT_APARTMENTTHREADED);
    ASSERT_EQ(com.get(), S_OK);
    ASSERT_EQ(GetModuleHandleW(kModuleName), nullptr);
    {
        dvtest::ScopedTempDir dir;
        ASSERT_TRUE(dir.Valid());
        dvtest::FixtureRecipe first;
        first.frameCount = 3;
        first.fileId = 1;
        dvtest::FixtureRecipe second;
        second.frameCount = 4;
        second.fileId = 2;
        ASSERT_EQ(dvtest::WriteDvAvi(dir.File("first.avi"), first), S_OK);
        ASSERT_EQ(dvtest::WriteDvAvi(dir.File("second.avi"), second), S_OK);

        ComPtr<IBaseFilter> filter;
        ASSERT_EQ(CoCreateInstance(CLSID_ClipSourceFilter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&filter)), S_OK);
        EXPECT_NE(GetModuleHandleW(kModuleName), nullptr) << "the filter does not come from the module";
        ComPtr<IClipSequenceControl> control;
        ASSERT_EQ(filter.As(&control), S_OK);
        ASSERT_EQ(control->AddClip(dir.File("first.avi").c_str(), 0, 0), S_OK);
        ASSERT_EQ(control->AddClip(dir.File("second.avi").c_str(), 1, 2), S_OK);

        dvtest::GrabberGraph graph;
        ASSERT_EQ(graph.Build(filter.Get()), S_OK);
        ASSERT_TRUE(graph.RunToCompletion(20000));
        graph.Control()->Stop();

        const std::vector<dvtest::GrabbedSample> samples = graph.Recorder().Samples();
        const struct {
            DWORD fileId;
            DWORD frameIndex;
        } expected[] = {{1, 0}, {1, 1}, {1, 2}, {2, 1}, {2, 2}};
        ASSERT_EQ(samples.size(), std::size(expected));
        const LONGLONG frameDuration = dvtest::FrameDuration(DvSystem::Pal625);
        for (size_t i = 0; i < samples.size(); ++i) {
            SCOPED_TRACE(i);
            DWORD fileId = 0;
            DWORD frameIndex = 0;
            ASSERT_TRUE(dvtest::ReadStamp(samples[i].data.data(), samples[i].data.size(), &fileId, &frameIndex));
            EXPECT_EQ(fileId, expected[i].fileId);
            EXPECT_EQ(frameIndex, expected[i].frameIndex);
            EXPECT_EQ(samples[i].start, static_cast<LONGLONG>(i) * frameDuration);
            EXPECT_EQ(samples[i].stop, static_cast<LONGLONG>(i + 1) * frameDuration);
        }
        LONGLONG delivered = 0;
        EXPECT_EQ(control->GetFramesDelivered(&delivered), S_OK);
        EXPECT_EQ(delivered, 5);
    }

    // Everything is released: the module may go, and COM lets it go.
    HMODULE module = GetModuleHandleW(kModuleName);
    ASSERT_NE(module, nullptr);
    auto canUnloadNow = servertest::ExportedFunction<HRESULT(STDAPICALLTYPE*)()>(module, "DllCanUnloadNow");
    ASSERT_NE(canUnloadNow, nullptr);
    EXPECT_EQ(canUnloadNow(), S_OK);
    // With its default delay, COM keeps a module of the threading model "Both" loaded for
    // minutes after it could go; a delay of 0 asks for the unload now.
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_EQ(GetModuleHandleW(kModuleName), nullptr) << "the module stayed loaded";
}

// A copy of the module at a path that the registry's ANSI text cannot carry, with every
// directory and file it made removed again.
class OddPathCopy {
public:
    OddPathCopy(const std::wstring& base, const std::vector<std::wstring>& directories) {
        std::wstring path = base;
        for (const std::wstring& directory : directories) {
            path += L"\\" + directory;
            if (!CreateDirectoryW(path.c_str(), nullptr)) return;
            directories_.push_back(path);
        }
        path += L"\\copy.ax";
        if (CopyFileW(ModulePath().c_str(), path.c_str(), TRUE)) file_ = path;
    }
    ~OddPathCopy() {
        if (!file_.empty()) DeleteFileW(file_.c_str());
        for (auto directory = directories_.rbegin(); directory != directories_.rend(); ++directory) {
            RemoveDirectoryW(directory->c_str());
        }
    }
    OddPathCopy(const OddPathCopy&) = delete;
    OddPathCopy& operator=(const OddPathCopy&) = delete;

    // Empty when the copy could not be made.
    const std::wstring& File() const { return file_; }

private:
    std::vector<std::wstring> directories_;
    std::wstring file_;
};

bool AnsiCodePageSpells(const std::wstring& text) {
    BOOL usedDefault = FALSE;
    char ansi[MAX_PATH];
    return WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), -1, ansi, sizeof(ansi), nullptr,
                               &usedDefault) != 0 &&
           !usedDefault;
}

struct OddPathCase {
    const char* name;
    std::vector<std::wstring> directories;
    HRESULT expected;
};

const OddPathCase kOddPathCases[] = {
    // Beyond the 260 characters of the path buffer.
    {"path too long",
     {std::wstring(100, L'd'), std::wstring(100, L'e'), std::wstring(100, L'f')},
     HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE)},
    // Cyrillic and CJK: outside the Western ANSI code page (checked below).
    {"path outside the ANSI code page", {L"\u0416\u4e2d"}, HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION)},
};

TEST_F(ModuleRegistrationTest, ModuleAtAnOddPathRegistersNothing) {
    dvtest::ScopedTempDir dir;
    ASSERT_TRUE(dir.Valid());
    for (const OddPathCase& c : kOddPathCases) {
        SCOPED_TRACE(c.name);
        OddPathCopy copy(Widen(dir.Path()), c.directories);
        ASSERT_FALSE(copy.File().empty()) << "cannot place the copy";
        if (AnsiCodePageSpells(copy.File()) && copy.File().size() < MAX_PATH) {
            GTEST_SKIP() << "the ANSI code page spells the path";
        }
        LoadedModule module(copy.File());
        ASSERT_TRUE(module.Loaded());

        EXPECT_EQ(module.Call("DllRegisterServer"), c.expected);
        EXPECT_FALSE(KeyExists(kClassKey));
        EXPECT_TRUE(MapperEntries(CLSID_ClipSourceFilter).empty());
    }
}

TEST_F(ModuleRegistrationTest, ModuleAtAnOddPathUnregistersNothing) {
    ASSERT_EQ(Regsvr32(L"/s"), 0u);
    dvtest::ScopedTempDir dir;
    ASSERT_TRUE(dir.Valid());
    for (const OddPathCase& c : kOddPathCases) {
        SCOPED_TRACE(c.name);
        OddPathCopy copy(Widen(dir.Path()), c.directories);
        ASSERT_FALSE(copy.File().empty()) << "cannot place the copy";
        if (AnsiCodePageSpells(copy.File()) && copy.File().size() < MAX_PATH) {
            GTEST_SKIP() << "the ANSI code page spells the path";
        }
        LoadedModule module(copy.File());
        ASSERT_TRUE(module.Loaded());

        EXPECT_EQ(module.Call("DllUnregisterServer"), c.expected);
        ExpectRegistered();
    }
}

// HKEY_CLASSES_ROOT, for this process, as an empty volatile key: the registry refuses every
// lasting key below it (ERROR_CHILD_MUST_BE_VOLATILE), so nothing can be registered. (A key
// opened for reading only would be the more usual picture, but the platform's registry here
// lets subkeys be created through one.)
class UnwritableClassesRoot {
public:
    UnwritableClassesRoot() {
        RegDeleteTreeW(HKEY_CURRENT_USER, kKeyPath);
        HKEY created = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kKeyPath, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                            &created, nullptr) != ERROR_SUCCESS) {
            return;
        }
        key_.reset(created);
        overridden_ = RegOverridePredefKey(HKEY_CLASSES_ROOT, key_.get()) == ERROR_SUCCESS;
    }
    ~UnwritableClassesRoot() {
        if (overridden_) RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
        key_.reset();
        RegDeleteTreeW(HKEY_CURRENT_USER, kKeyPath);
    }
    UnwritableClassesRoot(const UnwritableClassesRoot&) = delete;
    UnwritableClassesRoot& operator=(const UnwritableClassesRoot&) = delete;
    bool Active() const { return overridden_; }

private:
    static constexpr const wchar_t* kKeyPath = L"Software\\DvClipSourceTests\\UnwritableClassesRoot";
    UniqueRegKey key_;
    bool overridden_ = false;
};

// A registry that cannot be written fails the registration with the registry's own error,
// before the filter mapper is touched; once the registry can be written again, the same loaded
// module registers as usual.
TEST_F(ModuleRegistrationTest, ARegistryThatCannotBeWrittenFailsTheRegistrationAndTouchesNoMapper) {
    LoadedModule module(ModulePath());
    ASSERT_TRUE(module.Loaded());
    {
        UnwritableClassesRoot unwritable;
        ASSERT_TRUE(unwritable.Active());
        EXPECT_EQ(module.Call("DllRegisterServer"), HRESULT_FROM_WIN32(ERROR_CHILD_MUST_BE_VOLATILE));
    }
    EXPECT_FALSE(KeyExists(kClassKey));
    EXPECT_TRUE(MapperEntries(CLSID_ClipSourceFilter).empty());

    ASSERT_EQ(module.Call("DllRegisterServer"), S_OK);
    ExpectRegistered();
}

TEST(ModuleFile, ExportsTheEntryPointsByTheirPlainNames) {
    LoadedModule module(ModulePath());
    ASSERT_TRUE(module.Loaded());
    for (const char* name : {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer"}) {
        EXPECT_NE(module.Export(name), nullptr) << name;
    }
}

std::wstring VersionText(const std::vector<BYTE>& info, const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    if (!VerQueryValueW(info.data(), query.c_str(), &value, &length) || length == 0) return L"";
    return static_cast<const wchar_t*>(value);
}

TEST(ModuleFile, CarriesItsVersionResource) {
    const std::wstring path = ModulePath();
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedLength = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedLength));
    ASSERT_GE(fixedLength, sizeof(VS_FIXEDFILEINFO));
    const DWORD versionHigh = MAKELONG(DVCLIPSOURCE_VERSION_MINOR, DVCLIPSOURCE_VERSION_MAJOR);
    const DWORD versionLow = MAKELONG(0, DVCLIPSOURCE_VERSION_PATCH);
    EXPECT_EQ(fixed->dwFileVersionMS, versionHigh);
    EXPECT_EQ(fixed->dwFileVersionLS, versionLow);
    EXPECT_EQ(fixed->dwProductVersionMS, versionHigh);
    EXPECT_EQ(fixed->dwProductVersionLS, versionLow);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    EXPECT_EQ(VersionText(info, L"ProductName"), L"Kestrovan DV Reader Filter");
    EXPECT_EQ(VersionText(info, L"OriginalFilename"), L"dvclipsource.ax");
    EXPECT_FALSE(VersionText(info, L"FileDescription").empty());
    const std::wstring versionText = std::to_wstring(DVCLIPSOURCE_VERSION_MAJOR) + L"." +
                                     std::to_wstring(DVCLIPSOURCE_VERSION_MINOR) + L"." +
                                     std::to_wstring(DVCLIPSOURCE_VERSION_PATCH) + L".0";
    EXPECT_EQ(VersionText(info, L"FileVersion"), versionText);
    EXPECT_EQ(VersionText(info, L"ProductVersion"), versionText);
}

}  // namespace
