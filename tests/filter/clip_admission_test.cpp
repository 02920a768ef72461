// Admission through the filter's control interface, as a host calls it: ranges, kinds of file,
// DV systems, the probe cache, and the reason of every refusal read back through GetErrorInfo,
// from a filter of the built module.
#include "tests/engine/clip_files.h"
#include "tests/filter/clip_filter_harness.h"
#include "tests/support/fixture_mutator.h"
#include "tests/support/module_filter.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace dvclip;

namespace {

using dvtest::Damage;
using enginetest::Clip;
using enginetest::SameDvInfo;

struct Entry {
    HRESULT result;
    std::string path;
    DWORD first = 0;
    DWORD count = 0;
};

Entry Current(IClipSequenceControl* control) {
    char path[ClipEngine::kMaxPathLength + 1] = {};
    Entry entry;
    entry.result = control->GetCurrentClip(path, sizeof path, &entry.first, &entry.count);
    entry.path = path;
    return entry;
}

DWORD TotalFrames(IClipSequenceControl* control) {
    DWORD opened, clipDelivered, clipCount, position, total = 0;
    EXPECT_EQ(S_OK, control->GetStatus(&opened, &clipDelivered, &clipCount, &position, &total));
    return total;
}

class ClipAdmissionTest : public enginetest::ClipFileTest {
protected:
    void SetUp() override {
        enginetest::ClipFileTest::SetUp();
        ASSERT_EQ(S_OK, dvtest::CreateClipFilter(&filter));
        control = filter.control.Get();
    }

    // The filter as it was must be the filter as it is: a refused clip leaves no trace.
    void ExpectUntouched(DWORD frameSize, const DVINFO& dvInfo, const Entry& current, DWORD totalFrames) {
        EXPECT_EQ(frameSize, filter.object->Engine().FrameSize());
        EXPECT_TRUE(SameDvInfo(dvInfo, filter.object->Engine().DvInfo()));
        Entry now = Current(control);
        EXPECT_EQ(current.result, now.result);
        EXPECT_EQ(current.path, now.path);
        EXPECT_EQ(current.first, now.first);
        EXPECT_EQ(current.count, now.count);
        EXPECT_EQ(totalFrames, TotalFrames(control));
    }

