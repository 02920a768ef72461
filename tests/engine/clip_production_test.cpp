#include "engine/clip_engine.h"

#include "tests/engine/clip_files.h"
#include "tests/engine/message_window.h"
#include "tests/engine/sample_allocator.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using namespace dvclip;

namespace {

using dvtest::FixtureRecipe;
using enginetest::Clip;
using enginetest::ClipFileTest;
using enginetest::ComPtr;

constexpr UINT kClipEndMessage = WM_APP + 7;
constexpr LONGLONG kPalFrame = 144000;

// (file id, frame index) of a stamped frame.
using Stamp = std::pair<DWORD, DWORD>;
using Stamps = std::vector<Stamp>;

struct Produced : enginetest::ProducedFrame {
    Stamp stamp{0, 0};
};

class ClipProductionTest : public enginetest::ClipFileTest {
protected:
    void SetUp() override {
        ClipFileTest::SetUp();
        ASSERT_EQ(S_OK, samples.Commit(10, kPalFrame));
    }

    // Writes the clip (once per file id) and admits [first, first + count) of it.
    void Add(const FixtureRecipe& recipe, DWORD first = 0, DWORD count = 0) {
        auto written = paths.find(recipe.fileId);
        if (written == paths.end()) written = paths.emplace(recipe.fileId, Write(recipe)).first;
        recipes[recipe.fileId] = recipe;
        ASSERT_EQ(S_OK, enginetest::Admit(engine, written->second, first, count));
    }

    Produced ProduceOne() {
        Produced produced;
        static_cast<enginetest::ProducedFrame&>(produced) = enginetest::ProduceFrameFrom(engine, samples);
        if (produced.result != S_OK) return produced;
        EXPECT_TRUE(dvtest::ReadStamp(produced.bytes.data(), produced.bytes.size(), &produced.stamp.first,
                                      &produced.stamp.second));
        return produced;
    }

    // One run as the pin plays it: the counters reset, then frames until the engine ends the run.
    // The run's stamps; *ending gets the result that ended it.
    Stamps PlayRun(HRESULT* ending, LONGLONG frameDuration = 400000) {
        EXPECT_EQ(S_OK, engine.ResetStreamCounters());
        Stamps stamps;
        for (;;) {
            Produced produced = ProduceOne();
            if (produced.result != S_OK) {
                *ending = produced.result;
                return stamps;
            }
            EXPECT_EQ(frameDuration * static_cast<LONGLONG>(stamps.size()), produced.start);
            stamps.push_back(produced.stamp);
        }
    }

    // What the pin does when a run has ended with S_FALSE, and then on a stop and the worker's end.
    void EndRunAsThePinDoes() {
        if (engine.LimitReached()) {
            engine.HoldPlaceAfterLimit();
        } else {
            EXPECT_EQ(S_OK, engine.RewindClips());
        }
        EXPECT_EQ(S_OK, engine.RewindUnlessLimitReached());
        EXPECT_EQ(S_OK, engine.CloseIdleClip());
    }

    std::string PathOf(DWORD fileId) { return paths[fileId]; }

