// The whole filter under strain in the runtime's real filter graph (source -> Sample Grabber ->
// Null Renderer, no clock): state changes at random moments, the control interface called from
// four threads while the graph streams and clips are added, and graphs released while they
// run. Every step that could hang runs under a watchdog; afterwards the module's objects are
// all gone, the clip files are let go (shown by opening them without sharing and deleting
// them), and the process holds no more handles than before the campaign.
//
// The campaign sizes are small in 'make test'; the program built with DVTEST_LONG_CAMPAIGN
// runs the long campaign under the stress label ('make stress'). The seeds are fixed.
#include "base/sync_primitives.h"
#include "tests/filter/clip_filter_harness.h"
#include "tests/filter/recording_sink.h"
#include "tests/support/step_watchdog.h"
#include "tests/support/handle_count.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace dvclip;

using dvtest::Bounded;
using Microsoft::WRL::ComPtr;

namespace {

#ifdef DVTEST_LONG_CAMPAIGN
constexpr int kStateCycles = 3000;
constexpr int kControlCycles = 1000;
constexpr int kReleaseRounds = 300;
#else
constexpr int kStateCycles = 500;
constexpr int kControlCycles = 60;
constexpr int kReleaseRounds = 20;
#endif

constexpr size_t kMaxAddedClips = 150;
constexpr DWORD kWaitMs = dvtest::kStepBoundMs;
constexpr LONGLONG kPalFrameBytes = 144000;
// A limit that no run of these tests reaches: the interface cannot switch the limit off.
constexpr LONGLONG kUnreachedLimit = LONGLONG{1} << 50;

// Wall-clock spans of the cycles, reported at the end of a campaign.
class CycleClock {
public:
    void Start() { start_ = GetTickCount64(); }
    void Stop() {
        const ULONGLONG span = GetTickCount64() - start_;
        total_ += span;
        longest_ = std::max(longest_, span);
        ++cycles_;
    }
    void Report(const char* campaign) const {
        std::printf("%s: %d cycles in %llu ms, the longest %llu ms\n", campaign, cycles_, total_, longest_);
    }

private:
    ULONGLONG start_ = 0;
    ULONGLONG total_ = 0;
    ULONGLONG longest_ = 0;
    int cycles_ = 0;
};

class ClipGraphStressTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_HRESULT_SUCCEEDED(com.get());
        ASSERT_TRUE(dir.Valid());
        objectsBefore = objectCount;
    }
    void TearDown() override {
        // Everything of the module is gone, and nothing holds a clip file any more.
        EXPECT_EQ(objectCount, objectsBefore);
        for (const std::string& path : written) {
            EXPECT_TRUE(dvtest::FileIsFree(path)) << path;
            EXPECT_TRUE(DeleteFileA(path.c_str())) << path << ": " << GetLastError();
        }
    }

    // Writes the fixture file of each range (once per file id) and admits the ranges.
    void Admit(IClipSequenceControl* control, std::vector<dvtest::ClipRange>* clips) {
        ASSERT_TRUE(dvtest::AdmitClips(dir, control, clips));
        for (const dvtest::ClipRange& clip : *clips) {
            if (std::find(written.begin(), written.end(), clip.path) == written.end()) written.push_back(clip.path);
        }
    }

    static dvtest::ClipRange Clip(DWORD fileId, DWORD frames, DWORD first = 0, DWORD count = 0) {
        return dvtest::MakeClip(fileId, frames, first, count);
    }

    dvtest::ComApartment com;
    dvtest::ScopedTempDir dir;
    LONG objectsBefore = 0;
    std::vector<std::string> written;
};