    dvtest::ClipFilter filter;
    IClipSequenceControl* control = nullptr;
};

struct AdmissionCase {
    const char* name;
    Damage damage;
    DWORD start;       // dwStart of the file's stream
    DWORD frames;      // frames in the file (dwLength)
    DWORD firstFrame;  // as asked
    DWORD frameCount;  // as asked
    HRESULT expected;
    DWORD storedFirst = 0;  // when admitted
    DWORD storedCount = 0;
};

void PrintTo(const AdmissionCase& c, std::ostream* os) { *os << c.name; }

class ClipAdmissionCases : public ClipAdmissionTest, public ::testing::WithParamInterface<AdmissionCase> {};

// An admitted clip is stored with its resolved range; a refused one leaves the filter as it was,
// its frame size and DVINFO included. The clips are NTSC, so that a clip taken for the first one
// would visibly replace the filter's PAL defaults.
TEST_P(ClipAdmissionCases, AdmitsOrRefusesTheRange) {
    const AdmissionCase& c = GetParam();
    dvtest::FixtureRecipe recipe = Clip(4, c.frames, DvSystem::Ntsc525);
    recipe.start = c.start;
    recipe.damage = c.damage;
    const std::string path = Write(recipe);

    const Entry before = Current(control);
    ASSERT_EQ(E_FAIL, before.result);
    EXPECT_EQ(c.expected, control->AddClip(path.c_str(), c.firstFrame, c.frameCount));
    if (c.expected != S_OK) {
        ExpectUntouched(ClipEngine::kDefaultFrameSize, ClipEngine::defaultDvInfo, before, 0);
        return;
    }
    const Entry stored = Current(control);
    EXPECT_EQ(S_OK, stored.result);
    EXPECT_EQ(path, stored.path);
    EXPECT_EQ(c.storedFirst, stored.first);
    EXPECT_EQ(c.storedCount, stored.count);
    EXPECT_EQ(c.storedCount, TotalFrames(control));
    EXPECT_EQ(dvtest::FrameSize(DvSystem::Ntsc525), filter.object->Engine().FrameSize());
    EXPECT_TRUE(SameDvInfo(dvtest::DefaultDvInfo(DvSystem::Ntsc525), filter.object->Engine().DvInfo()));
}

const AdmissionCase admissionCases[] = {
    {"WholeStream", Damage::None, 0, 5, 0, 0, S_OK, 0, 5},
    {"WholeStreamFromItsStart", Damage::None, 2, 5, 0, 0, S_OK, 2, 3},
    {"RestOfTheStream", Damage::None, 0, 5, 3, 0, S_OK, 3, 2},
    {"ExactlyToTheEnd", Damage::None, 0, 5, 1, 4, S_OK, 1, 4},
    {"LastFrameOnly", Damage::None, 0, 5, 4, 1, S_OK, 4, 1},
    {"FirstBeforeTheStreamStart", Damage::None, 2, 5, 1, 1, E_FAIL},
    {"CountAboveTheLength", Damage::None, 0, 5, 0, 6, E_FAIL},
    {"RangeRunsPastTheEnd", Damage::None, 0, 5, 3, 3, E_FAIL},
    {"FirstAtTheEndWithTheRest", Damage::None, 0, 5, 5, 0, E_FAIL},
    {"FirstPastTheEndWithTheRest", Damage::None, 0, 5, 9, 0, E_FAIL},
    {"NotRiff", Damage::NotRiff, 0, 3, 0, 0, E_FAIL},
    {"TruncatedHeader", Damage::TruncatedHeader, 0, 3, 0, 0, E_FAIL},
    {"NotDv", Damage::WrongHandler, 0, 3, 0, 0, E_FAIL},
    {"ZeroRate", Damage::ZeroRate, 0, 3, 0, 0, E_FAIL},
    {"ZeroScale", Damage::ZeroScale, 0, 3, 0, 0, E_FAIL},
};

INSTANTIATE_TEST_SUITE_P(Ranges, ClipAdmissionCases, ::testing::ValuesIn(admissionCases),
                         [](const ::testing::TestParamInfo<AdmissionCase>& info) { return info.param.name; });

TEST_F(ClipAdmissionTest, MissingFileIsRefused) {
    EXPECT_EQ(E_FAIL, control->AddClip(temp.File("missing.avi").c_str(), 0, 0));
    EXPECT_EQ(E_FAIL, Current(control).result);
}

// The clip list stores 1023 characters: a longer path is refused rather than cut short and
// later opening another file.
TEST_F(ClipAdmissionTest, PathLongerThanTheListStoresIsRefused) {
    const std::string base = Write(Clip(1, 3));
    std::string tooLong = base + std::string(ClipEngine::kMaxPathLength + 1 - base.size(), 'x');
    ASSERT_EQ(ClipEngine::kMaxPathLength + 1, tooLong.size());
    EXPECT_EQ(E_INVALIDARG, control->AddClip(tooLong.c_str(), 0, 0));

    // At the limit it is probed like any other path (and this one names no file).
    tooLong.pop_back();
    EXPECT_EQ(E_FAIL, control->AddClip(tooLong.c_str(), 0, 0));
    EXPECT_EQ(E_POINTER, control->AddClip(nullptr, 0, 0));
    EXPECT_EQ(E_FAIL, Current(control).result);
}

struct SystemCase {
    const char* name;
    DvSystem first;
    DvSystem second;
    HRESULT expected;
};

void PrintTo(const SystemCase& c, std::ostream* os) { *os << c.name; }

class ClipAdmissionSystems : public ClipAdmissionTest, public ::testing::WithParamInterface<SystemCase> {};

// The first clip fixes the stream's DV system, frame size and DVINFO; a clip of another system
// is refused, and a later clip of the same system is appended without changing the stream type.
TEST_P(ClipAdmissionSystems, FirstClipFixesTheStream) {
    const SystemCase& c = GetParam();
    dvtest::FixtureRecipe firstRecipe = Clip(1, 4, c.first);
    DVINFO firstDvInfo = dvtest::DefaultDvInfo(c.first);
    firstDvInfo.dwDVAAuxCtl ^= 0x00000100;  // a block of its own, same system
    firstRecipe.dvInfo = firstDvInfo;
    ASSERT_EQ(S_OK, control->AddClip(Write(firstRecipe).c_str(), 0, 0));
    const DWORD frameSize = dvtest::FrameSize(c.first);
    EXPECT_EQ(frameSize, filter.object->Engine().FrameSize());
    EXPECT_TRUE(SameDvInfo(firstDvInfo, filter.object->Engine().DvInfo()));

    dvtest::FixtureRecipe secondRecipe = Clip(2, 3, c.second);
    secondRecipe.suggestedBufferSize = dvtest::FrameSize(c.second) + 64;
    const Entry current = Current(control);
    EXPECT_EQ(c.expected, control->AddClip(Write(secondRecipe).c_str(), 1, 2));
    ExpectUntouched(frameSize, firstDvInfo, current, c.expected == S_OK ? 4 + 2 : 4);
}

const SystemCase systemCases[] = {
    {"PalThenPal", DvSystem::Pal625, DvSystem::Pal625, S_OK},
    {"NtscThenNtsc", DvSystem::Ntsc525, DvSystem::Ntsc525, S_OK},
    {"PalThenNtsc", DvSystem::Pal625, DvSystem::Ntsc525, E_FAIL},
    {"NtscThenPal", DvSystem::Ntsc525, DvSystem::Pal625, E_FAIL},
};

INSTANTIATE_TEST_SUITE_P(DvSystems, ClipAdmissionSystems, ::testing::ValuesIn(systemCases),
                         [](const ::testing::TestParamInfo<SystemCase>& info) { return info.param.name; });

// A clip recorded without sound carries no AAUX pack (and a type-1 file of it may store a DVINFO
// whose audio words are 0): its system is the one its frames' header and VAUX packs name, in
// every kind of file.
struct SilentCase {
    const char* name;
    DvSystem first;  // of the clip admitted before
    dvtest::FileKind kind;
    HRESULT expected;
};

void PrintTo(const SilentCase& c, std::ostream* os) { *os << c.name; }

class ClipAdmissionSilent : public ClipAdmissionTest, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(ClipAdmissionSilent, IsOfTheSystemItsFramesName) {
    const SilentCase& c = GetParam();
    ASSERT_EQ(S_OK, control->AddClip(Write(Clip(1, 4, c.first)).c_str(), 0, 0));
    dvtest::FixtureRecipe silent = Clip(2, 3, DvSystem::Pal625);
    silent.kind = c.kind;
    silent.source = dvtest::FrameSource::StampedSilent;
    EXPECT_EQ(c.expected, control->AddClip(Write(silent).c_str(), 0, 0));
    EXPECT_EQ(c.expected == S_OK ? 4u + 3u : 4u, TotalFrames(control));
}

const SilentCase silentCases[] = {
    {"Type1AfterPal", DvSystem::Pal625, dvtest::FileKind::Type1Avi, S_OK},
    {"Type2AfterPal", DvSystem::Pal625, dvtest::FileKind::Type2Avi, S_OK},
    {"RawAfterPal", DvSystem::Pal625, dvtest::FileKind::RawDv, S_OK},
    {"Type1AfterNtsc", DvSystem::Ntsc525, dvtest::FileKind::Type1Avi, E_FAIL},
    {"Type2AfterNtsc", DvSystem::Ntsc525, dvtest::FileKind::Type2Avi, E_FAIL},
    {"RawAfterNtsc", DvSystem::Ntsc525, dvtest::FileKind::RawDv, E_FAIL},
};

INSTANTIATE_TEST_SUITE_P(SilentPal, ClipAdmissionSilent, ::testing::ValuesIn(silentCases),
                         [](const ::testing::TestParamInfo<SilentCase>& info) { return info.param.name; });

// ffmpeg's own silent PAL DV as the first clip: the stream is PAL, the DVINFO of its type says so
// in the AAUX and VAUX source words, and it takes PAL clips and refuses NTSC ones.
TEST_F(ClipAdmissionTest, SilentRealDvFixesPalAsFirstClip) {
    const std::string silent = dvtest::DataFile("pal-silent.dv");
    ASSERT_EQ(S_OK, control->AddClip(silent.c_str(), 0, 0));
    EXPECT_EQ(dvtest::FrameSize(DvSystem::Pal625), filter.object->Engine().FrameSize());
    const DVINFO info = filter.object->Engine().DvInfo();
    EXPECT_EQ(0x00200000u, info.dwDVAAuxSrc & 0x00200000) << std::hex << info.dwDVAAuxSrc;
    EXPECT_EQ(0x00200000u, info.dwDVAAuxSrc1 & 0x00200000) << std::hex << info.dwDVAAuxSrc1;
    EXPECT_EQ(0x00200000u, info.dwDVVAuxSrc & 0x00200000) << std::hex << info.dwDVVAuxSrc;
    EXPECT_EQ(S_OK, control->AddClip(Write(Clip(1, 2)).c_str(), 0, 0));
    EXPECT_EQ(E_FAIL, control->AddClip(Write(Clip(2, 2, DvSystem::Ntsc525)).c_str(), 0, 0));
    EXPECT_EQ(5u + 2u, TotalFrames(control));
}

// A type-1 stream header whose buffer size is no SD DV frame size (none, one rounded up to a
// sector, another) does not make the frame size: the first frame's system does, and the stream's
// samples are of that size. A header naming the other system's size does not fit the frames.
TEST_F(ClipAdmissionTest, TypeOneFramesAreSizedByTheirSystem) {
    for (DWORD suggested : {0u, 144064u, 100000u}) {
        dvtest::ClipFilter fresh;
        ASSERT_EQ(S_OK, dvtest::CreateClipFilter(&fresh));
        dvtest::FixtureRecipe recipe = Clip(1, 3);
        recipe.suggestedBufferSize = suggested;
        EXPECT_EQ(S_OK, fresh.control->AddClip(Write(recipe).c_str(), 0, 0)) << suggested;
        EXPECT_EQ(dvtest::FrameSize(DvSystem::Pal625), fresh.object->Engine().FrameSize()) << suggested;
    }
    dvtest::FixtureRecipe otherSystem = Clip(2, 3);
    otherSystem.suggestedBufferSize = dvtest::FrameSize(DvSystem::Ntsc525);
    EXPECT_EQ(E_FAIL, control->AddClip(Write(otherSystem).c_str(), 0, 0));
    EXPECT_EQ(0u, TotalFrames(control));
}

// Further ranges of a file admitted before take its probe as long as the file is the same; once
// it has been written anew, they are held to what it holds now.
TEST_F(ClipAdmissionTest, FurtherRangesOfAFileFollowItsChanges) {
    const std::string path = Write(Clip(1, 3));
    ASSERT_EQ(S_OK, control->AddClip(path.c_str(), 0, 3));
    EXPECT_EQ(S_OK, control->AddClip(path.c_str(), 2, 1));
    EXPECT_EQ(E_FAIL, control->AddClip(path.c_str(), 2, 2)) << "past the end of the file";
    ASSERT_EQ(S_OK, dvtest::WriteDvAvi(path, Clip(1, 6)));
    EXPECT_EQ(S_OK, control->AddClip(path.c_str(), 2, 4)) << "the file's old probe was taken";
    ASSERT_EQ(S_OK, dvtest::WriteDvAvi(path, Clip(1, 2)));
    EXPECT_EQ(E_FAIL, control->AddClip(path.c_str(), 2, 1)) << "the file's old probe was taken";
}

// The file is probed and let go of: it can be deleted right after admission.
TEST_F(ClipAdmissionTest, ReleasesTheFileAfterProbing) {
    const std::string path = Write(Clip(1, 3));
    ASSERT_EQ(S_OK, control->AddClip(path.c_str(), 0, 0));
    EXPECT_TRUE(DeleteFileA(path.c_str())) << "error " << GetLastError();
}

}  // namespace