    enginetest::SampleAllocator samples;
    ClipEngine engine;
    std::map<DWORD, std::string> paths;
    std::map<DWORD, FixtureRecipe> recipes;
};

struct Status {
    DWORD clipsOpened, clipFramesDelivered, clipFrameCount, position, totalFrames;
};

Status StatusOf(ClipEngine& engine) {
    Status s = {};
    EXPECT_EQ(S_OK,
              engine.GetStatus(&s.clipsOpened, &s.clipFramesDelivered, &s.clipFrameCount, &s.position, &s.totalFrames));
    return s;
}

std::string CurrentPath(ClipEngine& engine, HRESULT expected = S_OK) {
    char path[ClipEngine::kMaxPathLength + 1] = {};
    DWORD first = 0, count = 0;
    EXPECT_EQ(expected, engine.GetCurrentClip(path, sizeof path, &first, &count));
    return path;
}

DWORD ClipClosed(ClipEngine& engine) {
    DWORD closed = 7;
    EXPECT_EQ(S_OK, engine.GetClipClosed(&closed));
    return closed;
}

bool CanDelete(const std::string& path) { return DeleteFileA(path.c_str()) != FALSE; }

class ClipProductionSystems : public ClipProductionTest, public ::testing::WithParamInterface<DvSystem> {};

// Two clips of three frames: six whole frames with gapless times, the end-of-clip message on the
// fourth call (before the second clip opens) and on the seventh (which ends the stream).
TEST_P(ClipProductionSystems, TwoClipsOfThreeFramesGiveSixSamples) {
    const DvSystem system = GetParam();
    const LONGLONG duration = dvtest::FrameDuration(system);
    Add(Clip(1, 3, system));
    Add(Clip(2, 3, system));
    enginetest::MessageWindow window;
    ASSERT_TRUE(window.Handle());
    ASSERT_EQ(S_OK, engine.SetNotifyWindow(window.Handle(), kClipEndMessage));
    ASSERT_EQ(S_OK, engine.ResetStreamCounters());

    const int messagesAfterCall[] = {0, 0, 0, 1, 0, 0, 1};
    for (int call = 0; call < 6; ++call) {
        SCOPED_TRACE("call " + std::to_string(call + 1));
        Produced produced = ProduceOne();
        ASSERT_EQ(S_OK, produced.result);
        const DWORD fileId = call < 3 ? 1 : 2;
        const DWORD index = static_cast<DWORD>(call % 3);
        EXPECT_EQ(Stamp(fileId, index), produced.stamp);
        EXPECT_TRUE(produced.bytes == dvtest::ExpectedFrame(recipes[fileId], index));
        EXPECT_EQ(duration * call, produced.start);
        EXPECT_EQ(duration * (call + 1), produced.stop);
        EXPECT_TRUE(produced.syncPoint);
        EXPECT_EQ(messagesAfterCall[call], window.Drain(kClipEndMessage));
    }
    EXPECT_EQ(S_FALSE, ProduceOne().result);
    EXPECT_FALSE(engine.LimitReached());
    EXPECT_EQ(messagesAfterCall[6], window.Drain(kClipEndMessage));

    // The end of the list leaves the engine on the first clip, at position 0, with no clip open.
    EXPECT_EQ(PathOf(1), CurrentPath(engine));
    EXPECT_EQ(1u, ClipClosed(engine));
    EXPECT_EQ(0u, StatusOf(engine).position);
    EXPECT_TRUE(CanDelete(PathOf(2))) << "the last clip is still open";
}

INSTANTIATE_TEST_SUITE_P(DvSystems, ClipProductionSystems, ::testing::Values(DvSystem::Pal625, DvSystem::Ntsc525),
                         [](const ::testing::TestParamInfo<DvSystem>& info) {
                             return info.param == DvSystem::Pal625 ? "Pal" : "Ntsc";
                         });

struct ListedClip {
    DWORD fileId;
    DWORD framesInFile;
    DWORD junkEvery;
    DWORD framesPerRiff;
    DWORD first;
    DWORD count;
};

struct RangeCase {
    const char* name;
    std::vector<ListedClip> clips;
    Stamps expected;
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class ClipProductionRanges : public ClipProductionTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(ClipProductionRanges, PlaysEachClipsRangeInListOrder) {
    for (const ListedClip& listed : GetParam().clips) {
        FixtureRecipe recipe = Clip(listed.fileId, listed.framesInFile);
        recipe.junkEvery = listed.junkEvery;
        recipe.framesPerRiff = listed.framesPerRiff;
        Add(recipe, listed.first, listed.count);
    }
    HRESULT ending = E_UNEXPECTED;
    EXPECT_EQ(GetParam().expected, PlayRun(&ending));
    EXPECT_EQ(S_FALSE, ending);
    EXPECT_FALSE(engine.LimitReached());
}

const RangeCase rangeCases[] = {
    {"CutRanges", {{1, 6, 0, 0, 2, 3}, {2, 4, 1, 0, 0, 0}}, {{1, 2}, {1, 3}, {1, 4}, {2, 0}, {2, 1}, {2, 2}, {2, 3}}},
    {"OpenDmlThenSingleFrame", {{1, 7, 0, 2, 3, 3}, {2, 2, 0, 0, 1, 1}}, {{1, 3}, {1, 4}, {1, 5}, {2, 1}}},
    {"SameFileTwice", {{1, 4, 2, 0, 0, 2}, {1, 4, 2, 0, 1, 0}}, {{1, 0}, {1, 1}, {1, 1}, {1, 2}, {1, 3}}},
    // The file stays open from one range of it to the next: on from where it stands, back, on
    // past a frame, and again after another file came between.
    {"SameFileOnBackAndAfterAnother",
     {{1, 6, 0, 0, 0, 2},
      {1, 6, 0, 0, 2, 2},
      {1, 6, 0, 0, 1, 1},
      {1, 6, 0, 0, 3, 1},
      {2, 3, 0, 0, 0, 1},
      {1, 6, 0, 0, 5, 1}},
     {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 1}, {1, 3}, {2, 0}, {1, 5}}},
    {"OneFrameRangesAcrossContinuations",
     {{1, 7, 1, 2, 0, 1},
      {1, 7, 1, 2, 1, 1},
      {1, 7, 1, 2, 2, 1},
      {1, 7, 1, 2, 3, 1},
      {1, 7, 1, 2, 6, 1},
      {1, 7, 1, 2, 0, 1}},
     {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 6}, {1, 0}}},
};

INSTANTIATE_TEST_SUITE_P(Lists, ClipProductionRanges, ::testing::ValuesIn(rangeCases),
                         [](const ::testing::TestParamInfo<RangeCase>& info) { return info.param.name; });

