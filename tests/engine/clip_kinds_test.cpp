// The kinds of DV file a clip can be - type-1 and type-2 DV AVI, raw DV - alone and mixed in one
// list; frames inside 'rec ' lists; a single RIFF past 2 GiB; wide and long paths.
#include "engine/clip_engine.h"
#include "engine/clip_reader.h"

#include "tests/engine/clip_files.h"
#include "tests/engine/sample_allocator.h"
#include "tests/filter/clip_filter_harness.h"
#include "tests/support/fixture_mutator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace dvclip;

namespace {

using dvtest::Damage;
using dvtest::FileKind;
using dvtest::FixtureRecipe;
using dvtest::RecordLists;
using enginetest::Admit;
using enginetest::ComPtr;
using enginetest::SameDvInfo;

const char* KindName(FileKind kind) {
    switch (kind) {
    case FileKind::Type1Avi: return "type-1";
    case FileKind::Type2Avi: return "type-2";
    case FileKind::RawDv: return "raw";
    }
    return "?";
}

FixtureRecipe Recipe(FileKind kind, DvSystem system, DWORD frames) {
    FixtureRecipe recipe;
    recipe.kind = kind;
    recipe.system = system;
    recipe.frameCount = frames;
    return recipe;
}

class ClipKindsTest : public enginetest::ClipFileTest {
protected:
    void SetUp() override {
        ClipFileTest::SetUp();
        ASSERT_EQ(S_OK, samples.Commit(4, 144000));
    }

    enginetest::ProducedFrame ProduceOne(ClipEngine& engine) { return enginetest::ProduceFrameFrom(engine, samples); }

    // Plays the engine's list to its end; every frame must be the next of expected, in order.
    void ExpectPlays(ClipEngine& engine, const std::vector<std::vector<BYTE>>& expected, LONGLONG frameDuration) {
        ASSERT_EQ(S_OK, engine.ResetStreamCounters());
        for (size_t i = 0; i < expected.size(); ++i) {
            const enginetest::ProducedFrame produced = ProduceOne(engine);
            ASSERT_EQ(S_OK, produced.result) << "frame " << i;
            EXPECT_TRUE(produced.bytes == expected[i]) << "frame " << i << " is not the frame asked for";
            EXPECT_EQ(frameDuration * static_cast<LONGLONG>(i), produced.start) << "frame " << i;
        }
        EXPECT_EQ(S_FALSE, ProduceOne(engine).result) << "more frames than asked for";
        EXPECT_EQ(S_OK, engine.RewindClips());
    }

    std::string WriteNamed(const FixtureRecipe& recipe, const std::string& name) {
        const std::string path = temp.File(name);
        EXPECT_EQ(S_OK, dvtest::WriteDvAvi(path, recipe)) << path;
        return path;
    }