// --- The reason of a refusal, as a host reads it -------------------------------------------

// The description of the calling thread's error object, or why there is none.
std::string ErrorDescription() {
    Microsoft::WRL::ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info) return "(no error object)";
    BSTR description = nullptr;
    if (FAILED(info->GetDescription(&description)) || description == nullptr) return "(no description)";
    char text[4096] = {};
    WideCharToMultiByte(CP_ACP, 0, description, -1, text, sizeof text, nullptr, nullptr);
    SysFreeString(description);
    return text;
}

// A filter made by the built module's class factory, as a host that has loaded the module makes it.
class AdmissionReasonTest : public enginetest::ClipFileTest {
public:
    // For the cases' file writers.
    std::string WriteClip(const dvtest::FixtureRecipe& recipe) { return Write(recipe); }
    const dvtest::ScopedTempDir& Temp() const { return temp; }

protected:
    void SetUp() override {
        enginetest::ClipFileTest::SetUp();
        ASSERT_EQ(S_OK, modules.Status());
        ASSERT_EQ(S_OK, modules.Create(IID_PPV_ARGS(&control)));
    }

    static dvtest::ModuleFilterFactory modules;
    Microsoft::WRL::ComPtr<IClipSequenceControl2> control;
};

dvtest::ModuleFilterFactory AdmissionReasonTest::modules(
    dvtest::Wide(dvtest::WindowsPathFromUnix(DVCLIPSOURCE_MODULE_PATH)));