// The samples of one run carry the times of a stream position that starts at 0 and runs on
// without a gap, whatever the run was cut short by.
::testing::AssertionResult TimesRunOnFromZero(const std::vector<dvtest::GrabbedSample>& samples) {
    const LONGLONG duration = dvtest::FrameDuration(DvSystem::Pal625);
    for (size_t i = 0; i < samples.size(); ++i) {
        const LONGLONG start = static_cast<LONGLONG>(i) * duration;
        if (samples[i].start != start || samples[i].stop != start + duration) {
            return ::testing::AssertionFailure()
                   << "sample " << i << " of " << samples.size() << " has times [" << samples[i].start << ", "
                   << samples[i].stop << "), expected [" << start << ", " << start + duration << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// Once the byte limit is out of reach, a run plays whatever a limit left of the list, and the
// run after it the whole list, every frame once and in order.
void ExpectWholeListPlays(dvtest::GrabberGraph* graph, IClipSequenceControl* control,
                          const std::vector<dvtest::ClipRange>& clips) {
    ASSERT_EQ(control->SetSizeLimit(kUnreachedLimit), S_OK);
    graph->ClearEvents();
    ASSERT_TRUE(Bounded("the rest of the list", [&] { return graph->RunToCompletion(kWaitMs); }));
    ASSERT_EQ(Bounded("Stop", [&] { return graph->Control()->Stop(); }), S_OK);
    graph->Recorder().Clear();
    graph->Recorder().KeepSampleData(true);
    graph->ClearEvents();
    ASSERT_TRUE(Bounded("the whole list", [&] { return graph->RunToCompletion(kWaitMs); }));
    EXPECT_TRUE(dvtest::SamplesAre(graph->Recorder().Samples(), dvtest::StreamOf(clips),
                                   dvtest::FrameDuration(DvSystem::Pal625)));
    ASSERT_EQ(Bounded("Stop", [&] { return graph->Control()->Stop(); }), S_OK);
}

// Run or Pause, now and then a Pause from running, and a Stop, each after a random short wait:
// the stop finds the worker producing a frame, delivering one, held by the renderer in the
// paused state, waiting for a buffer, or idle after the end of the list or the byte limit.
// Every step ends within the bound, no worker outlives its stop, and every run's times start
// at 0 and run on. A stop without the byte limit in force lets go of every clip file.
TEST_F(ClipGraphStressTest, RunPauseStopAtRandomMomentsNeverHangs) {
    dvtest::ClipFilter clip;
    ASSERT_EQ(dvtest::CreateClipFilter(&clip), S_OK);
    // Short clips, so that many cycles reach the end of the list and the clip boundaries.
    std::vector<dvtest::ClipRange> clips = {Clip(1, 4), Clip(2, 6, 1, 3), Clip(3, 5)};
    Admit(clip.control.Get(), &clips);
    const size_t listFrames = dvtest::StreamOf(clips).size();
    {
        dvtest::GrabberGraph graph;
        ASSERT_EQ(graph.Build(clip.filter.Get()), S_OK);
        graph.Recorder().KeepSampleData(false);
        std::mt19937 random(5150);
        std::mt19937 streamRandom(5151);  // touched only on the streaming thread
        // The moments that random waits reach depend on how fast this machine is at the time: a
        // loaded one may stop no run mid-stream, or none after the end of the list. Every
        // eighth cycle therefore holds the stream at its third sample until the stop is on its
        // way, and every eighth waits for the end of the list, so that both are always tested.
        constexpr size_t kHeldSample = 2;
        std::atomic<bool> holdStream{false};
        SyncEvent held(SyncEvent::Reset::Manual);
        graph.Recorder().SetSampleHook([&](size_t index) {
            if (holdStream && index == kHeldSample) {
                held.Set();
                Sleep(20);
            }
            if (streamRandom() % 8 == 0) Sleep(1);
        });

        CycleClock clock;
        int midStream = 0, atTheEnd = 0, limited = 0;
        size_t delivered = 0;
        for (int cycle = 0; cycle < kStateCycles; ++cycle) {
            const std::string label = "cycle " + std::to_string(cycle);
            enum class Moment { Random, HeldMidStream, AfterTheEnd };
            const Moment moment = cycle % 8 == 3   ? Moment::HeldMidStream
                                  : cycle % 8 == 7 ? Moment::AfterTheEnd
                                                   : Moment::Random;
            // A limit keeps its place for the next run, which would then not play the whole list.
            const bool beforeTheEnd = cycle % 8 == 6;
            const bool withLimit = moment == Moment::Random && !beforeTheEnd && random() % 4 == 0;
            ASSERT_EQ(clip.control->SetSizeLimit(withLimit ? 2 * kPalFrameBytes : kUnreachedLimit), S_OK);
            graph.Recorder().Clear();
            holdStream = moment == Moment::HeldMidStream;
            held.Clear();
            clock.Start();
            const bool run = moment != Moment::Random || random() % 3 != 0;
            ASSERT_TRUE(SUCCEEDED(Bounded(label + ": Run", [&] {
                return run ? graph.Control()->Run() : graph.Control()->Pause();
            }))) << label;
            if (moment == Moment::HeldMidStream) {
                ASSERT_TRUE(Bounded(label + ": the held sample", [&] { return held.Wait(INFINITE); })) << label;
            } else if (moment == Moment::AfterTheEnd) {
                ASSERT_TRUE(Bounded(label + ": the end of the list", [&] {
                    return graph.Recorder().WaitForCount(listFrames, INFINITE);
                })) << label;
            } else {
                const unsigned wait = random() % 5;
                if (wait != 0) Sleep(wait - 1);
            }
            if (moment == Moment::Random && run && random() % 5 == 0) {
                ASSERT_TRUE(SUCCEEDED(Bounded(label + ": Pause", [&] { return graph.Control()->Pause(); }))) << label;
            }
            ASSERT_EQ(Bounded(label + ": Stop", [&] { return graph.Control()->Stop(); }), S_OK) << label;
            clock.Stop();
            ASSERT_FALSE(clip.pin->HasThread()) << label;

            const std::vector<dvtest::GrabbedSample> samples = graph.Recorder().Samples();
            ASSERT_TRUE(TimesRunOnFromZero(samples)) << label;
            delivered += samples.size();
            if (withLimit) {
                ++limited;
            } else {
                ASSERT_TRUE(dvtest::FileIsFree(clips[0].path) && dvtest::FileIsFree(clips[1].path) &&
                            dvtest::FileIsFree(clips[2].path))
                    << label << ": a stop kept a clip open";
            }
            if (samples.size() == listFrames) ++atTheEnd;
            if (!samples.empty() && samples.size() < listFrames && !withLimit) ++midStream;
        }
        clock.Report("Run/Pause/Stop");
        std::printf("  %d stops mid-stream, %d after the whole list, %d with the byte limit; %zu samples\n", midStream,
                    atTheEnd, limited, delivered);
        EXPECT_GT(midStream, kStateCycles / 10) << "few stops came while the worker streamed";
        EXPECT_GT(atTheEnd, 0) << "no run reached the end of the list";

        // After all that, the whole list plays again.
        ExpectWholeListPlays(&graph, clip.control.Get(), clips);
    }
}

// Four threads call the control interface while the test thread runs and stops the graph at
// random moments; the first of them also adds clips all the while, some of them while the last
// clip of the list plays. Every call answers as the interface says, the figures agree with
// each other, and the list that results plays whole and in the order the clips were added.
TEST_F(ClipGraphStressTest, ControlCallsFromFourThreadsWhileStreamingAndAddingClips) {
    dvtest::ClipFilter clip;
    ASSERT_EQ(dvtest::CreateClipFilter(&clip), S_OK);
    std::vector<dvtest::ClipRange> admitted = {Clip(1, 5), Clip(2, 4, 1, 2)};
    Admit(clip.control.Get(), &admitted);
    // The clips the adding thread picks from; their files exist before the threads start.
    std::vector<dvtest::ClipRange> pool = {Clip(3, 3), Clip(4, 6, 2, 3), Clip(5, 2)};
    for (dvtest::ClipRange& clipInPool : pool) {
        clipInPool.path = dir.File("pool" + std::to_string(clipInPool.recipe.fileId) + ".avi");
        ASSERT_EQ(dvtest::WriteDvAvi(clipInPool.path, clipInPool.recipe), S_OK);
        written.push_back(clipInPool.path);
    }

    dvtest::GrabberGraph graph;
    ASSERT_EQ(graph.Build(clip.filter.Get()), S_OK);
    graph.Recorder().KeepSampleData(false);

    std::atomic<bool> done{false};
    std::mutex addedLock;
    std::vector<dvtest::ClipRange> added;  // in the order AddClip answered for them
    std::vector<std::string> faults[4];
    auto caller = [&](int number) {
        dvtest::ComApartment threadCom;
        std::mt19937 random(700 + number);
        DWORD lastTotal = 0;
        auto fault = [&](const std::string& what) {
            if (faults[number].size() < 5) faults[number].push_back(what);
        };
        while (!done) {
            DWORD opened = 0, clipFrames = 0, clipCount = 0, position = 0, total = 0;
            if (clip.control->GetStatus(&opened, &clipFrames, &clipCount, &position, &total) != S_OK) {
                fault("GetStatus failed");
            }
            if (clipFrames > clipCount) fault("more frames delivered of a clip than it holds");
            if (total < lastTotal) fault("totalFrames went down");
            lastTotal = total;
            LONG percent = -1;
            const HRESULT progress = clip.control->GetProgress(&percent);
            if (progress == S_OK ? (percent < 0 || percent > 100) : (progress != E_FAIL || percent != 0)) {
                fault("GetProgress answered " + std::to_string(progress) + " with " + std::to_string(percent));
            }
            LONGLONG frames = -1;
            if (clip.control->GetFramesDelivered(&frames) != S_OK || frames < 0) fault("GetFramesDelivered");
            char path[MAX_PATH] = {};
            DWORD first = 0, count = 0;
            const HRESULT current = clip.control->GetCurrentClip(path, sizeof path, &first, &count);
            if (current == S_OK ? (count == 0 || path[0] == '\0') : current != E_FAIL) fault("GetCurrentClip");
            const LONGLONG limit = random() % 4 == 0 ? 3 * kPalFrameBytes : kUnreachedLimit;
            if (clip.control->SetSizeLimit(limit) != S_OK) fault("SetSizeLimit");
            // Bounded, so that the whole list can still be played and compared at the end.
            if (number == 0 && random() % 2 == 0 && added.size() < kMaxAddedClips) {
                const dvtest::ClipRange& pick = pool[random() % pool.size()];
                std::lock_guard<std::mutex> hold(addedLock);
                if (clip.control->AddClip(pick.path.c_str(), pick.firstFrame, pick.frameCount) != S_OK) {
                    fault("AddClip");
                } else {
                    added.push_back(pick);
                }
            }
            Sleep(random() % 2);
        }
    };
    std::vector<std::thread> callers;
    for (int number = 0; number < 4; ++number) callers.emplace_back(caller, number);

    std::mt19937 random(6060);
    CycleClock clock;
    for (int cycle = 0; cycle < kControlCycles; ++cycle) {
        const std::string label = "cycle " + std::to_string(cycle);
        clock.Start();
        ASSERT_TRUE(SUCCEEDED(Bounded(label + ": Run", [&] { return graph.Control()->Run(); }))) << label;
        Sleep(random() % 6);
        ASSERT_EQ(Bounded(label + ": Stop", [&] { return graph.Control()->Stop(); }), S_OK) << label;
        clock.Stop();
        ASSERT_FALSE(clip.pin->HasThread()) << label;
    }
    done = true;
    for (std::thread& thread : callers) thread.join();
    clock.Report("Run/Stop under control calls");
    for (const std::vector<std::string>& found : faults) {
        for (const std::string& fault : found) ADD_FAILURE() << fault;
    }
    std::printf("  %zu clips added while streaming, %zu samples\n", added.size(), graph.Recorder().Count());
    EXPECT_FALSE(added.empty());

    // The list holds the clips in the order they were added, and plays whole from its start
    // (after a run that plays whatever a byte limit left over).
    admitted.insert(admitted.end(), added.begin(), added.end());
    DWORD opened = 0, clipFrames = 0, clipCount = 0, position = 0, total = 0;
    ASSERT_EQ(clip.control->GetStatus(&opened, &clipFrames, &clipCount, &position, &total), S_OK);
    EXPECT_EQ(total, dvtest::StreamOf(admitted).size());
    ExpectWholeListPlays(&graph, clip.control.Get(), admitted);
}

// A graph released while it runs stops and lets go of its filters: the filter, its pin and
// its worker go, and so do the clip files. The moment varies: just after Run (the runtime's
// graph may still be finishing the Run on a pool thread of its own, which holds the graph
// until then, so the last release can come a moment later on that thread), while streaming,
// with the renderer holding the first sample in the paused state, around the end of the
// stream, after the end of the list, and with a clip held open by the byte limit; the
// application's own reference on the filter goes before or after the graph's.
//
// Around the end, the runtime's Null Renderer holds a reference on the graph while it reports
// the end, so the graph's last release, and with it the filter's stop, may come on the pin's
// own worker thread, inside its end-of-stream call. The rounds after the end and after the
// limit end the chain with the recording sink instead, which shows exactly when the end has
// arrived. The first half of the rounds warms the runtime up; from then on the process's handle
// count must stay where it was, but for what the runtime's graph keeps of every graph made.
TEST_F(ClipGraphStressTest, GraphReleasedWhileRunningLetsGoOfEverything) {
    enum class Moment { AfterRun, Streaming, Paused, AroundTheEnd, AfterTheEnd, AfterTheLimit };
    constexpr int moments = 6;
    // Long enough that a release while streaming never comes near the end of the list.
    std::vector<dvtest::ClipRange> clips;
    for (DWORD fileId = 1; fileId <= 4; ++fileId) clips.push_back(Clip(fileId, 60));
    {
        dvtest::ClipFilter writer;
        ASSERT_EQ(dvtest::CreateClipFilter(&writer), S_OK);
        Admit(writer.control.Get(), &clips);
    }
    std::mt19937 random(8080);
    CycleClock clock;
    int deferred = 0;
    // The runtime sets up a few things of its own once, in the first rounds of some moments.
    constexpr int warmUpRounds = kReleaseRounds / 2;
    size_t handlesAfterWarmUp = 0;
    for (int round = 0; round < kReleaseRounds; ++round) {
        const Moment moment = static_cast<Moment>(random() % moments);
        const bool filterFirst = random() % 2 == 0;
        const std::string label = "round " + std::to_string(round) + ", moment " +
                                  std::to_string(static_cast<int>(moment)) +
                                  (filterFirst ? ", filter first" : ", graph first");
        dvtest::ClipFilter clip;
        ASSERT_EQ(dvtest::CreateClipFilter(&clip), S_OK);
        for (const dvtest::ClipRange& range : clips) {
            ASSERT_EQ(clip.control->AddClip(range.path.c_str(), range.firstFrame, range.frameCount), S_OK);
        }
        if (moment == Moment::AfterTheLimit) {
            ASSERT_EQ(clip.control->SetSizeLimit(3 * kPalFrameBytes), S_OK);
        }
        ComPtr<IGraphBuilder> graph;
        ASSERT_EQ(dvtest::CreateClocklessGraph(&graph), S_OK);
        const bool toTheEnd = moment == Moment::AfterTheEnd || moment == Moment::AfterTheLimit;
        ComPtr<IBaseFilter> grabber, renderer;
        auto sink = std::make_unique<dvtest::RecordingSink>();
        ASSERT_EQ(dvtest::CreateRuntimeFilter(CLSID_SampleGrabber, &grabber), S_OK);
        if (toTheEnd) {
            renderer = sink->Filter();
        } else {
            ASSERT_EQ(dvtest::CreateRuntimeFilter(CLSID_NullRenderer, &renderer), S_OK);
        }
        ASSERT_EQ(dvtest::ConnectChain(graph.Get(), {clip.filter.Get(), grabber.Get(), renderer.Get()}), S_OK);
        grabber.Reset();
        renderer.Reset();
        ComPtr<IMediaControl> control;
        ASSERT_EQ(graph.As(&control), S_OK);

        clock.Start();
        const bool pause = moment == Moment::Paused;
        ASSERT_TRUE(SUCCEEDED(Bounded(label + ": Run", [&] { return pause ? control->Pause() : control->Run(); })));
        switch (moment) {
        case Moment::AfterRun: break;
        case Moment::Streaming:
        case Moment::Paused: Sleep(random() % 6); break;
        case Moment::AroundTheEnd:
            // The list takes some 15 to 30 ms to stream here.
            Sleep(10 + random() % 25);
            break;
        case Moment::AfterTheEnd:
            ASSERT_TRUE(sink->Pin().WaitFor(dvtest::SinkEvent::EndOfStream, 1, kWaitMs)) << label;
            break;
        case Moment::AfterTheLimit:
            ASSERT_TRUE(sink->Pin().WaitFor(dvtest::SinkEvent::EndFlush, 1, kWaitMs)) << label;
            break;
        }
        control.Reset();
        sink.reset();
        if (filterFirst) clip = dvtest::ClipFilter();
        Bounded(label + ": release the graph", [&] {
            graph.Reset();
            return 0;
        });
        Bounded(label + ": release the filter", [&] {
            clip = dvtest::ClipFilter();
            return 0;
        });
        if (objectCount != objectsBefore) ++deferred;
        const ULONGLONG deadline = GetTickCount64() + kWaitMs;
        while (objectCount != objectsBefore && GetTickCount64() < deadline) Sleep(1);
        clock.Stop();
        ASSERT_EQ(objectCount, objectsBefore) << label;
        ASSERT_TRUE(std::all_of(clips.begin(), clips.end(), [](const dvtest::ClipRange& c) {
            return dvtest::FileIsFree(c.path);
        })) << label;
        if (round == warmUpRounds - 1) handlesAfterWarmUp = dvtest::CountOpenHandles();
    }
    clock.Report("graph released while running");
    std::printf("  %d graphs went a moment after their last release\n", deferred);

    // The runtime's filter graph keeps a handle for every graph made, even one left empty (one
    // each, seen here); measured here on bare graphs, that much is allowed for.
    constexpr int bareGraphs = 10;
    const size_t beforeBareGraphs = dvtest::CountOpenHandles();
    for (int made = 0; made < bareGraphs; ++made) {
        ComPtr<IGraphBuilder> graph;
        ASSERT_EQ(dvtest::CreateClocklessGraph(&graph), S_OK);
    }
    const size_t keptByBareGraphs = dvtest::CountOpenHandles() - beforeBareGraphs;
    const size_t keptByTheRuntime = keptByBareGraphs * (kReleaseRounds - warmUpRounds + bareGraphs) / bareGraphs;
    std::printf("  the runtime keeps %u handles per %d bare graphs\n", static_cast<unsigned>(keptByBareGraphs),
                bareGraphs);
    const size_t allowed = handlesAfterWarmUp + keptByTheRuntime;
    EXPECT_LE(dvtest::WaitForHandleCountAtMost(allowed, kWaitMs), allowed) << "handles left behind by the rounds";
}

}  // namespace