TEST_F(ClipProductionTest, EmptyListEndsAtOnce) {
    ASSERT_EQ(S_OK, engine.SetSizeLimit(1));
    EXPECT_EQ(S_FALSE, ProduceOne().result);
    EXPECT_FALSE(engine.LimitReached());
    EXPECT_EQ(0u, StatusOf(engine).position);
    EXPECT_EQ(1u, ClipClosed(engine));
}

// Without a window, or with one that no longer exists, production goes on as before.
TEST_F(ClipProductionTest, ProducesWithoutAWindowToNotify) {
    Add(Clip(1, 2));
    Add(Clip(2, 1));
    enginetest::MessageWindow window;
    const HWND gone = window.Handle();
    window.Destroy();
    const HWND windows[] = {nullptr, gone};
    for (HWND notified : windows) {
        ASSERT_EQ(S_OK, engine.SetNotifyWindow(notified, kClipEndMessage));
        HRESULT ending = E_UNEXPECTED;
        EXPECT_EQ(Stamps({{1, 0}, {1, 1}, {2, 0}}), PlayRun(&ending));
        EXPECT_EQ(S_FALSE, ending);
    }
}

class ClipProductionLimits : public ClipProductionTest, public ::testing::WithParamInterface<LONGLONG> {};

// Runs cut by a byte limit, joined, are the uninterrupted stream: each run takes every frame that
// fits within the limit (at least one), and the frame that does not fit opens the next run.
TEST_P(ClipProductionLimits, JoinedRunsAreTheUninterruptedStream) {
    const LONGLONG limit = GetParam();
    Add(Clip(1, 3));
    Add(Clip(2, 3));
    enginetest::MessageWindow window;
    ASSERT_EQ(S_OK, engine.SetNotifyWindow(window.Handle(), kClipEndMessage));
    ASSERT_EQ(S_OK, engine.SetSizeLimit(limit));

    Stamps joined;
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        HRESULT ending = E_UNEXPECTED;
        const Stamps stamps = PlayRun(&ending);
        ASSERT_EQ(S_FALSE, ending);
        joined.insert(joined.end(), stamps.begin(), stamps.end());
        const LONGLONG runBytes = kPalFrame * static_cast<LONGLONG>(stamps.size());
        const bool limited = engine.LimitReached();
        EndRunAsThePinDoes();
        if (!limited) break;
        ASSERT_FALSE(stamps.empty());
        EXPECT_TRUE(runBytes <= limit || stamps.size() == 1) << runBytes << " bytes";
        EXPECT_GT(runBytes + kPalFrame, limit) << "a frame that fits was held back";
    }
    EXPECT_EQ(Stamps({{1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}}), joined);
    EXPECT_EQ(2, window.Drain(kClipEndMessage));
    // Only delivered frames are counted, and the runs after the first resumed inside the list.
    LONGLONG delivered = -1;
    EXPECT_EQ(S_OK, engine.GetFramesDelivered(&delivered));
    EXPECT_EQ(6, delivered);
    LONG percent = -1;
    EXPECT_EQ(S_OK, engine.GetProgress(&percent));
    EXPECT_EQ(100, percent);
}

INSTANTIATE_TEST_SUITE_P(Limits, ClipProductionLimits,
                         ::testing::Values(1, kPalFrame - 1, kPalFrame, 2 * kPalFrame, 2 * kPalFrame + kPalFrame / 2,
                                           3 * kPalFrame, 4 * kPalFrame - 1, 100 * kPalFrame));

struct LimitSetting {
    bool inMegabytes;
    LONGLONG value;
    HRESULT expected;
};