// What a refusal case writes: the path handed to AddClip, or nothing for a case without a file.
using CaseFile = std::string (*)(AdmissionReasonTest& test);

struct ReasonCase {
    const char* name;
    CaseFile file;
    DWORD firstFrame;
    DWORD frameCount;
    HRESULT expected;
    const char* reason;  // the description is "PATH: " and this
};

void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.name; }

class AdmissionReasons : public AdmissionReasonTest, public ::testing::WithParamInterface<ReasonCase> {};

dvtest::FixtureRecipe Damaged(dvtest::FileKind kind, Damage damage, DWORD frames = 3) {
    dvtest::FixtureRecipe recipe = Clip(1, frames);
    recipe.kind = kind;
    recipe.damage = damage;
    return recipe;
}

// Each kind of refusal a file or a range can meet, through AddClip; the first PAL clip of the list
// is admitted first, so that another system has a list to differ from.
TEST_P(AdmissionReasons, TheErrorObjectTellsWhy) {
    const ReasonCase& c = GetParam();
    const std::string first = Write(Clip(9, 40));
    ASSERT_EQ(S_OK, control->AddClip(first.c_str(), 0, 0));
    EXPECT_EQ("(no error object)", ErrorDescription()) << "an admitted clip leaves none";

    const std::string path = c.file(*this);
    EXPECT_EQ(c.expected, control->AddClip(path.c_str(), c.firstFrame, c.frameCount));
    EXPECT_EQ(path + ": " + c.reason, ErrorDescription());
    EXPECT_EQ(40u, TotalFrames(control.Get())) << "a refused clip changes nothing";
}