    enginetest::SampleAllocator samples;
};

// The same stamped frames as a type-1 file, a type-2 file and a raw file: each kind alone offers
// the same stream (frame size and DVINFO: a type-2 or raw file's is built from its first frame's
// packs), and a list that mixes them delivers exactly the frames asked for.
TEST_F(ClipKindsTest, MixedKindsDeliverTheAskedFramesWithOneStreamType) {
    for (DvSystem system : {DvSystem::Pal625, DvSystem::Ntsc525}) {
        SCOPED_TRACE(system == DvSystem::Pal625 ? "PAL" : "NTSC");
        std::string paths[3];
        for (FileKind kind : {FileKind::Type1Avi, FileKind::Type2Avi, FileKind::RawDv}) {
            FixtureRecipe recipe = Recipe(kind, system, 10);
            recipe.junkEvery = kind == FileKind::Type1Avi ? 4 : 0;
            paths[static_cast<int>(kind)] = Write(recipe);

            ClipEngine alone;
            ASSERT_EQ(S_OK, Admit(alone, paths[static_cast<int>(kind)], 0, 0)) << KindName(kind);
            EXPECT_EQ(dvtest::FrameSize(system), alone.FrameSize()) << KindName(kind);
            EXPECT_TRUE(SameDvInfo(dvtest::DefaultDvInfo(system), alone.DvInfo())) << KindName(kind);
        }

        struct Range {
            FileKind kind;
            DWORD first, count;
        };
        const Range ranges[] = {{FileKind::RawDv, 7, 2}, {FileKind::Type1Avi, 2, 3}, {FileKind::Type2Avi, 5, 3},
                                {FileKind::RawDv, 0, 1}, {FileKind::Type2Avi, 8, 0}, {FileKind::Type1Avi, 9, 1}};
        ClipEngine engine;
        std::vector<std::vector<BYTE>> expected;
        const FixtureRecipe frames = Recipe(FileKind::Type1Avi, system, 10);
        for (const Range& r : ranges) {
            ASSERT_EQ(S_OK, Admit(engine, paths[static_cast<int>(r.kind)], r.first, r.count)) << KindName(r.kind);
            const DWORD count = r.count != 0 ? r.count : 10 - r.first;
            for (DWORD i = r.first; i < r.first + count; ++i) expected.push_back(dvtest::ExpectedFrame(frames, i));
        }
        EXPECT_TRUE(SameDvInfo(dvtest::DefaultDvInfo(system), engine.DvInfo()));
        ExpectPlays(engine, expected, dvtest::FrameDuration(system));
        EXPECT_TRUE(SameDvInfo(dvtest::DefaultDvInfo(system), engine.DvInfo())) << "after the clips were opened";
    }
}

// Through the file's index (idx1 and the OpenDML indexes of the DV stream, which skip the sound
// chunks), a type-2 file is positioned on the very frame the chunk walk finds.
TEST_F(ClipKindsTest, TypeTwoPositioningByIndexSelectsTheFrameTheWalkWould) {
    struct Layout {
        const char* name;
        DWORD framesPerRiff;
        DWORD junkEvery;
    };
    for (const Layout& layout : {Layout{"one RIFF", 0, 0}, Layout{"OpenDML", 3, 2}}) {
        SCOPED_TRACE(layout.name);
        FixtureRecipe recipe = Recipe(FileKind::Type2Avi, DvSystem::Pal625, 8);
        recipe.framesPerRiff = layout.framesPerRiff;
        recipe.junkEvery = layout.junkEvery;
        const std::wstring path = dvtest::Wide(Write(recipe));
        for (DWORD first : {0u, 1u, 4u, 7u}) {
            std::vector<BYTE> frames[2];
            for (FramePositioning positioning : {FramePositioning::ChunkWalk, FramePositioning::IndexWhenConsistent}) {
                ClipReader reader;
                ClipFormat format;
                ASSERT_EQ(S_OK, reader.Open(path.c_str(), first, &format, positioning)) << first;
                EXPECT_EQ(positioning == FramePositioning::IndexWhenConsistent, reader.PositionedByIndex()) << first;
                std::vector<BYTE>& frame = frames[positioning == FramePositioning::ChunkWalk ? 0 : 1];
                frame.resize(format.frameSize);
                ASSERT_EQ(S_OK, reader.ReadFrame(frame.data())) << first;
            }
            EXPECT_TRUE(frames[0] == dvtest::ExpectedFrame(recipe, first)) << "the walk's frame " << first;
            EXPECT_TRUE(frames[1] == frames[0]) << "the index's frame " << first;
        }
    }
}

// Frame n of a raw file lies at n x frame size: opening deep in the file costs what opening at
// its start costs.
TEST_F(ClipKindsTest, RawPositioningCostsAConstantNumberOfReads) {
    FixtureRecipe recipe = Recipe(FileKind::RawDv, DvSystem::Ntsc525, 30);
    const std::wstring path = dvtest::Wide(Write(recipe));
    FileAccessCounts counts[2];
    const DWORD firsts[2] = {0, 29};
    for (int i = 0; i < 2; ++i) {
        ClipReader reader;
        ClipFormat format;
        ASSERT_EQ(S_OK, reader.Open(path.c_str(), firsts[i], &format));
        EXPECT_EQ(dvtest::FrameSize(DvSystem::Ntsc525), format.frameSize);
        EXPECT_EQ(dvtest::FrameDuration(DvSystem::Ntsc525), format.frameDuration);
        counts[i] = reader.AccessCounts();
        std::vector<BYTE> frame(format.frameSize);
        ASSERT_EQ(S_OK, reader.ReadFrame(frame.data()));
        EXPECT_TRUE(frame == dvtest::ExpectedFrame(recipe, firsts[i]));
        if (i == 1) {
            EXPECT_EQ(E_FAIL, reader.ReadFrame(frame.data())) << "a frame past the last";
        }
    }
    EXPECT_EQ(counts[0].reads, counts[1].reads);
    EXPECT_EQ(counts[0].seeks, counts[1].seeks);
    EXPECT_LE(counts[1].reads, 4u);
}

// Files that are not of the kinds, or whose frames are not whole SD frames, are refused at
// admission; a raw file cut inside a frame holds the whole frames before the cut.
TEST_F(ClipKindsTest, WholeFramesOnly) {
    struct Case {
        const char* name;
        FileKind kind;
        DWORD frames;
        Damage damage;
        DWORD firstFrame, frameCount;
        HRESULT expected;
        DWORD played;  // when admitted: frames up to the end of the list
    };
    const Case cases[] = {
        {"type-2 frames split in two chunks", FileKind::Type2Avi, 3, Damage::HalfFrameChunks, 0, 0, E_FAIL, 0},
        {"raw frames of twice the SD size", FileKind::RawDv, 3, Damage::TwoChannelFrames, 0, 0, E_FAIL, 0},
        {"raw file shorter than a frame", FileKind::RawDv, 1, Damage::TruncatedFrame, 0, 0, E_FAIL, 0},
        {"raw file cut inside its last frame", FileKind::RawDv, 4, Damage::TruncatedFrame, 0, 0, S_OK, 3},
        {"raw range into the cut frame", FileKind::RawDv, 4, Damage::TruncatedFrame, 1, 3, E_FAIL, 0},
        {"raw range up to the cut frame", FileKind::RawDv, 4, Damage::TruncatedFrame, 1, 2, S_OK, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureRecipe recipe = Recipe(c.kind, DvSystem::Pal625, c.frames);
        recipe.damage = c.damage;
        const std::string path = Write(recipe);
        ClipEngine engine;
        ASSERT_EQ(c.expected, Admit(engine, path, c.firstFrame, c.frameCount));
        if (c.expected != S_OK) continue;
        std::vector<std::vector<BYTE>> expected;
        for (DWORD i = 0; i < c.played; ++i) expected.push_back(dvtest::ExpectedFrame(recipe, c.firstFrame + i));
        ExpectPlays(engine, expected, dvtest::FrameDuration(DvSystem::Pal625));
    }
    // Text that happens to start like nothing DV is no clip either.
    const std::string text = temp.File("notes.dv");
    ASSERT_EQ(S_OK, dvtest::WriteWholeFile(text, std::vector<BYTE>(200000, 'x')));
    ClipEngine engine;
    EXPECT_EQ(E_FAIL, Admit(engine, text, 0, 0));
}

// Interleaving writers wrap each frame (with its sound) in a LIST 'rec ': the frames inside are
// the clip's frames, in every list or in one among plain chunks, found by the walk and the index.
TEST_F(ClipKindsTest, FramesInsideRecordListsPlay) {
    struct Case {
        const char* name;
        FileKind kind;
        RecordLists lists;
        DWORD junkEvery;
    };
    const Case cases[] = {
        {"type-1, every frame in a list", FileKind::Type1Avi, RecordLists::EveryFrame, 1},
        {"type-1, one list among plain chunks", FileKind::Type1Avi, RecordLists::FrameOneOnly, 0},
        {"type-2, every frame and its sound in a list", FileKind::Type2Avi, RecordLists::EveryFrame, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureRecipe recipe = Recipe(c.kind, DvSystem::Pal625, 5);
        recipe.recordLists = c.lists;
        recipe.junkEvery = c.junkEvery;
        const std::string path = Write(recipe);
        for (DWORD first : {0u, 2u}) {
            ClipEngine engine;
            ASSERT_EQ(S_OK, Admit(engine, path, first, 0));
            std::vector<std::vector<BYTE>> expected;
            for (DWORD i = first; i < 5; ++i) expected.push_back(dvtest::ExpectedFrame(recipe, i));
            ExpectPlays(engine, expected, dvtest::FrameDuration(DvSystem::Pal625));
        }
        for (DWORD first : {1u, 4u}) {
            ClipReader reader;
            ClipFormat format;
            ASSERT_EQ(S_OK, reader.Open(dvtest::Wide(path).c_str(), first, &format));
            EXPECT_TRUE(reader.PositionedByIndex()) << "idx1 names the lists and the frames in them";
            std::vector<BYTE> frame(format.frameSize);
            ASSERT_EQ(S_OK, reader.ReadFrame(frame.data()));
            EXPECT_TRUE(frame == dvtest::ExpectedFrame(recipe, first)) << first;
        }
    }
}

// A single-RIFF file whose first RIFF ends past 2 GiB (old capture tools wrote them up to
// 4 GiB) is admitted, and its frames past 2 GiB play. The gap before the frames is a file hole.
TEST_F(ClipKindsTest, ASingleRiffPastTwoGiBPlaysItsFramesPastTwoGiB) {
    FixtureRecipe recipe = Recipe(FileKind::Type1Avi, DvSystem::Pal625, 4);
    recipe.sparseGapBytes = (5ull << 30) / 2;  // 2.5 GiB
    recipe.sparseFrames = true;
    dvtest::FixtureLayout layout;
    const std::string path = temp.File("long.avi");
    ASSERT_EQ(S_OK, dvtest::WriteDvAvi(path, recipe, &layout));
    ASSERT_GT(layout.frameDataOffsets.front(), 1ull << 31);
    ClipEngine engine;
    ASSERT_EQ(S_OK, Admit(engine, path, 1, 0));
    std::vector<std::vector<BYTE>> expected;
    for (DWORD i = 1; i < 4; ++i) expected.push_back(dvtest::ExpectedFrame(recipe, i));
    ExpectPlays(engine, expected, dvtest::FrameDuration(DvSystem::Pal625));
    ASSERT_TRUE(DeleteFileA(path.c_str()));
}

// Paths outside the ANSI code page and past MAX_PATH, through the wide methods; the ANSI methods
// see the same list in the code page.
TEST_F(ClipKindsTest, WidePathsOutsideTheCodePageAndPastMaxPath) {
    const std::wstring folder = dvtest::Wide(temp.Path());
    // "é" is in the ANSI code page of a Western system, "日本" in none of them.
    const std::wstring unicodeName = folder + L"\\clip \u00e9\u65e5\u672c.dv";
    ASSERT_TRUE(
        MoveFileW(dvtest::Wide(Write(Recipe(FileKind::RawDv, DvSystem::Pal625, 3))).c_str(), unicodeName.c_str()));

    // A folder chain past MAX_PATH, made through the extended-length form; the clip is named
    // without it.
    std::wstring longFolder = folder;
    for (int level = 0; level < 3; ++level) {
        longFolder += L"\\" + std::wstring(100, static_cast<wchar_t>(L'a' + level)) + L"\u00e9";
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + longFolder).c_str(), nullptr)) << GetLastError();
    }
    const std::wstring longName = longFolder + L"\\\u51fa\u529b.avi";
    ASSERT_GT(longName.size(), static_cast<size_t>(MAX_PATH));
    ASSERT_TRUE(MoveFileW(dvtest::Wide(Write(Recipe(FileKind::Type2Avi, DvSystem::Pal625, 3))).c_str(),
                          (L"\\\\?\\" + longName).c_str()));