struct LimitCase {
    const char* name;
    std::vector<LimitSetting> settings;
    size_t firstRunFrames;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class ClipProductionLimitSettings : public ClipProductionTest, public ::testing::WithParamInterface<LimitCase> {};

// What the setters leave as the limit shows in the length of the first run of a 16-frame clip.
TEST_P(ClipProductionLimitSettings, SetTheLimitOfTheNextRun) {
    Add(Clip(1, 16));
    for (const LimitSetting& setting : GetParam().settings) {
        const HRESULT hr = setting.inMegabytes ? engine.SetSizeLimitMB(static_cast<DWORD>(setting.value))
                                               : engine.SetSizeLimit(setting.value);
        EXPECT_EQ(setting.expected, hr) << setting.value;
    }
    HRESULT ending = E_UNEXPECTED;
    EXPECT_EQ(GetParam().firstRunFrames, PlayRun(&ending).size());
}

const LimitCase limitCases[] = {
    {"NoLimit", {}, 16},
    {"TwoMegabytes", {{true, 2, S_OK}}, 14},                // 2097152 bytes
    {"MegabytesFormedIn64Bits", {{true, 4097, S_OK}}, 16},  // 32 bits would make it 1 MiB
    {"OneMegabyteRefused", {{true, 2, S_OK}, {true, 1, E_FAIL}}, 14},
    {"ZeroMegabytesRefused", {{true, 0, E_FAIL}}, 16},
    {"OneByte", {{false, 1, S_OK}}, 1},
    {"ZeroBytesRefused", {{false, 3 * kPalFrame, S_OK}, {false, 0, E_FAIL}}, 3},
    {"NegativeBytesRefused", {{false, 3 * kPalFrame, S_OK}, {false, -kPalFrame, E_FAIL}}, 3},
    {"LastSettingCounts", {{true, 2, S_OK}, {false, 5 * kPalFrame, S_OK}}, 5},
};

INSTANTIATE_TEST_SUITE_P(Setters, ClipProductionLimitSettings, ::testing::ValuesIn(limitCases),
                         [](const ::testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

TEST_F(ClipProductionTest, LimitSetWhileRunningAppliesFromTheNextFrame) {
    Add(Clip(1, 8));
    ASSERT_EQ(S_OK, engine.ResetStreamCounters());
    ASSERT_EQ(S_OK, ProduceOne().result);
    ASSERT_EQ(S_OK, ProduceOne().result);
    ASSERT_EQ(S_OK, engine.SetSizeLimit(3 * kPalFrame));
    EXPECT_EQ(S_OK, ProduceOne().result);
    EXPECT_EQ(S_FALSE, ProduceOne().result);
    EXPECT_TRUE(engine.LimitReached());
}

enum class Step { Produce, ResetCounters, Rewind };

struct StatusStep {
    Step step;
    HRESULT result;
    Status status;
    LONGLONG framesDelivered;
    HRESULT progressResult;
    LONG percent;
    DWORD clipClosed;
};

// The figures of the control interface, call by call, over a list of two clips of two frames.
TEST_F(ClipProductionTest, ReportsProgressAndStatus) {
    Add(Clip(1, 2));
    Add(Clip(2, 3), 1, 2);
    const StatusStep steps[] = {
        {Step::ResetCounters, S_OK, {0, 0, 0, 0, 4}, 0, S_OK, 0, 1},
        {Step::Produce, S_OK, {1, 1, 2, 1, 4}, 1, S_OK, 25, 0},
        {Step::Produce, S_OK, {1, 2, 2, 2, 4}, 2, S_OK, 50, 0},
        {Step::Produce, S_OK, {2, 1, 2, 3, 4}, 3, S_OK, 75, 0},
        {Step::Produce, S_OK, {2, 2, 2, 4, 4}, 4, S_OK, 100, 0},
        {Step::Produce, S_FALSE, {2, 2, 2, 0, 4}, 4, S_OK, 100, 1},
        // Played on without a new start, the list runs past 100 percent.
        {Step::Produce, S_OK, {3, 1, 2, 1, 4}, 5, E_FAIL, 0, 0},
        // A run that resumes inside a clip keeps counting ...
        {Step::ResetCounters, S_OK, {3, 1, 2, 1, 4}, 5, E_FAIL, 0, 0},
        // ... one that starts from a clip boundary counts from 0.
        {Step::Rewind, S_OK, {3, 1, 2, 0, 4}, 5, E_FAIL, 0, 1},
        {Step::ResetCounters, S_OK, {3, 1, 2, 0, 4}, 0, S_OK, 0, 1},
    };
    int number = 0;
    for (const StatusStep& s : steps) {
        SCOPED_TRACE("step " + std::to_string(++number));
        switch (s.step) {
        case Step::Produce: EXPECT_EQ(s.result, ProduceOne().result); break;
        case Step::ResetCounters: EXPECT_EQ(s.result, engine.ResetStreamCounters()); break;
        case Step::Rewind: EXPECT_EQ(s.result, engine.RewindClips()); break;
        }
        const Status status = StatusOf(engine);
        EXPECT_EQ(s.status.clipsOpened, status.clipsOpened);
        EXPECT_EQ(s.status.clipFramesDelivered, status.clipFramesDelivered);
        EXPECT_EQ(s.status.clipFrameCount, status.clipFrameCount);
        EXPECT_EQ(s.status.position, status.position);
        EXPECT_EQ(s.status.totalFrames, status.totalFrames);
        LONGLONG frames = -1;
        EXPECT_EQ(S_OK, engine.GetFramesDelivered(&frames));
        EXPECT_EQ(s.framesDelivered, frames);
        LONG percent = -1;
        EXPECT_EQ(s.progressResult, engine.GetProgress(&percent));
        EXPECT_EQ(s.percent, percent);
        EXPECT_EQ(s.clipClosed, ClipClosed(engine));
    }
}

// A sample double whose GetPointer and SetActualDataLength answer what the test asks.
class ScriptedSample : public IMediaSample {
public:
    // reportedSize: what GetSize answers, whatever room the buffer has (a frame's).
    ScriptedSample(HRESULT pointerResult, HRESULT lengthResult, LONG reportedSize)
        : pointerResult_(pointerResult), lengthResult_(lengthResult), reportedSize_(reportedSize) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (riid != IID_IUnknown && riid != IID_IMediaSample) return E_NOINTERFACE;
        *ppv = static_cast<IMediaSample*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetPointer(BYTE** buffer) override {
        *buffer = buffer_.data();
        return pointerResult_;
    }
    LONG STDMETHODCALLTYPE GetSize() override { return reportedSize_; }
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsSyncPoint() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsPreroll() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetPreroll(BOOL) override { return E_NOTIMPL; }
    LONG STDMETHODCALLTYPE GetActualDataLength() override { return 0; }
    HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG) override { return lengthResult_; }
    HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsDiscontinuity() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }

private:
    std::vector<BYTE> buffer_ = std::vector<BYTE>(kPalFrame);
    HRESULT pointerResult_;
    HRESULT lengthResult_;
    LONG reportedSize_;
};

struct SampleFailureCase {
    const char* name;
    HRESULT pointerResult;
    HRESULT lengthResult;
    LONG reportedSize;
    HRESULT expected;
};

void PrintTo(const SampleFailureCase& c, std::ostream* os) { *os << c.name; }

class ClipProductionSampleFailures : public ClipProductionTest,
                                     public ::testing::WithParamInterface<SampleFailureCase> {};

// A sample that cannot take the frame fails the frame without consuming it: the next good sample
// gets that same frame. Never E_NOTIMPL, which the pin would take for "skip and go on".
TEST_P(ClipProductionSampleFailures, FailTheFrameAndConsumeNothing) {
    const SampleFailureCase& c = GetParam();
    Add(Clip(1, 2));
    ASSERT_EQ(S_OK, engine.ResetStreamCounters());
    ScriptedSample sample(c.pointerResult, c.lengthResult, c.reportedSize);
    EXPECT_EQ(c.expected, engine.ProduceFrame(&sample));
    const Status status = StatusOf(engine);
    EXPECT_EQ(0u, status.clipFramesDelivered);
    EXPECT_EQ(0u, status.position);
    Produced next = ProduceOne();
    EXPECT_EQ(S_OK, next.result);
    EXPECT_EQ(Stamp(1, 0), next.stamp);
    EXPECT_EQ(0, next.start);
}

const SampleFailureCase sampleFailureCases[] = {
    {"PointerFails", E_OUTOFMEMORY, S_OK, kPalFrame, E_OUTOFMEMORY},
    {"PointerNotImplemented", E_NOTIMPL, S_OK, kPalFrame, E_FAIL},
    {"PointerAnswersOtherSuccess", S_FALSE, S_OK, kPalFrame, E_FAIL},
    {"LengthRefused", S_OK, VFW_E_BUFFER_OVERFLOW, kPalFrame, VFW_E_BUFFER_OVERFLOW},
    {"LengthNotImplemented", S_OK, E_NOTIMPL, kPalFrame, E_FAIL},
    // A sample that takes any length but tells of less room than a frame gets no frame.
    {"SizeOfNothing", S_OK, S_OK, 0, HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER)},
    {"SizeBelowNothing", S_OK, S_OK, -1, HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER)},
    {"SizeShortOfAFrame", S_OK, S_OK, kPalFrame - 1, HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER)},
};

