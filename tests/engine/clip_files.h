// Fixture clips for engine tests: each test gets a scratch directory under Wine and writes
// stamped DV AVI files into it.
#pragma once

#include "engine/clip_engine.h"
#include "tests/support/dv_avi_fixture.h"
#include "tests/support/test_paths.h"
#include "tests/engine/sample_allocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace dvclip {

namespace enginetest {

inline dvtest::FixtureRecipe Clip(DWORD fileId, DWORD frameCount, DvSystem system = DvSystem::Pal625) {
    dvtest::FixtureRecipe recipe;
    recipe.system = system;
    recipe.fileId = fileId;
    recipe.frameCount = frameCount;
    return recipe;
}

// A clip into the engine as the filter's AddClipW puts it there: admission with the engine's
// probe cache, then the append.
inline HRESULT Admit(ClipEngine& engine, const std::wstring& path, DWORD firstFrame, DWORD frameCount) {
    ProbedClip probed;
    const AdmissionOutcome outcome = ProbeClipForAdmission(path.c_str(), ClipEngine::kMaxWidePathLength, firstFrame,
                                                           frameCount, engine.KnownProbes(), &probed);
    if (!outcome.Taken()) return outcome.result;
    return engine.AppendClips(&probed, 1, false);
}

inline HRESULT Admit(ClipEngine& engine, const std::string& path, DWORD firstFrame, DWORD frameCount) {
    return Admit(engine, dvtest::Wide(path), firstFrame, frameCount);
}

inline bool SameDvInfo(const DVINFO& a, const DVINFO& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// One frame from the engine into a sample of samples: what the engine answered and, when it
// answered S_OK, the sample's bytes, times and sync point.
struct ProducedFrame {
    HRESULT result = E_UNEXPECTED;
    std::vector<BYTE> bytes;
    REFERENCE_TIME start = -1;
    REFERENCE_TIME stop = -1;
    bool syncPoint = false;
};

inline ProducedFrame ProduceFrameFrom(ClipEngine& engine, SampleAllocator& samples) {
    ProducedFrame produced;
    ComPtr<IMediaSample> sample = samples.Take();
    if (!sample) return produced;
    produced.result = engine.ProduceFrame(sample.Get());
    if (produced.result != S_OK) return produced;
    BYTE* buffer = nullptr;
    EXPECT_EQ(S_OK, sample->GetPointer(&buffer));
    produced.bytes.assign(buffer, buffer + sample->GetActualDataLength());
    EXPECT_EQ(S_OK, sample->GetTime(&produced.start, &produced.stop));
    produced.syncPoint = sample->IsSyncPoint() == S_OK;
    return produced;
}

class ClipFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(com.get()));
        ASSERT_TRUE(temp.Valid());
    }

    // Writes the clip to a file of its own and answers its Windows path.
    std::string Write(const dvtest::FixtureRecipe& recipe) {
        std::string path = temp.File("clip" + std::to_string(++written) + ".avi");
        EXPECT_EQ(S_OK, dvtest::WriteDvAvi(path, recipe)) << path;
        return path;
    }

    ComApartment com;
    dvtest::ScopedTempDir temp;
    int written = 0;
};

}  // namespace enginetest

}  // namespace dvclip
