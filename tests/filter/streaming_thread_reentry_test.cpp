// Calls into the filter from its own streaming thread. Downstream filters and applications
// call back into the source while they take a sample: a Sample Grabber's callback reads the
// progress through the control interface, a renderer asks the pin's type, an application adds
// the next clip. None of that may wait for a stop that, on another thread, waits for the very
// same streaming thread; and a stop followed by a restart on the streaming thread itself must
// not leave a second worker behind. Every step that could hang runs under the watchdog.
#include "base/sync_primitives.h"
#include "tests/filter/clip_filter_harness.h"
#include "tests/support/recording_input_pin.h"
#include "tests/support/step_watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>

using namespace dvclip;

using Microsoft::WRL::ComPtr;

namespace {

// One call that downstream may make on the streaming thread; S_OK when it answered as it should.
struct ReentrantCall {
    const char* name;
    std::function<HRESULT(const dvtest::ClipFilter& filter, const std::string& clipPath)> call;
};

HRESULT ReadProgressThroughQueryInterface(const dvtest::ClipFilter& filter, const std::string&) {
    ComPtr<IClipSequenceControl> control;
    HRESULT hr = filter.filter.As(&control);
    if (FAILED(hr)) return hr;
    LONG percent = -1;
    return SUCCEEDED(control->GetProgress(&percent)) ? S_OK : E_FAIL;
}

HRESULT AskConnectionType(const dvtest::ClipFilter& filter, const std::string&) {
    MediaTypeValue type;
    return filter.pin->ConnectionMediaType(&type);
}

HRESULT AskWhetherTheTypeIsAccepted(const dvtest::ClipFilter& filter, const std::string&) {
    MediaTypeValue type;
    HRESULT hr = filter.pin->ConnectionMediaType(&type);
    if (FAILED(hr)) return hr;
    return filter.pin->QueryAccept(&type);
}

HRESULT EnumerateTheOfferedType(const dvtest::ClipFilter& filter, const std::string&) {
    ComPtr<IEnumMediaTypes> types;
    HRESULT hr = filter.pin->EnumMediaTypes(&types);
    if (FAILED(hr)) return hr;
    AM_MEDIA_TYPE* offered = nullptr;
    ULONG fetched = 0;
    hr = types->Next(1, &offered, &fetched);
    DeleteTypeRecord(offered);
    return hr == S_OK && fetched == 1 ? S_OK : E_FAIL;
}

HRESULT FindThePin(const dvtest::ClipFilter& filter, const std::string&) {
    ComPtr<IPin> pin;
    return filter.filter->FindPin(L"1", &pin);
}

HRESULT AddTheNextClip(const dvtest::ClipFilter& filter, const std::string& clipPath) {
    return filter.control->AddClip(clipPath.c_str(), 0, 0);
}

const ReentrantCall kCalls[] = {
    {"QueryInterface for the control interface and its progress", ReadProgressThroughQueryInterface},
    {"ConnectionMediaType", AskConnectionType},
    {"QueryAccept", AskWhetherTheTypeIsAccepted},
    {"EnumMediaTypes", EnumerateTheOfferedType},
    {"FindPin", FindThePin},
    {"AddClip", AddTheNextClip},
};

// How long the call waits, inside the delivery, after the stopping thread was let go: 0 lets
// the call race the stop, the longer waits have the stop holding its locks when the call comes.
const DWORD kCallDelaysMs[] = {0, 20, 150};

constexpr DWORD kClipFrames = 40;

class StreamingThreadReentryTest : public dvtest::ClipFilterTest {
protected:
    void SetUp() override {
        dvtest::ClipFilterTest::SetUp();
        dvtest::FixtureRecipe recipe;
        recipe.frameCount = kClipFrames;
        clipPath = dir.File("reentry.avi");
        ASSERT_EQ(dvtest::WriteDvAvi(clipPath, recipe), S_OK);
    }

    // A fresh filter with the clip admitted.
    void NewFilter(dvtest::ClipFilter* filter) {
        ASSERT_EQ(dvtest::CreateClipFilter(filter), S_OK);
        ASSERT_EQ(filter->control->AddClip(clipPath.c_str(), 0, 0), S_OK);
    }

    // The body of a delivery that makes the call: on the third sample it lets the stopping
    // thread go, waits, calls, and records the answer.
    std::function<void()> CallOnce(const dvtest::ClipFilter& filter, const ReentrantCall& call, DWORD delayMs) {
        return [this, &filter, &call, delayMs] {
            if (++delivered != 3) return;
            reached.Set();
            Sleep(delayMs);
            callResult = call.call(filter, clipPath);
            called.Set();
        };
    }

    void ResetRound() {
        delivered = 0;
        callResult = E_PENDING;
        reached.Clear();
        called.Clear();
    }