INSTANTIATE_TEST_SUITE_P(Samples, ClipProductionSampleFailures, ::testing::ValuesIn(sampleFailureCases),
                         [](const ::testing::TestParamInfo<SampleFailureCase>& info) { return info.param.name; });

// A real sample whose buffer is smaller than a frame refuses the frame's length, so nothing is
// read past its end.
TEST_F(ClipProductionTest, SampleSmallerThanAFrameFailsTheFrame) {
    Add(Clip(1, 2));
    enginetest::SampleAllocator small;
    ASSERT_EQ(S_OK, small.Commit(1, 1000));
    ComPtr<IMediaSample> sample = small.Take();
    ASSERT_TRUE(sample);
    EXPECT_TRUE(FAILED(engine.ProduceFrame(sample.Get())));
    EXPECT_EQ(0u, StatusOf(engine).clipFramesDelivered);
}

struct BrokenClipCase {
    const char* name;
    DWORD brokenFileId;
    bool deleteIt;        // deleted after admission; otherwise written with its last frame cut short
    Stamps framesBefore;  // delivered before the failure
    HRESULT expected;
};

void PrintTo(const BrokenClipCase& c, std::ostream* os) { *os << c.name; }

class ClipProductionBrokenClips : public ClipProductionTest, public ::testing::WithParamInterface<BrokenClipCase> {};