    ClipEngine engine;
    ASSERT_EQ(S_OK, Admit(engine, unicodeName, 1, 1));
    ASSERT_EQ(S_OK, Admit(engine, longName, 0, 2));
    EXPECT_EQ(E_FAIL, Admit(engine, folder + L"\\\u65e5\u672c-missing.dv", 0, 0));

    wchar_t widePath[1024];
    DWORD first = 0, count = 0;
    ASSERT_EQ(S_OK, engine.GetCurrentClipW(widePath, 1024, &first, &count));
    EXPECT_EQ(unicodeName, widePath);
    // The ANSI form of a name the code page lacks is lossy: it names no file.
    char narrowPath[1024] = {};
    ASSERT_EQ(S_OK, engine.GetCurrentClip(narrowPath, sizeof narrowPath, &first, &count));
    char expectedNarrow[1024] = {};
    WideCharToMultiByte(CP_ACP, 0, unicodeName.c_str(), -1, expectedNarrow, sizeof expectedNarrow, nullptr, nullptr);
    EXPECT_STREQ(expectedNarrow, narrowPath);
    dvtest::ClipFilter filter;
    ASSERT_EQ(S_OK, dvtest::CreateClipFilter(&filter));
    EXPECT_EQ(E_FAIL, filter.control->AddClip(narrowPath, 0, 0));

    const FixtureRecipe frames = Recipe(FileKind::Type1Avi, DvSystem::Pal625, 3);
    ExpectPlays(engine,
                {dvtest::ExpectedFrame(frames, 1), dvtest::ExpectedFrame(frames, 0), dvtest::ExpectedFrame(frames, 1)},
                dvtest::FrameDuration(DvSystem::Pal625));

    EXPECT_EQ(E_POINTER, engine.GetCurrentClipW(nullptr, 4, &first, &count));

    // The temporary folder's owner removes what ANSI paths reach.
    EXPECT_TRUE(DeleteFileW((L"\\\\?\\" + longName).c_str()));
    for (; longFolder != folder; longFolder.erase(longFolder.rfind(L'\\'))) {
        EXPECT_TRUE(RemoveDirectoryW((L"\\\\?\\" + longFolder).c_str()));
    }
    EXPECT_TRUE(DeleteFileW(unicodeName.c_str()));
}

}  // namespace
