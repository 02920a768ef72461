// The fast part of the malformed-input campaign: a few hundred fixed seeds, a cut at every
// region of every base file, the damage that the platform's AVIFile cannot take, and a subset
// played through the filter in a real graph. The long campaign is malformed_clip_campaign_stress.cpp.
#include "tests/engine/malformed_clip_campaign.h"

#include <gtest/gtest.h>

#include <functional>

using namespace dvclip;

namespace dvclip::enginetest {
namespace {

using Range = MalformedClipCampaign::Range;

constexpr FOURCC Fcc(const char (&s)[5]) { return mmioFOURCC(s[0], s[1], s[2], s[3]); }

void PutDword(std::vector<BYTE>* bytes, size_t offset, DWORD value) {
    ASSERT_LE(offset + 4, bytes->size());
    std::memcpy(bytes->data() + offset, &value, 4);
}

class MalformedClipTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(com.get()));
        ASSERT_TRUE(temp.Valid());
        ASSERT_TRUE(campaign.Prepare(temp));
    }

    ComApartment com;
    dvtest::ScopedTempDir temp;
    MalformedClipCampaign campaign;
};

TEST_F(MalformedClipTest, FixedSeedsEndInRefusalOrAnOrderlyEnd) {
    constexpr DWORD cases = 400;
    const ULONGLONG started = GetTickCount64();
    const CampaignCounts counts = campaign.RunEngineCases(0, cases);
    EXPECT_EQ(cases, counts.cases);
    // The damage is varied enough that every ending occurs.
    EXPECT_GT(counts.refused, 0u);
    EXPECT_GT(counts.endedCleanly, 0u);
    EXPECT_GT(counts.endedByError, 0u);
    std::printf(
        "%zu cases in %llu ms: %zu refused, %zu played to the end, %zu ended by an error, %zu unplayable; "
        "%zu frames\n",
        counts.cases, GetTickCount64() - started, counts.refused, counts.endedCleanly, counts.endedByError,
        counts.unplayable, counts.frames);
}

// A file cut inside or at the edge of every chunk's header and data, of every base layout.
TEST_F(MalformedClipTest, CutAtEveryRegionEndsInRefusalOrAnOrderlyEnd) {
    size_t cuts = 0;
    for (size_t base = 0; base < campaign.BaseCount(); ++base) {
        const dvtest::FixtureMutator& mutator = campaign.Base(base);
        const std::vector<BYTE>& whole = mutator.Original();
        for (const dvtest::ChunkSite& chunk : mutator.Chunks()) {
            const size_t dataStart = chunk.offset + (chunk.isList ? 12 : 8);
            const size_t end = chunk.offset + 8 + chunk.size;
            for (size_t cut :
                 {chunk.offset, chunk.offset + 4, dataStart, dataStart + size_t{chunk.size / 2}, end - 1}) {
                if (cut >= whole.size()) continue;
                const std::vector<BYTE> cutFile(whole.begin(), whole.begin() + cut);
                const CaseOutcome outcome = campaign.RunEngineCase(cutFile, {0, 0});
                EXPECT_EQ("", outcome.fault) << "base " << base << " cut at " << cut;
                ++cuts;
            }
        }
    }
    EXPECT_GT(cuts, 100u);
}