std::string Forty(AdmissionReasonTest& test) { return test.WriteClip(Clip(2, 40)); }

const ReasonCase reasonCases[] = {
    {"Missing", [](AdmissionReasonTest& t) { return t.Temp().File("missing.avi"); }, 0, 0, E_FAIL, "not found"},
    {"Folder", [](AdmissionReasonTest& t) { return t.Temp().Path(); }, 0, 0, E_FAIL, "a folder, not a clip file"},
    {"NotADvFile",
     [](AdmissionReasonTest& t) {
         const std::string path = t.Temp().File("text.avi");
         dvtest::WriteWholeFile(path, std::vector<BYTE>(500, 'x'));
         return path;
     },
     0, 0, E_FAIL,
     "not a DV file: neither an AVI file nor DV frames; taken are type-1 DV AVI (one interleaved 'dvsd' stream), "
     "type-2 DV AVI (a DV video stream, its sound in a stream of its own) and raw DV (.dv, .dif)"},
    {"DamagedStructure",
     [](AdmissionReasonTest& t) { return t.WriteClip(Damaged(dvtest::FileKind::Type1Avi, Damage::NoMovi)); }, 0, 0,
     E_FAIL,
     "a damaged AVI file: its chunks run past the lists that hold them, or its headers, index or frame list are "
     "incomplete or name streams it does not declare"},
    {"NoDvStream",
     [](AdmissionReasonTest& t) { return t.WriteClip(Damaged(dvtest::FileKind::Type1Avi, Damage::WrongHandler)); }, 0,
     0, E_FAIL,
     "an AVI file without a DV stream: its first stream is 'iavs' with handler 'cvid'; taken are type-1 DV AVI (one "
     "interleaved 'dvsd' stream), type-2 DV AVI (a DV video stream, its sound in a stream of its own) and raw DV (.dv, "
     ".dif)"},
    {"Type2NotWholeFrames",
     [](AdmissionReasonTest& t) { return t.WriteClip(Damaged(dvtest::FileKind::Type2Avi, Damage::HalfFrameChunks)); },
     0, 0, E_FAIL, "a type-2 DV AVI whose DV stream's chunks are not whole SD DV frames (of 120,000 or 144,000 bytes)"},
    {"RawOfFiftyMegabitFrames",
     [](AdmissionReasonTest& t) { return t.WriteClip(Damaged(dvtest::FileKind::RawDv, Damage::TwoChannelFrames)); }, 0,
     0, E_FAIL, "a raw DV file whose frames are not 25 Mbit/s SD DV frames of 120,000 or 144,000 bytes"},
    {"RawShorterThanAFrame",
     [](AdmissionReasonTest& t) {
         const std::string path = t.WriteClip(Damaged(dvtest::FileKind::RawDv, Damage::None, 1));
         std::vector<BYTE> bytes = dvtest::ReadWholeFile(path);
         bytes.resize(bytes.size() / 2);
         dvtest::WriteWholeFile(path, bytes);
         return path;
     },
     0, 0, E_FAIL, "a raw DV file shorter than one frame"},
    {"NoFrameRate",
     [](AdmissionReasonTest& t) { return t.WriteClip(Damaged(dvtest::FileKind::Type1Avi, Damage::ZeroRate)); }, 0, 0,
     E_FAIL, "its stream header gives no frame rate"},
    {"OversizedBuffer",
     [](AdmissionReasonTest& t) {
         dvtest::FixtureRecipe recipe = Clip(3, 3);
         recipe.suggestedBufferSize = 4u << 20;
         return t.WriteClip(recipe);
     },
     0, 0, E_FAIL, "its stream header claims frames larger than any DV frame (the file looks damaged)"},
    {"RangePastTheEnd", Forty, 30, 20, E_FAIL,
     "frames 30 to 49 lie outside the clip, whose frames are 0 to 39 (40 frames)"},
    {"RestFromPastTheEnd", Forty, 40, 0, E_FAIL,
     "frames from 40 on lie outside the clip, whose frames are 0 to 39 (40 frames)"},
    {"RangeBeforeTheStreamStart",
     [](AdmissionReasonTest& t) {
         dvtest::FixtureRecipe recipe = Clip(4, 5);
         recipe.start = 2;
         return t.WriteClip(recipe);
     },
     1, 1, E_FAIL, "frames 1 to 1 lie outside the clip, whose frames are 2 to 4 (3 frames)"},
    {"RangeOfTheLastFramesOfTheCounter", Forty, 4294967280u, 16, E_FAIL,
     "frames 4294967280 to 4294967295 lie outside the clip, whose frames are 0 to 39 (40 frames)"},
    {"OtherDvSystem", [](AdmissionReasonTest& t) { return t.WriteClip(Clip(5, 3, DvSystem::Ntsc525)); }, 0, 0, E_FAIL,
     "another DV system (525/60 NTSC) than the first clip's (625/50 PAL)"},
};