// A clip that cannot be read at play ends the stream with the failure (for the graph to hear of);
// the pin's rewind then brings the engine back to the first clip and lets go of the files.
TEST_P(ClipProductionBrokenClips, EndTheStreamWithTheFailure) {
    const BrokenClipCase& c = GetParam();
    for (DWORD fileId = 1; fileId <= 2; ++fileId) {
        FixtureRecipe recipe = Clip(fileId, 3);
        if (fileId == c.brokenFileId && !c.deleteIt) recipe.damage = dvtest::Damage::TruncatedFrame;
        Add(recipe);
    }
    if (c.deleteIt) {
        ASSERT_TRUE(CanDelete(PathOf(c.brokenFileId)));
    }

    HRESULT ending = S_OK;
    EXPECT_EQ(c.framesBefore, PlayRun(&ending));
    EXPECT_EQ(c.expected, ending);
    EXPECT_EQ(S_OK, engine.RewindClips());
    EXPECT_EQ(PathOf(1), CurrentPath(engine));
    EXPECT_EQ(0u, StatusOf(engine).position);
    EXPECT_EQ(1u, ClipClosed(engine));
    for (DWORD fileId = 1; fileId <= 2; ++fileId) {
        const bool exists = fileId != c.brokenFileId || !c.deleteIt;
        if (exists) {
            EXPECT_TRUE(CanDelete(PathOf(fileId))) << fileId;
        }
    }
}

