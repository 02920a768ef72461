#include "engine/clip_engine.h"

#include "tests/engine/clip_files.h"
#include "tests/support/step_watchdog.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace dvclip;

namespace {

using dvtest::Damage;
using dvtest::DvSystem;
using enginetest::Clip;
using enginetest::SameDvInfo;

struct Entry {
    HRESULT result;
    std::string path;
    DWORD first = 0;
    DWORD count = 0;
};

Entry Current(ClipEngine& engine) {
    char path[ClipEngine::kMaxPathLength + 1] = {};
    Entry entry;
    entry.result = engine.GetCurrentClip(path, sizeof path, &entry.first, &entry.count);
    entry.path = path;
    return entry;
}

DWORD TotalFrames(ClipEngine& engine) {
    DWORD opened, clipDelivered, clipCount, position, total = 0;
    EXPECT_EQ(S_OK, engine.GetStatus(&opened, &clipDelivered, &clipCount, &position, &total));
    return total;
}

class ClipAdmissionTest : public enginetest::ClipFileTest {
protected:
    // The engine as it was must be the engine as it is: a refused clip leaves no trace.
    void ExpectUntouched(ClipEngine& engine, DWORD frameSize, const DVINFO& dvInfo, const Entry& current,
                         DWORD totalFrames) {
        EXPECT_EQ(frameSize, engine.FrameSize());
        EXPECT_TRUE(SameDvInfo(dvInfo, engine.DvInfo()));
        Entry now = Current(engine);
        EXPECT_EQ(current.result, now.result);
        EXPECT_EQ(current.path, now.path);
        EXPECT_EQ(current.first, now.first);
        EXPECT_EQ(current.count, now.count);
        EXPECT_EQ(totalFrames, TotalFrames(engine));
    }

    ClipEngine engine;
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

// An admitted clip is stored with its resolved range; a refused one leaves the engine as it was,
// its frame size and DVINFO included. The clips are NTSC, so that a clip taken for the first one
// would visibly replace the engine's PAL defaults.
TEST_P(ClipAdmissionCases, AdmitsOrRefusesTheRange) {
    const AdmissionCase& c = GetParam();
    dvtest::FixtureRecipe recipe = Clip(4, c.frames, DvSystem::Ntsc);
    recipe.start = c.start;
    recipe.damage = c.damage;
    const std::string path = Write(recipe);

    const Entry before = Current(engine);
    ASSERT_EQ(E_FAIL, before.result);
    EXPECT_EQ(c.expected, engine.AddClip(path.c_str(), c.firstFrame, c.frameCount));
    if (c.expected != S_OK) {
        ExpectUntouched(engine, ClipEngine::kDefaultFrameSize, ClipEngine::defaultDvInfo, before, 0);
        return;
    }
    const Entry stored = Current(engine);
    EXPECT_EQ(S_OK, stored.result);
    EXPECT_EQ(path, stored.path);
    EXPECT_EQ(c.storedFirst, stored.first);
    EXPECT_EQ(c.storedCount, stored.count);
    EXPECT_EQ(c.storedCount, TotalFrames(engine));
    EXPECT_EQ(dvtest::FrameSize(DvSystem::Ntsc), engine.FrameSize());
    EXPECT_TRUE(SameDvInfo(dvtest::DefaultDvInfo(DvSystem::Ntsc), engine.DvInfo()));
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
    EXPECT_EQ(E_FAIL, engine.AddClip(temp.File("missing.avi").c_str(), 0, 0));
    EXPECT_EQ(E_FAIL, Current(engine).result);
}

// The clip list stores 1023 characters: a longer path is refused rather than cut short and
// later opening another file.
TEST_F(ClipAdmissionTest, PathLongerThanTheListStoresIsRefused) {
    const std::string base = Write(Clip(1, 3));
    std::string tooLong = base + std::string(ClipEngine::kMaxPathLength + 1 - base.size(), 'x');
    ASSERT_EQ(ClipEngine::kMaxPathLength + 1, tooLong.size());
    EXPECT_EQ(E_INVALIDARG, engine.AddClip(tooLong.c_str(), 0, 0));

    // At the limit it is probed like any other path (and this one names no file).
    tooLong.pop_back();
    EXPECT_EQ(E_FAIL, engine.AddClip(tooLong.c_str(), 0, 0));
    EXPECT_EQ(E_POINTER, engine.AddClip(nullptr, 0, 0));
    EXPECT_EQ(E_FAIL, Current(engine).result);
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
    ASSERT_EQ(S_OK, engine.AddClip(Write(firstRecipe).c_str(), 0, 0));
    const DWORD frameSize = dvtest::FrameSize(c.first);
    EXPECT_EQ(frameSize, engine.FrameSize());
    EXPECT_TRUE(SameDvInfo(firstDvInfo, engine.DvInfo()));

    dvtest::FixtureRecipe secondRecipe = Clip(2, 3, c.second);
    secondRecipe.suggestedBufferSize = dvtest::FrameSize(c.second) + 64;
    const Entry current = Current(engine);
    EXPECT_EQ(c.expected, engine.AddClip(Write(secondRecipe).c_str(), 1, 2));
    ExpectUntouched(engine, frameSize, firstDvInfo, current, c.expected == S_OK ? 4 + 2 : 4);
}

const SystemCase systemCases[] = {
    {"PalThenPal", DvSystem::Pal, DvSystem::Pal, S_OK},
    {"NtscThenNtsc", DvSystem::Ntsc, DvSystem::Ntsc, S_OK},
    {"PalThenNtsc", DvSystem::Pal, DvSystem::Ntsc, E_FAIL},
    {"NtscThenPal", DvSystem::Ntsc, DvSystem::Pal, E_FAIL},
};

INSTANTIATE_TEST_SUITE_P(DvSystems, ClipAdmissionSystems, ::testing::ValuesIn(systemCases),
                         [](const ::testing::TestParamInfo<SystemCase>& info) { return info.param.name; });

// Further ranges of a file admitted before take its probe as long as the file is the same; once
// it has been written anew, they are held to what it holds now.
TEST_F(ClipAdmissionTest, FurtherRangesOfAFileFollowItsChanges) {
    const std::string path = Write(Clip(1, 3));
    ASSERT_EQ(S_OK, engine.AddClip(path.c_str(), 0, 3));
    EXPECT_EQ(S_OK, engine.AddClip(path.c_str(), 2, 1));
    EXPECT_EQ(E_FAIL, engine.AddClip(path.c_str(), 2, 2)) << "past the end of the file";
    ASSERT_EQ(S_OK, dvtest::WriteDvAvi(path, Clip(1, 6)));
    EXPECT_EQ(S_OK, engine.AddClip(path.c_str(), 2, 4)) << "the file's old probe was taken";
    ASSERT_EQ(S_OK, dvtest::WriteDvAvi(path, Clip(1, 2)));
    EXPECT_EQ(E_FAIL, engine.AddClip(path.c_str(), 2, 1)) << "the file's old probe was taken";
}

// The file is probed and let go of: it can be deleted right after admission.
TEST_F(ClipAdmissionTest, ReleasesTheFileAfterProbing) {
    const std::string path = Write(Clip(1, 3));
    ASSERT_EQ(S_OK, engine.AddClip(path.c_str(), 0, 0));
    EXPECT_TRUE(DeleteFileA(path.c_str())) << "error " << GetLastError();
}

}  // namespace