    std::string clipPath;
    std::atomic<int> delivered{0};
    std::atomic<HRESULT> callResult{E_PENDING};
    SyncEvent reached{SyncEvent::Reset::Manual};
    SyncEvent called{SyncEvent::Reset::Manual};
};

// A downstream pin of our own makes the call in Receive while the test thread stops the filter.
TEST_F(StreamingThreadReentryTest, CallsFromADeliveryDoNotWaitForAStopOnAnotherThread) {
    for (const ReentrantCall& call : kCalls) {
        for (DWORD delayMs : kCallDelaysMs) {
            const std::string round = std::string(call.name) + ", " + std::to_string(delayMs) + " ms: ";
            SCOPED_TRACE(round);
            dvtest::ClipFilter filter;
            NewFilter(&filter);
            auto peer = dvtest::RecordingInputPin::Create();
            ASSERT_EQ(filter.pin->Connect(peer.Get(), nullptr), S_OK);
            ResetRound();
            const std::function<void()> body = CallOnce(filter, call, delayMs);
            peer->SetReceiveHook([&body](IMediaSample*) {
                body();
                return S_OK;
            });
            ASSERT_EQ(filter.filter->Run(0), S_OK);
            ASSERT_TRUE(dvtest::Bounded(round + "third sample", [&] { return reached.Wait(INFINITE); }));
            ASSERT_EQ(dvtest::Bounded(round + "Stop", [&] { return filter.filter->Stop(); }), S_OK);
            ASSERT_TRUE(called.Wait(0)) << "the stop returned before the delivery in hand ended";
            EXPECT_EQ(callResult.load(), S_OK);
            peer->SetReceiveHook(nullptr);
            ASSERT_EQ(filter.pin->Disconnect(), S_OK);
            ASSERT_EQ(peer->Disconnect(), S_OK);
        }
    }
}

// The runtime's Sample Grabber calls back on the streaming thread, and the graph's own Stop
// stops the filters while the callback makes the call.
TEST_F(StreamingThreadReentryTest, CallsFromASampleGrabberCallbackDoNotWaitForTheGraphsStop) {
    for (const ReentrantCall& call : kCalls) {
        for (DWORD delayMs : kCallDelaysMs) {
            const std::string round = std::string(call.name) + ", " + std::to_string(delayMs) + " ms: ";
            SCOPED_TRACE(round);
            dvtest::ClipFilter filter;
            NewFilter(&filter);
            dvtest::GrabberGraph graph;
            ASSERT_EQ(graph.Build(filter.filter.Get()), S_OK);
            graph.Recorder().KeepSampleData(false);
            ResetRound();
            const std::function<void()> body = CallOnce(filter, call, delayMs);
            graph.Recorder().SetSampleHook([&body](size_t) { body(); });
            ASSERT_TRUE(SUCCEEDED(graph.Control()->Run()));
            ASSERT_TRUE(dvtest::Bounded(round + "third sample", [&] { return reached.Wait(INFINITE); }));
            ASSERT_EQ(dvtest::Bounded(round + "the graph's Stop", [&] { return graph.Control()->Stop(); }), S_OK);
            ASSERT_TRUE(called.Wait(0)) << "the stop returned before the callback in hand ended";
            EXPECT_EQ(callResult.load(), S_OK);
            graph.Recorder().SetSampleHook(nullptr);
        }
    }
}

// A delivery that stops the filter and then pauses it again, both on the streaming thread: the
// worker in hand is ending, so the restart is refused; the stop afterwards returns, no second
// worker goes on streaming, and the filter plays normally again.
TEST_F(StreamingThreadReentryTest, StopThenPauseOnTheStreamingThreadLeavesNoStrayWorker) {
    ASSERT_EQ(clip.control->AddClip(clipPath.c_str(), 0, 0), S_OK);
    auto peer = dvtest::RecordingInputPin::Create();
    ASSERT_EQ(clip.pin->Connect(peer.Get(), nullptr), S_OK);
    std::atomic<HRESULT> stopResult{E_PENDING}, pauseResult{E_PENDING};
    peer->SetReceiveHook([&](IMediaSample*) {
        if (++delivered == 2) {
            stopResult = clip.filter->Stop();
            pauseResult = clip.filter->Pause();
            called.Set();
        }
        return S_OK;
    });
    ASSERT_EQ(clip.filter->Run(0), S_OK);
    ASSERT_TRUE(dvtest::Bounded("stop and pause on the streaming thread", [&] { return called.Wait(INFINITE); }));
    EXPECT_EQ(stopResult.load(), S_OK);
    EXPECT_EQ(pauseResult.load(), VFW_E_WRONG_STATE);
    ASSERT_EQ(dvtest::Bounded("Stop afterwards", [&] { return clip.filter->Stop(); }), S_OK);
    FILTER_STATE state = State_Running;
    ASSERT_EQ(clip.filter->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);

    // No worker streams on: the count of samples stays where the stop left it.
    peer->SetReceiveHook(nullptr);
    const size_t afterStop = peer->SampleCount();
    Sleep(300);
    EXPECT_EQ(peer->SampleCount(), afterStop) << "a worker goes on streaming after the stop";
    EXPECT_LT(afterStop, static_cast<size_t>(kClipFrames)) << "the list was played to its end";

    // And the next run is a normal one, from the start of the list.
    peer->ClearRecords();
    ASSERT_EQ(dvtest::Bounded("Run again", [&] { return clip.filter->Run(0); }), S_OK);
    ASSERT_TRUE(peer->WaitForEvent(dvtest::PinEvent::EndOfStream, 1, dvtest::kStepBoundMs));
    EXPECT_EQ(peer->SampleCount(), static_cast<size_t>(kClipFrames));
    ASSERT_EQ(dvtest::Bounded("the last Stop", [&] { return clip.filter->Stop(); }), S_OK);
    ASSERT_EQ(clip.pin->Disconnect(), S_OK);
    ASSERT_EQ(peer->Disconnect(), S_OK);
}

// A host that stops the filter from inside a delivery or the end of the stream, on the streaming
// thread, and seeks the stopped pin right away: the stop has done all it does by the time it
// returns, so the seek stands, and the next run starts there with its segment.
TEST_F(StreamingThreadReentryTest, ASeekRightAfterAStopOnTheStreamingThreadStands) {
    const struct {
        const char* name;
        bool inTheEndOfTheStream;
        DWORD seekFrame;
    } cases[] = {
        {"stopped inside a delivery", false, 25},
        {"stopped inside the end of the stream", true, 31},
    };
    ComPtr<IMediaSeeking> seeking;
    ASSERT_EQ(clip.pin->QueryInterface(IID_PPV_ARGS(&seeking)), S_OK);
    ASSERT_EQ(seeking->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
    ASSERT_EQ(clip.control->AddClip(clipPath.c_str(), 0, 0), S_OK);
    auto peer = dvtest::RecordingInputPin::Create();
    peer->KeepSampleData(true);
    ASSERT_EQ(clip.pin->Connect(peer.Get(), nullptr), S_OK);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetRound();
        std::atomic<HRESULT> stopResult{E_PENDING}, seekResult{E_PENDING};
        const auto stopAndSeek = [&] {
            stopResult = clip.filter->Stop();
            LONGLONG frame = c.seekFrame;
            seekResult =
                seeking->SetPositions(&frame, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
            called.Set();
        };
        if (c.inTheEndOfTheStream) {
            peer->SetEndOfStreamHook([&] {
                stopAndSeek();
                return S_OK;
            });
        } else {
            peer->SetReceiveHook([&](IMediaSample*) {
                if (++delivered == 3) stopAndSeek();
                return S_OK;
            });
        }
        ASSERT_EQ(clip.filter->Run(0), S_OK);
        ASSERT_TRUE(dvtest::Bounded("stop and seek on the streaming thread", [&] { return called.Wait(INFINITE); }));
        EXPECT_EQ(stopResult.load(), S_OK);
        EXPECT_EQ(seekResult.load(), S_OK);
        peer->SetReceiveHook(nullptr);
        peer->SetEndOfStreamHook(nullptr);

        // The next run (whose activation first waits for the ended worker) starts at the seek.
        peer->ClearRecords();
        ASSERT_EQ(dvtest::Bounded("Run again", [&] { return clip.filter->Run(0); }), S_OK);
        ASSERT_TRUE(peer->WaitForEvent(dvtest::PinEvent::EndOfStream, 1, dvtest::kStepBoundMs));
        ASSERT_EQ(dvtest::Bounded("Stop", [&] { return clip.filter->Stop(); }), S_OK);
        const std::vector<dvtest::ReceivedSample> samples = peer->Samples();
        ASSERT_EQ(samples.size(), static_cast<size_t>(kClipFrames - c.seekFrame));
        DWORD fileId = 0, frameIndex = 0;
        ASSERT_TRUE(dvtest::ReadStamp(samples[0].data.data(), samples[0].data.size(), &fileId, &frameIndex));
        EXPECT_EQ(frameIndex, c.seekFrame);
        REFERENCE_TIME start = 0, stop = 0;
        double rate = 0;
        peer->LastSegment(&start, &stop, &rate);
        EXPECT_EQ(peer->CountOf(dvtest::PinEvent::NewSegment), 1u);
        EXPECT_EQ(start, c.seekFrame * dvtest::FrameDuration(DvSystem::Pal625));
    }
    ASSERT_EQ(clip.pin->Disconnect(), S_OK);
    ASSERT_EQ(peer->Disconnect(), S_OK);
    seeking.Reset();
}

}  // namespace