const BrokenClipCase brokenClipCases[] = {
    {"FirstClipDeleted", 1, true, {}, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
    {"SecondClipDeleted", 2, true, {{1, 0}, {1, 1}, {1, 2}}, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
    {"LastFrameCutShort", 1, false, {{1, 0}, {1, 1}}, E_FAIL},
};

INSTANTIATE_TEST_SUITE_P(Clips, ClipProductionBrokenClips, ::testing::ValuesIn(brokenClipCases),
                         [](const ::testing::TestParamInfo<BrokenClipCase>& info) { return info.param.name; });

// While a clip plays nobody may write it; a stop without the limit closes it and rewinds.
TEST_F(ClipProductionTest, StopClosesThePlayingClipAndRewinds) {
    Add(Clip(1, 3));
    Add(Clip(2, 1));
    HRESULT ending = E_UNEXPECTED;
    ASSERT_EQ(S_OK, engine.ResetStreamCounters());
    ASSERT_EQ(S_OK, ProduceOne().result);
    ASSERT_EQ(S_OK, ProduceOne().result);
    UniqueFile writer(CreateFileA(PathOf(1).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(writer.valid()) << "a writer got in while the clip plays";

    EXPECT_EQ(S_OK, engine.RewindUnlessLimitReached());
    EXPECT_EQ(S_OK, engine.CloseIdleClip());
    EXPECT_EQ(PathOf(1), CurrentPath(engine));
    UniqueFile exclusive(
        CreateFileA(PathOf(1).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(exclusive.valid()) << "the clip is still held after the stop";
    exclusive.reset();

    EXPECT_EQ(Stamps({{1, 0}, {1, 1}, {1, 2}, {2, 0}}), PlayRun(&ending)) << "the next run starts afresh";
}

// When the limit ended the run, a stop and the worker's end keep the clip open and the place.
TEST_F(ClipProductionTest, LimitKeepsTheClipOpenAcrossAStop) {
    Add(Clip(1, 3));
    ASSERT_EQ(S_OK, engine.SetSizeLimit(2 * kPalFrame));
    HRESULT ending = E_UNEXPECTED;
    ASSERT_EQ(Stamps({{1, 0}, {1, 1}}), PlayRun(&ending));
    ASSERT_TRUE(engine.LimitReached());
    EndRunAsThePinDoes();
    EXPECT_FALSE(CanDelete(PathOf(1))) << "the clip was let go of";
    EXPECT_EQ(0u, ClipClosed(engine));
    EXPECT_EQ(0u, StatusOf(engine).position);
    EXPECT_EQ(Stamps({{1, 2}}), PlayRun(&ending));
}

// The worker's end closes a clip that was opened but gave no frame, and leaves one in play open.
TEST_F(ClipProductionTest, WorkerEndClosesOnlyAnIdleClip) {
    Add(Clip(1, 3));
    Add(Clip(2, 2));
    ASSERT_EQ(S_OK, engine.ResetStreamCounters());
    ASSERT_EQ(S_OK, ProduceOne().result);
    EXPECT_EQ(S_OK, engine.CloseIdleClip());
    EXPECT_FALSE(CanDelete(PathOf(1))) << "a clip in play was closed";
    EXPECT_EQ(Stamp(1, 1), ProduceOne().stamp);
    EXPECT_EQ(Stamp(1, 2), ProduceOne().stamp);

    // The next call closes the first clip and opens the second, whose frame the sample refuses.
    ScriptedSample refusing(E_OUTOFMEMORY, S_OK, kPalFrame);
    ASSERT_EQ(E_OUTOFMEMORY, engine.ProduceFrame(&refusing));
    EXPECT_EQ(1u, ClipClosed(engine));
    EXPECT_EQ(S_OK, engine.CloseIdleClip());
    EXPECT_TRUE(CanDelete(PathOf(2))) << "the idle clip is still open";
    EXPECT_EQ(PathOf(1), CurrentPath(engine));
    EXPECT_EQ(0u, StatusOf(engine).position);
}

struct AddWhilePlayingCase {
    const char* name;
    DWORD queuedClips;  // clips of two frames, file ids 1...
    int framesPlayedFirst;
    HRESULT currentBefore;  // GetCurrentClip before the new clip is added
    DWORD currentAfter;     // file id of the current clip afterwards
    Stamps rest;
};

void PrintTo(const AddWhilePlayingCase& c, std::ostream* os) { *os << c.name; }

class ClipProductionAddWhilePlaying : public ClipProductionTest,
                                      public ::testing::WithParamInterface<AddWhilePlayingCase> {};

// A clip added while the list plays joins the end of the queue: nothing is replayed or skipped,
// also when the last queued clip is the one playing.
TEST_P(ClipProductionAddWhilePlaying, AppendsToTheQueue) {
    const AddWhilePlayingCase& c = GetParam();
    for (DWORD fileId = 1; fileId <= c.queuedClips; ++fileId) Add(Clip(fileId, 2));
    ASSERT_EQ(S_OK, engine.ResetStreamCounters());
    for (int i = 0; i < c.framesPlayedFirst; ++i) ASSERT_EQ(S_OK, ProduceOne().result);
    CurrentPath(engine, c.currentBefore);

    Add(Clip(9, 2));
    EXPECT_EQ(PathOf(c.currentAfter), CurrentPath(engine));
    EXPECT_EQ(ClipEngine::kDefaultFrameSize, engine.FrameSize());
    Stamps rest;
    for (;;) {
        Produced produced = ProduceOne();
        if (produced.result != S_OK) break;
        rest.push_back(produced.stamp);
    }
    EXPECT_EQ(c.rest, rest);
}

const AddWhilePlayingCase addWhilePlayingCases[] = {
    {"BeforePlay", 2, 0, S_OK, 1, {{1, 0}, {1, 1}, {2, 0}, {2, 1}, {9, 0}, {9, 1}}},
    {"WhileAnEarlierClipPlays", 2, 1, S_OK, 2, {{1, 1}, {2, 0}, {2, 1}, {9, 0}, {9, 1}}},
    {"WhileTheLastClipPlays", 2, 3, E_FAIL, 9, {{2, 1}, {9, 0}, {9, 1}}},
    {"AtTheLastFrameOfTheLastClip", 1, 2, E_FAIL, 9, {{9, 0}, {9, 1}}},
};

INSTANTIATE_TEST_SUITE_P(Moments, ClipProductionAddWhilePlaying, ::testing::ValuesIn(addWhilePlayingCases),
                         [](const ::testing::TestParamInfo<AddWhilePlayingCase>& info) { return info.param.name; });

// Positions in the sequence: three clips of 3, 4 (frames 1-4 of a 6-frame file) and 2 frames,
// starting at sequence frames 0, 3 and 7; 9 in all.
class ClipProductionSeekTest : public ClipProductionTest {
protected:
    void SetUp() override {
        ClipProductionTest::SetUp();
        Add(Clip(1, 3));
        Add(Clip(2, 6), 1, 4);
        Add(Clip(3, 2));
    }
};

TEST_F(ClipProductionSeekTest, APositionIsAClipAndAFrameInIt) {
    const struct {
        const char* name;
        DWORD next;
        DWORD stop;
        Stamps expected;
        int clipEnds;
    } cases[] = {
        {"the start", 0, 9, {{1, 0}, {1, 1}, {1, 2}, {2, 1}, {2, 2}, {2, 3}, {2, 4}, {3, 0}, {3, 1}}, 3},
        {"the last frame of a clip", 2, 9, {{1, 2}, {2, 1}, {2, 2}, {2, 3}, {2, 4}, {3, 0}, {3, 1}}, 3},
        {"inside a clip of a range", 5, 9, {{2, 3}, {2, 4}, {3, 0}, {3, 1}}, 2},
        {"the last frame", 8, 9, {{3, 1}}, 1},
        {"a stop inside a clip", 1, 5, {{1, 1}, {1, 2}, {2, 1}, {2, 2}}, 1},
        {"a stop at a clip boundary", 3, 7, {{2, 1}, {2, 2}, {2, 3}, {2, 4}}, 1},
        {"past the end", 50, 9, {}, 0},
    };
    enginetest::MessageWindow window;
    ASSERT_EQ(S_OK, engine.SetNotifyWindow(window.Handle(), kClipEndMessage));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine.SeekTo(c.next, c.stop);
        const SequencePosition position = engine.Position();
        EXPECT_EQ(std::min<DWORD>(c.next, 9), position.nextFrame);
        EXPECT_EQ(c.stop, position.stopFrame);
        EXPECT_EQ(400000, position.frameDuration);
        HRESULT ending = E_UNEXPECTED;
        EXPECT_EQ(c.expected, PlayRun(&ending));
        EXPECT_EQ(S_FALSE, ending);
        EXPECT_FALSE(engine.LimitReached());
        EXPECT_EQ(c.clipEnds, window.Drain(kClipEndMessage));
        // The end of the stream moves back to the start of the list, and the position tells
        // where the stream ended until the stop; the stop frame stays.
        EXPECT_EQ(std::max(std::min<DWORD>(c.next, 9), c.stop), engine.Position().nextFrame);
        EXPECT_EQ(PathOf(1), CurrentPath(engine));
        EndRunAsThePinDoes();
        EXPECT_EQ(0u, engine.Position().nextFrame);
    }
}

TEST_F(ClipProductionSeekTest, TheCountersFollowTheNewPosition) {
    engine.SeekTo(5, 9);
    // The clip that holds the position is the next one to open.
    EXPECT_EQ(PathOf(2), CurrentPath(engine));
    ASSERT_EQ(S_OK, engine.ResetStreamCounters());
    ASSERT_EQ(S_OK, ProduceOne().result);
    ASSERT_EQ(S_OK, ProduceOne().result);
    const Status status = StatusOf(engine);
    EXPECT_EQ(4u, status.clipFramesDelivered) << "the place in the clip: frames 1-2 skipped, 3-4 delivered";
    EXPECT_EQ(4u, status.clipFrameCount);
    EXPECT_EQ(2u, status.position) << "sample times start again at 0";
    LONGLONG delivered = 0;
    ASSERT_EQ(S_OK, engine.GetFramesDelivered(&delivered));
    EXPECT_EQ(2, delivered);
    LONG percent = 0;
    ASSERT_EQ(S_OK, engine.GetProgress(&percent));
    EXPECT_EQ(7 * 100 / 9, percent);
    EXPECT_EQ(7u, engine.Position().nextFrame);
}

TEST_F(ClipProductionSeekTest, ASeekStartsANewLimitRun) {
    ASSERT_EQ(S_OK, engine.SetSizeLimit(2 * kPalFrame));
    HRESULT ending = E_UNEXPECTED;
    EXPECT_EQ((Stamps{{1, 0}, {1, 1}}), PlayRun(&ending));
    ASSERT_TRUE(engine.LimitReached());
    engine.HoldPlaceAfterLimit();
    engine.SeekTo(6, 9);
    EXPECT_FALSE(engine.LimitReached());
    EXPECT_EQ((Stamps{{2, 4}, {3, 0}}), PlayRun(&ending));
    EXPECT_TRUE(engine.LimitReached());
}

TEST_F(ClipProductionSeekTest, AClipAddedAfterASeekToTheEndIsNextToPlay) {
    engine.SeekTo(9, 9);
    EXPECT_EQ(9u, engine.Position().stopFrame);
    Add(Clip(4, 2));
    EXPECT_EQ(11u, engine.Position().stopFrame) << "a stop at the end stays at the end";
    HRESULT ending = E_UNEXPECTED;
    EXPECT_EQ((Stamps{{4, 0}, {4, 1}}), PlayRun(&ending));
}

// A list admitted whole: one clip that cannot go in keeps all of them out.
TEST_F(ClipFileTest, AppendClipsTakesAllOrNone) {
    ProbedClip pal[2];
    ProbedClip ntsc;
    ProbeCache probes;
    auto probe = [&](const std::string& path, DWORD first, DWORD count, ProbedClip* clip) {
        return ProbeClipForAdmission(dvtest::Wide(path).c_str(), ClipEngine::kMaxWidePathLength, first, count, probes,
                                     clip)
            .result;
    };
    ASSERT_EQ(S_OK, probe(Write(Clip(1, 3)), 0, 0, &pal[0]));
    ASSERT_EQ(S_OK, probe(Write(Clip(2, 5)), 1, 2, &pal[1]));
    const std::string ntscPath = Write(Clip(3, 3, DvSystem::Ntsc525));
    ASSERT_EQ(S_OK, probe(ntscPath, 0, 0, &ntsc));
    EXPECT_EQ(2u, pal[1].frameCount);

    ClipEngine engine;
    const ProbedClip mixed[] = {pal[0], ntsc};
    AdmissionOutcome refusal;
    EXPECT_EQ(E_FAIL, engine.AppendClips(mixed, 2, true, &refusal));
    EXPECT_EQ(AdmissionRefusal::OtherDvSystem, refusal.refusal);
    EXPECT_EQ(dvtest::Wide(ntscPath), refusal.path);
    EXPECT_EQ(0u, engine.Position().frameCount);
    EXPECT_EQ(0, engine.Position().frameDuration);
    ASSERT_EQ(S_OK, engine.AppendClips(pal, 2, true));
    EXPECT_EQ(5u, engine.Position().frameCount);
    EXPECT_EQ(400000, engine.Position().frameDuration) << "known before a clip is opened";
    EXPECT_EQ(E_UNEXPECTED, engine.AppendClips(pal, 1, true)) << "only into an empty list";
    EXPECT_EQ(S_OK, engine.AppendClips(pal, 1, false));
    EXPECT_EQ(E_FAIL, engine.AppendClips(&ntsc, 1, false));
    EXPECT_EQ(8u, engine.Position().frameCount);
}

}  // namespace