// Damage that crashes the platform's AVIFile library when it opens the file: admission refuses
// the file before the library sees it. And a frame size taken from a damaged index, which no
// allocator grants: the stream could never start.
TEST_F(MalformedClipTest, DamageTheAviLibraryOrTheAllocatorCannotTakeIsRefused) {
    struct Case {
        const char* name;
        size_t base;
        std::function<void(const dvtest::FixtureMutator&, std::vector<BYTE>*)> damage;
    };
    constexpr size_t streamCount = 24 + 8;   // in avih's data, after its chunk header
    constexpr size_t streamLength = 32 + 8;  // in strh's
    auto avih = [](const dvtest::FixtureMutator& m) { return m.OffsetOf(Fcc("avih")); };
    auto strh = [](const dvtest::FixtureMutator& m) { return m.OffsetOf(Fcc("strh")); };
    auto idx1 = [](const dvtest::FixtureMutator& m) { return m.OffsetOf(Fcc("idx1")); };
    const Case cases[] = {
        {"main header claims no stream", 0,
         [&](const dvtest::FixtureMutator& m, std::vector<BYTE>* b) { PutDword(b, avih(m) + streamCount, 0); }},
        {"main header claims two streams", 0,
         [&](const dvtest::FixtureMutator& m, std::vector<BYTE>* b) { PutDword(b, avih(m) + streamCount, 2); }},
        {"stream list is not a stream list", 0,
         [](const dvtest::FixtureMutator& m, std::vector<BYTE>* b) {
             PutDword(b, m.OffsetOf(Fcc("LIST"), Fcc("strl")) + 8, Fcc("AVI "));
         }},
        {"stream length overflows the frame table", 0,
         [&](const dvtest::FixtureMutator& m, std::vector<BYTE>* b) {
             PutDword(b, strh(m) + streamLength, 0x10000000);
         }},
        {"index size runs past the file", 0,
         [&](const dvtest::FixtureMutator& m, std::vector<BYTE>* b) { PutDword(b, idx1(m) + 4, 0xFFFFFFFF); }},
        {"frame list size runs past the file", 0,
         [](const dvtest::FixtureMutator& m, std::vector<BYTE>* b) {
             PutDword(b, m.OffsetOf(Fcc("LIST"), Fcc("movi")) + 4, 0xFFFFFFF8);
         }},
        {"index entry of an undeclared stream", 0,
         [&](const dvtest::FixtureMutator& m, std::vector<BYTE>* b) { PutDword(b, idx1(m) + 8, Fcc("01wb")); }},
        {"index entry claims a frame of 256 MiB", 0,
         [&](const dvtest::FixtureMutator& m, std::vector<BYTE>* b) { PutDword(b, idx1(m) + 8 + 12, 0x10000000); }},
        {"audio chunk of an undeclared stream, the index disowned by the main header", 1,
         [&](const dvtest::FixtureMutator& m, std::vector<BYTE>* b) { PutDword(b, avih(m) + 8 + 12, 0); }},
        {"audio chunk of an undeclared stream without an index", 1,
         [](const dvtest::FixtureMutator& m, std::vector<BYTE>* b) { *b = m.WithoutChunks(Fcc("idx1")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BYTE> bytes = campaign.Base(c.base).Original();
        c.damage(campaign.Base(c.base), &bytes);
        const CaseOutcome outcome = campaign.RunEngineCase(bytes, {0, 0});
        EXPECT_EQ("", outcome.fault);
        EXPECT_FALSE(outcome.admitted);
    }
}

// Damage peculiar to the type-2 and raw kinds, which the reader must refuse rather than play
// something else: a type-2 DV stream that is no longer DV, a sound stream's chunks named as a
// stream the file does not declare, a raw file whose first or second frame does not open with a
// first-channel header block. And damage it must take: the sound stream's list gone.
TEST_F(MalformedClipTest, DamagedTypeTwoAndRawFilesAreRefusedOrPlayedInOrder) {
    constexpr size_t typeTwoBase = 5;
    constexpr size_t rawBase = 7;
    struct Case {
        const char* name;
        size_t base;
        std::function<void(const dvtest::FixtureMutator&, std::vector<BYTE>*)> damage;
        bool admitted;
    };
    auto videoHeader = [](const dvtest::FixtureMutator& m) { return m.OffsetOf(Fcc("strh")) + 8; };
    const size_t palFrame = dvtest::FrameSize(DvSystem::Pal625);
    const Case cases[] = {
        {"video handler no longer DV", typeTwoBase,
         [&](const dvtest::FixtureMutator& m, std::vector<BYTE>* b) { PutDword(b, videoHeader(m) + 4, Fcc("cvid")); },
         false},
        {"video stream no longer video", typeTwoBase,
         [&](const dvtest::FixtureMutator& m, std::vector<BYTE>* b) { PutDword(b, videoHeader(m), Fcc("txts")); },
         false},
        {"sound chunks of an undeclared stream in idx1", typeTwoBase,
         [](const dvtest::FixtureMutator& m, std::vector<BYTE>* b) {
             PutDword(b, m.OffsetOf(Fcc("idx1")) + 8 + 16, Fcc("02wb"));
         },
         false},
        {"first video chunk cut to half a frame", typeTwoBase,
         [](const dvtest::FixtureMutator& m, std::vector<BYTE>* b) { PutDword(b, m.OffsetOf(Fcc("00dc")) + 4, 72000); },
         false},
        {"raw header block gone", rawBase, [](const dvtest::FixtureMutator&, std::vector<BYTE>* b) { (*b)[0] = 0x3F; },
         false},
        {"raw second frame of another system", rawBase,
         [&](const dvtest::FixtureMutator&, std::vector<BYTE>* b) { (*b)[palFrame + 3] &= 0x7F; }, false},
        {"raw second frame a second channel", rawBase,
         [&](const dvtest::FixtureMutator&, std::vector<BYTE>* b) { (*b)[palFrame + 1] |= 0x08; }, false},
        {"raw third frame's header gone", rawBase,
         [&](const dvtest::FixtureMutator&, std::vector<BYTE>* b) { (*b)[2 * palFrame] = 0x3F; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BYTE> bytes = campaign.Base(c.base).Original();
        c.damage(campaign.Base(c.base), &bytes);
        const CaseOutcome outcome = campaign.RunEngineCase(bytes, {0, 0});
        EXPECT_EQ("", outcome.fault);
        EXPECT_EQ(c.admitted, outcome.admitted);
    }
}

// OpenDML files that lack one index or all of them: admitted or not, they play to an orderly end.
TEST_F(MalformedClipTest, ContinuationsWithoutAnIndexEndInAnOrderlyWay) {
    constexpr size_t openDmlBase = 2;
    const dvtest::FixtureMutator& mutator = campaign.Base(openDmlBase);
    ASSERT_NE(static_cast<size_t>(-1), mutator.OffsetOf(Fcc("RIFF"), Fcc("AVIX")));
    for (const char* index : {"idx1", "indx", "ix00"}) {
        SCOPED_TRACE(index);
        const FOURCC id = mmioFOURCC(index[0], index[1], index[2], index[3]);
        for (Range range : {Range{0, 0}, Range{3, 1}}) {
            const CaseOutcome outcome = campaign.RunEngineCase(mutator.WithoutChunks(id), range);
            EXPECT_EQ("", outcome.fault) << "range from " << range.firstFrame;
        }
    }
}

// A subset of the fixed seeds through the filter in a real graph, as an application plays them.
TEST_F(MalformedClipTest, FixedSeedsThroughTheFilterInAGraph) {
    size_t ran = 0;
    for (DWORD seed = 0; seed < 60; ++seed) {
        const dvtest::Mutant mutant = campaign.MutantOf(seed);
        bool played = false;
        EXPECT_EQ("", campaign.RunGraphCase(mutant.bytes, MalformedClipCampaign::RangeOf(seed), &played))
            << mutant.description;
        ran += played ? 1 : 0;
    }
    EXPECT_GT(ran, 10u);
}

TEST_F(MalformedClipTest, MutatorGivesTheSameDamageForTheSameSeed) {
    size_t changed = 0;
    for (DWORD seed = 0; seed < 50; ++seed) {
        const dvtest::Mutant first = campaign.MutantOf(seed);
        const dvtest::Mutant again = campaign.MutantOf(seed);
        EXPECT_EQ(first.bytes, again.bytes) << first.description;
        EXPECT_EQ(first.description, again.description);
        changed += first.bytes != campaign.Base(seed % campaign.BaseCount()).Original() ? 1 : 0;
    }
    EXPECT_GT(changed, 45u);
}

TEST_F(MalformedClipTest, MutatorRemovesChunksAndMendsTheListsAroundThem) {
    const dvtest::FixtureMutator& openDml = campaign.Base(2);
    const std::vector<BYTE> withoutIndex = openDml.WithoutChunks(Fcc("ix00"));
    const dvtest::FixtureMutator reparsed(withoutIndex);
    EXPECT_EQ(static_cast<size_t>(-1), reparsed.OffsetOf(Fcc("ix00")));
    // Every frame chunk is still found by a walk of the mended sizes.
    auto frames = [](const dvtest::FixtureMutator& m) {
        return std::count_if(m.Chunks().begin(), m.Chunks().end(),
                             [](const dvtest::ChunkSite& c) { return c.id == Fcc("00dc"); });
    };
    EXPECT_EQ(frames(openDml), frames(reparsed));
    EXPECT_EQ(4, frames(reparsed));
}

}  // namespace
}  // namespace dvclip::enginetest