INSTANTIATE_TEST_SUITE_P(Refusals, AdmissionReasons, ::testing::ValuesIn(reasonCases),
                         [](const ::testing::TestParamInfo<ReasonCase>& info) { return info.param.name; });

// The refusals of the path itself, before any file is looked at, and a file held open by another
// program, through both methods.
TEST_F(AdmissionReasonTest, PathsAndLockedFilesAreNamed) {
    EXPECT_EQ(E_POINTER, control->AddClip(nullptr, 0, 0));
    EXPECT_EQ("no path was given", ErrorDescription());
    EXPECT_EQ(E_INVALIDARG, control->AddClipW(nullptr, 0, 0));
    EXPECT_EQ("no path was given", ErrorDescription());
    const std::string tooLong(ClipEngine::kMaxPathLength + 1, 'x');
    EXPECT_EQ(E_INVALIDARG, control->AddClip(tooLong.c_str(), 0, 0));
    EXPECT_EQ("the path is too long for the filter", ErrorDescription());
    const std::wstring tooLongWide(ClipEngine::kMaxWidePathLength + 1, L'x');
    EXPECT_EQ(E_INVALIDARG, control->AddClipW(tooLongWide.c_str(), 0, 0));
    EXPECT_EQ("the path is too long for the filter", ErrorDescription());

    const std::string locked = Write(Clip(6, 3));
    {
        UniqueFile holder(CreateFileA(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(holder.valid());
        EXPECT_EQ(E_FAIL, control->AddClipW(dvtest::Wide(locked).c_str(), 0, 0));
        EXPECT_EQ(locked + ": cannot be opened: 0x80070020", ErrorDescription().substr(0, locked.size() + 30));
    }
    EXPECT_EQ(S_OK, control->AddClipW(dvtest::Wide(locked).c_str(), 0, 0));
    EXPECT_EQ("(no error object)", ErrorDescription());
}

// A host asks ISupportErrorInfo before it trusts the thread's error object.
TEST_F(AdmissionReasonTest, SupportsErrorInfoForTheControlInterfacesOnly) {
    Microsoft::WRL::ComPtr<ISupportErrorInfo> support;
    ASSERT_EQ(S_OK, control.As(&support));
    EXPECT_EQ(S_OK, support->InterfaceSupportsErrorInfo(IID_IClipSequenceControl));
    EXPECT_EQ(S_OK, support->InterfaceSupportsErrorInfo(IID_IClipSequenceControl2));
    EXPECT_EQ(S_FALSE, support->InterfaceSupportsErrorInfo(IID_IBaseFilter));
    EXPECT_EQ(S_FALSE, support->InterfaceSupportsErrorInfo(IID_IFileSourceFilter));
}
