// Seeking the filter's stream the way players do: through the graph's IMediaSeeking, which the
// runtime's Null Renderer passes to the pin upstream of it (here through the Sample Grabber), in
// the real graph with stamped frames. Seeks while stopped, paused and running, across clip
// boundaries, to the first and the last frame and with a stop position must deliver exactly the
// frames asked for; a seek restarts the stream downstream with a flush and a new segment; and
// seeks mixed at random with state changes and admissions never hang.
#include "tests/filter/clip_filter_harness.h"
#include "tests/filter/recording_sink.h"
#include "tests/support/step_watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstddef>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace dvclip;

using Microsoft::WRL::ComPtr;

namespace {

constexpr DWORD kWaitMs = 15000;
constexpr UINT kClipEndMessage = WM_APP + 9;
const LONGLONG kDuration = dvtest::FrameDuration(DvSystem::Pal625);

// The samples of the last segment: those from the last sample whose times start at 0 on. A
// seek restarts the times at 0, so whatever came before it (frames of the old position, which
// the flush may or may not have let through) lies before that sample.
std::vector<dvtest::GrabbedSample> LastSegment(const std::vector<dvtest::GrabbedSample>& samples) {
    size_t start = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (samples[i].start == 0) start = i;
    }
    return std::vector<dvtest::GrabbedSample>(samples.begin() + start, samples.end());
}

class ClipSeekingTest : public dvtest::ClipFilterTest {
protected:
    void SetUp() override {
        ClipFilterTest::SetUp();
        // 3 frames; 10 frames from frame 2 of a file in the OpenDML layout, so that positioning
        // goes through its indexes; 5 frames. 18 in all, the clips starting at 0, 3 and 13.
        clips = {dvtest::MakeClip(1, 3), dvtest::MakeClip(2, 14, 2, 10), dvtest::MakeClip(3, 5)};
        clips[1].recipe.framesPerRiff = 4;
        ASSERT_TRUE(dvtest::AdmitClips(dir, clip.control.Get(), &clips));
        stream = dvtest::StreamOf(clips);
        ASSERT_EQ(clip.pin->QueryInterface(IID_PPV_ARGS(&pinSeeking)), S_OK);
    }
    void TearDown() override {
        pinSeeking.Reset();
        graphSeeking.Reset();
        graph.reset();
        ClipFilterTest::TearDown();
    }

    void BuildGraph() {
        graph = std::make_unique<dvtest::GrabberGraph>();
        ASSERT_EQ(graph->Build(clip.filter.Get(), L"DV clips"), S_OK);
        ASSERT_EQ(graph->Graph()->QueryInterface(IID_PPV_ARGS(&graphSeeking)), S_OK);
    }
    // The stream frames [first, end), numbered as the seeks take them.
    std::vector<dvtest::StreamFrame> Frames(LONGLONG first, LONGLONG end) const {
        return std::vector<dvtest::StreamFrame>(stream.begin() + static_cast<std::ptrdiff_t>(first),
                                                stream.begin() + static_cast<std::ptrdiff_t>(end));
    }
    HRESULT SeekGraph(LONGLONG frame, LONGLONG stopFrame) {
        LONGLONG current = frame * kDuration;
        LONGLONG stop = stopFrame * kDuration;
        return graphSeeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop,
                                          AM_SEEKING_AbsolutePositioning);
    }
    // Runs to the end of the stream; the samples of the run.
    std::vector<dvtest::GrabbedSample> RunToEnd() {
        EXPECT_TRUE(graph->WaitForEvent(EC_COMPLETE, kWaitMs)) << "the graph did not complete";
        EXPECT_EQ(graph->CountEvents(EC_ERRORABORT), 0u);
        return graph->Recorder().Samples();
    }

    std::vector<dvtest::ClipRange> clips;
    std::vector<dvtest::StreamFrame> stream;
    ComPtr<IMediaSeeking> pinSeeking;
    ComPtr<IMediaSeeking> graphSeeking;
    std::unique_ptr<dvtest::GrabberGraph> graph;
};

TEST_F(ClipSeekingTest, TheGraphReportsDurationAndPositionFromThePin) {
    BuildGraph();
    LONGLONG duration = 0;
    ASSERT_EQ(graphSeeking->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 18 * kDuration);
    DWORD capabilities = 0;
    ASSERT_EQ(graphSeeking->GetCapabilities(&capabilities), S_OK);
    EXPECT_EQ(capabilities & ClipMediaSeeking::kCapabilities, ClipMediaSeeking::kCapabilities);

    // Half a frame in: the frame it falls in.
    LONGLONG current = 7 * kDuration + kDuration / 2;
    ASSERT_EQ(graphSeeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
              S_OK);
    ASSERT_EQ(graphSeeking->GetCurrentPosition(&current), S_OK);
    EXPECT_GE(current, 7 * kDuration);
    EXPECT_LT(current, 8 * kDuration);
    ASSERT_EQ(pinSeeking->GetCurrentPosition(&current), S_OK);
    EXPECT_EQ(current, 7 * kDuration);
    ASSERT_EQ(pinSeeking->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
    LONGLONG stop = 0;
    ASSERT_EQ(pinSeeking->GetPositions(&current, &stop), S_OK);
    EXPECT_EQ(current, 7);
    EXPECT_EQ(stop, 18);
    ASSERT_EQ(pinSeeking->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 18);
    ASSERT_EQ(pinSeeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);

    // The clip that holds the position is the next to open; the status counts from there.
    char path[1024] = {};
    DWORD first = 0, count = 0;
    ASSERT_EQ(clip.control->GetCurrentClip(path, sizeof path, &first, &count), S_OK);
    EXPECT_STREQ(path, clips[1].path.c_str());

    ASSERT_TRUE(SUCCEEDED(graph->Control()->Run()));
    const std::vector<dvtest::GrabbedSample> samples = RunToEnd();
    EXPECT_TRUE(dvtest::SamplesAre(samples, Frames(7, 18), kDuration));
}

// Seeks while stopped: the next run plays exactly [start, stop), its times from 0, with an
// end-of-clip message for each clip it plays to its end.
TEST_F(ClipSeekingTest, SeeksWhileStoppedPlayExactlyTheFramesAskedFor) {
    const struct {
        const char* name;
        LONGLONG start;
        LONGLONG stop;
        size_t clipEnds;
    } cases[] = {
        {"the whole list", 0, 18, 3},
        {"the last frame of the first clip and on", 2, 18, 3},
        {"from the first frame of the second clip", 3, 18, 2},
        {"inside the second clip, across its continuation RIFFs", 8, 18, 2},
        {"the last frame", 17, 18, 1},
        {"a stop inside the second clip", 1, 9, 1},
        {"a stop at a clip boundary", 4, 13, 1},
        {"one frame inside a clip", 5, 6, 0},
        {"the end: nothing", 18, 18, 0},
    };
    dvtest::MessageWindow window;
    ASSERT_NE(window.Handle(), nullptr);
    ASSERT_EQ(clip.control->SetNotifyWindow(window.Handle(), kClipEndMessage), S_OK);
    BuildGraph();
    size_t messagesBefore = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(SeekGraph(c.start, c.stop), S_OK);
        graph->Recorder().Clear();
        graph->ClearEvents();
        ASSERT_TRUE(SUCCEEDED(graph->Control()->Run()));
        const std::vector<dvtest::GrabbedSample> samples = RunToEnd();
        EXPECT_TRUE(dvtest::SamplesAre(samples, Frames(c.start, c.stop), kDuration));
        const size_t messages = window.Count(kClipEndMessage);
        EXPECT_EQ(messages - messagesBefore, c.clipEnds);
        messagesBefore = messages;
        LONGLONG delivered = -1;
        ASSERT_EQ(clip.control->GetFramesDelivered(&delivered), S_OK);
        EXPECT_EQ(delivered, c.stop - c.start) << "frames delivered since the seek";
        LONG percent = -1;
        ASSERT_EQ(clip.control->GetProgress(&percent), S_OK);
        EXPECT_EQ(percent, c.stop * 100 / 18) << "the share of the sequence reached";
        ASSERT_EQ(graph->Control()->Stop(), S_OK);
    }
}

// Paused, the renderer holds the first sample and the worker waits in its next delivery; the
// seek lets it go, and the run plays on from the frame asked for.
TEST_F(ClipSeekingTest, SeeksWhilePausedResumeExactlyAtTheFrame) {
    const struct {
        const char* name;
        LONGLONG start;
        LONGLONG stop;
    } cases[] = {
        {"back to the first frame", 0, 18},
        {"into the middle of the second clip", 9, 18},
        {"to the last frame", 17, 18},
        {"with a stop at a clip boundary", 1, 3},
    };
    BuildGraph();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        graph->Recorder().Clear();
        graph->ClearEvents();
        ASSERT_TRUE(SUCCEEDED(graph->Control()->Pause()));
        ASSERT_TRUE(graph->Recorder().WaitForCount(1, kWaitMs));
        ASSERT_EQ(SeekGraph(c.start, c.stop), S_OK);
        ASSERT_TRUE(SUCCEEDED(graph->Control()->Run()));
        const std::vector<dvtest::GrabbedSample> samples = RunToEnd();
        EXPECT_TRUE(dvtest::SamplesAre(LastSegment(samples), Frames(c.start, c.stop), kDuration));
        ASSERT_EQ(graph->Control()->Stop(), S_OK);
    }
}

TEST_F(ClipSeekingTest, SeeksWhileRunningResumeExactlyAtTheFrame) {
    const struct {
        const char* name;
        size_t seekAfter;  // the sample during whose delivery the seek is made
        LONGLONG start;
        LONGLONG stop;
    } cases[] = {
        {"back into the first clip", 10, 1, 18},
        {"forward across two clip boundaries", 1, 14, 18},
        {"to the first frame with a stop inside the second clip", 5, 0, 6},
        {"to the last frame", 2, 17, 18},
    };
    BuildGraph();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The stream is held up at a chosen sample while the seek comes.
        SyncEvent reached(SyncEvent::Reset::Manual);
        graph->Recorder().SetSampleHook([&reached, &c](size_t index) {
            if (index != c.seekAfter) return;
            reached.Set();
            Sleep(50);
        });
        graph->Recorder().Clear();
        graph->ClearEvents();
        ASSERT_TRUE(SUCCEEDED(graph->Control()->Run()));
        ASSERT_TRUE(reached.Wait(kWaitMs));
        ASSERT_EQ(SeekGraph(c.start, c.stop), S_OK);
        const std::vector<dvtest::GrabbedSample> samples = RunToEnd();
        graph->Recorder().SetSampleHook(nullptr);
        const std::vector<dvtest::GrabbedSample> segment = LastSegment(samples);
        EXPECT_TRUE(dvtest::SamplesAre(segment, Frames(c.start, c.stop), kDuration));
        // What came before the seek is the stream from its start, without a gap.
        const std::vector<dvtest::GrabbedSample> before(samples.begin(), samples.end() - segment.size());
        EXPECT_TRUE(dvtest::SamplesAre(before, Frames(0, before.size()), kDuration));
        ASSERT_EQ(graph->Control()->Stop(), S_OK);
    }
}

// Downstream sees a seek as a flush, then the new segment, then the frames from the position
// asked for; a stream that had already ended starts again.
TEST_F(ClipSeekingTest, ASeekFlushesThenStartsANewSegment) {
    ComPtr<IGraphBuilder> sinkGraph;
    ASSERT_EQ(dvtest::CreateClocklessGraph(&sinkGraph), S_OK);
    auto sink = std::make_unique<dvtest::RecordingSink>();
    ASSERT_EQ(dvtest::ConnectChain(sinkGraph.Get(), {clip.filter.Get(), sink->Filter()}), S_OK);
    ComPtr<IMediaControl> control;
    ASSERT_EQ(sinkGraph.As(&control), S_OK);

    // The recording sink holds nothing back: paused, the whole list arrives and ends.
    ASSERT_TRUE(SUCCEEDED(control->Pause()));
    ASSERT_TRUE(sink->Pin().WaitFor(dvtest::SinkEvent::EndOfStream, 1, kWaitMs));
    sink->Pin().Clear();
    ASSERT_EQ(pinSeeking->SetTimeFormat(&TIME_FORMAT_FRAME), VFW_E_WRONG_STATE);
    LONGLONG current = 11 * kDuration;
    LONGLONG stop = 15 * kDuration;
    ASSERT_EQ(pinSeeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime, &stop,
                                       AM_SEEKING_AbsolutePositioning),
              S_OK);
    EXPECT_EQ(current, 11 * kDuration);
    ASSERT_TRUE(sink->Pin().WaitFor(dvtest::SinkEvent::EndOfStream, 1, kWaitMs));
    ASSERT_EQ(control->Stop(), S_OK);

    const std::vector<dvtest::SinkRecord> records = sink->Pin().Records();
    ASSERT_EQ(records.size(), 3u + 4u + 1u);
    EXPECT_EQ(records[0].event, dvtest::SinkEvent::BeginFlush);
    EXPECT_EQ(records[1].event, dvtest::SinkEvent::EndFlush);
    EXPECT_EQ(records[2].event, dvtest::SinkEvent::NewSegment);
    EXPECT_EQ(records[2].start, 11 * kDuration);
    EXPECT_EQ(records[2].stop, 15 * kDuration);
    EXPECT_EQ(records[2].rate, 1.0);
    for (size_t i = 0; i < 4; ++i) {
        const dvtest::SinkRecord& sample = records[3 + i];
        EXPECT_EQ(sample.event, dvtest::SinkEvent::Sample) << i;
        EXPECT_EQ(sample.fileId, stream[11 + i].fileId) << i;
        EXPECT_EQ(sample.frameIndex, stream[11 + i].frameIndex) << i;
        EXPECT_EQ(sample.start, static_cast<LONGLONG>(i) * kDuration) << i;
    }
    EXPECT_EQ(records[7].event, dvtest::SinkEvent::EndOfStream);

    // The stop rewound the stream, and the seek's stop stays: the next run tells downstream
    // that its times count from the first frame again, before its first sample.
    sink->Pin().Clear();
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_TRUE(sink->Pin().WaitFor(dvtest::SinkEvent::EndOfStream, 1, kWaitMs));
    ASSERT_EQ(control->Stop(), S_OK);
    const std::vector<dvtest::SinkRecord> rewound = sink->Pin().Records();
    ASSERT_EQ(rewound.size(), 1u + 15u + 1u);
    EXPECT_EQ(rewound[0].event, dvtest::SinkEvent::NewSegment);
    EXPECT_EQ(rewound[0].start, 0);
    EXPECT_EQ(rewound[0].stop, 15 * kDuration);
    EXPECT_EQ(rewound[1].fileId, stream[0].fileId);
    EXPECT_EQ(rewound[1].frameIndex, stream[0].frameIndex);
    EXPECT_EQ(rewound[1].start, 0);

    // Set while stopped, the position is where the next run begins, with its segment first.
    sink->Pin().Clear();
    current = 16;
    stop = 18;
    ASSERT_EQ(pinSeeking->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
    ASSERT_EQ(pinSeeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning),
              S_OK);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_TRUE(sink->Pin().WaitFor(dvtest::SinkEvent::EndOfStream, 1, kWaitMs));
    ASSERT_EQ(control->Stop(), S_OK);
    const std::vector<dvtest::SinkRecord> next = sink->Pin().Records();
    ASSERT_EQ(next.size(), 1u + 2u + 1u);
    EXPECT_EQ(next[0].event, dvtest::SinkEvent::NewSegment);
    EXPECT_EQ(next[0].start, 16 * kDuration);
    EXPECT_EQ(next[1].frameIndex, stream[16].frameIndex);
    EXPECT_EQ(next[2].frameIndex, stream[17].frameIndex);

    // The run after it starts from the first frame again and says so; the one after that
    // starts where the last segment sent does, and is sent none.
    for (bool segmentExpected : {true, false}) {
        SCOPED_TRACE(segmentExpected ? "the first run after" : "the second run after");
        sink->Pin().Clear();
        ASSERT_TRUE(SUCCEEDED(control->Run()));
        ASSERT_TRUE(sink->Pin().WaitFor(dvtest::SinkEvent::EndOfStream, 1, kWaitMs));
        ASSERT_EQ(control->Stop(), S_OK);
        const std::vector<dvtest::SinkRecord> whole = sink->Pin().Records();
        ASSERT_EQ(whole.size(), (segmentExpected ? 1u : 0u) + 18u + 1u);
        EXPECT_EQ(sink->Pin().CountOf(dvtest::SinkEvent::NewSegment), segmentExpected ? 1u : 0u);
        if (segmentExpected) {
            EXPECT_EQ(whole[0].start, 0);
            EXPECT_EQ(whole[0].stop, 18 * kDuration);
        }
    }

    control.Reset();
    sinkGraph.Reset();
    sink.reset();
}

// Once the stream has ended, at the stop position or at the end of the list, the current
// position is where it ended, as the stop position says; the stop then rewinds it.
TEST_F(ClipSeekingTest, AtTheEndOfTheStreamTheCurrentPositionIsTheEnd) {
    const struct {
        const char* name;
        LONGLONG start;
        LONGLONG stop;
    } cases[] = {
        {"the end of the list", 0, 18},
        {"a stop position inside the second clip", 2, 6},
    };
    BuildGraph();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(SeekGraph(c.start, c.stop), S_OK);
        graph->Recorder().Clear();
        graph->ClearEvents();
        ASSERT_TRUE(SUCCEEDED(graph->Control()->Run()));
        ASSERT_TRUE(graph->WaitForEvent(EC_COMPLETE, kWaitMs));
        LONGLONG current = -1;
        LONGLONG stop = -1;
        ASSERT_EQ(pinSeeking->GetCurrentPosition(&current), S_OK);
        EXPECT_EQ(current, c.stop * kDuration);
        ASSERT_EQ(pinSeeking->GetPositions(&current, &stop), S_OK);
        EXPECT_EQ(current, c.stop * kDuration);
        EXPECT_EQ(stop, c.stop * kDuration);
        ASSERT_EQ(graph->Control()->Stop(), S_OK);
        ASSERT_EQ(pinSeeking->GetCurrentPosition(&current), S_OK);
        EXPECT_EQ(current, 0) << "after the stop";
    }
}

// Right after a stop the graph manager sets, through the renderer that passes seeking up to the
// pin, the position it reckons (here the frame of the last seek): that moves nothing, and the
// next run plays the list from its start. A host's seek after that moves the stream.
TEST_F(ClipSeekingTest, TheGraphsOwnPositionAfterAStopMovesNothing) {
    BuildGraph();
    ASSERT_EQ(SeekGraph(7, 18), S_OK);
    ASSERT_TRUE(SUCCEEDED(graph->Control()->Run()));
    EXPECT_TRUE(dvtest::SamplesAre(RunToEnd(), Frames(7, 18), kDuration));
    ASSERT_EQ(graph->Control()->Stop(), S_OK);
    LONGLONG current = -1;
    ASSERT_EQ(pinSeeking->GetCurrentPosition(&current), S_OK);
    EXPECT_EQ(current, 0);

    current = 4 * kDuration;
    ASSERT_EQ(pinSeeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime, nullptr,
                                       AM_SEEKING_NoPositioning),
              S_OK);
    EXPECT_EQ(current, 4 * kDuration);
    graph->Recorder().Clear();
    graph->ClearEvents();
    ASSERT_TRUE(SUCCEEDED(graph->Control()->Run()));
    EXPECT_TRUE(dvtest::SamplesAre(RunToEnd(), Frames(4, 18), kDuration));
    ASSERT_EQ(graph->Control()->Stop(), S_OK);
}

// A sink that passes no seeking upstream (as dvseq's) carries no position of the graph's to the
// pin: the host's own first seek after a stop, on the pin, is where the next run starts,
// however it asks.
TEST_F(ClipSeekingTest, AHostsFirstSeekAfterAStopMovesTheStream) {
    ComPtr<IGraphBuilder> sinkGraph;
    ASSERT_EQ(dvtest::CreateClocklessGraph(&sinkGraph), S_OK);
    auto sink = std::make_unique<dvtest::RecordingSink>();
    ASSERT_EQ(dvtest::ConnectChain(sinkGraph.Get(), {clip.filter.Get(), sink->Filter()}), S_OK);
    ComPtr<IMediaControl> control;
    ASSERT_EQ(sinkGraph.As(&control), S_OK);
    const struct {
        const char* name;
        LONGLONG frame;
        DWORD flags;
    } cases[] = {
        {"asking the time back", 11, AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime},
        {"without the time back", 5, AM_SEEKING_AbsolutePositioning},
        {"asking the time back again", 16, AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SUCCEEDED(control->Run()));
        ASSERT_TRUE(sink->Pin().WaitFor(dvtest::SinkEvent::EndOfStream, 1, kWaitMs));
        ASSERT_EQ(control->Stop(), S_OK);
        sink->Pin().Clear();

        LONGLONG current = c.frame * kDuration;
        ASSERT_EQ(pinSeeking->SetPositions(&current, c.flags, nullptr, AM_SEEKING_NoPositioning), S_OK);
        EXPECT_EQ(current, c.frame * kDuration);
        ASSERT_EQ(pinSeeking->GetCurrentPosition(&current), S_OK);
        EXPECT_EQ(current, c.frame * kDuration);
        ASSERT_TRUE(SUCCEEDED(control->Run()));
        ASSERT_TRUE(sink->Pin().WaitFor(dvtest::SinkEvent::EndOfStream, 1, kWaitMs));
        ASSERT_EQ(control->Stop(), S_OK);
        const std::vector<dvtest::SinkRecord> records = sink->Pin().Records();
        ASSERT_EQ(records.size(), 1u + static_cast<size_t>(18 - c.frame) + 1u);
        EXPECT_EQ(records[0].event, dvtest::SinkEvent::NewSegment);
        EXPECT_EQ(records[0].start, c.frame * kDuration);
        EXPECT_EQ(records[1].fileId, stream[static_cast<size_t>(c.frame)].fileId);
        EXPECT_EQ(records[1].frameIndex, stream[static_cast<size_t>(c.frame)].frameIndex);
        sink->Pin().Clear();
    }
    control.Reset();
    sinkGraph.Reset();
    sink.reset();
}

TEST_F(ClipSeekingTest, PositioningFlagsFormatsAndRates) {
    ASSERT_EQ(pinSeeking->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
    const struct {
        const char* name;
        LONGLONG current;
        DWORD currentFlags;
        LONGLONG stop;
        DWORD stopFlags;
        HRESULT expected;
        LONGLONG currentAfter;
        LONGLONG stopAfter;
    } cases[] = {
        {"absolute", 6, AM_SEEKING_AbsolutePositioning, 12, AM_SEEKING_AbsolutePositioning, S_OK, 6, 12},
        {"relative to the current and the stop position", -2, AM_SEEKING_RelativePositioning, 3,
         AM_SEEKING_RelativePositioning, S_OK, 4, 15},
        {"the stop incremental from the new current position", 10, AM_SEEKING_AbsolutePositioning, 2,
         AM_SEEKING_IncrementalPositioning, S_OK, 10, 12},
        {"the stop alone", 0, AM_SEEKING_NoPositioning, 14, AM_SEEKING_AbsolutePositioning, S_OK, 10, 14},
        {"past the ends: the nearest end", -5, AM_SEEKING_AbsolutePositioning, 99, AM_SEEKING_AbsolutePositioning, S_OK,
         0, 18},
        {"an incremental current position", 1, AM_SEEKING_IncrementalPositioning, 0, AM_SEEKING_NoPositioning,
         E_INVALIDARG, 0, 18},
        {"absolute inside", 5, AM_SEEKING_AbsolutePositioning, 9, AM_SEEKING_AbsolutePositioning, S_OK, 5, 9},
        {"relative sums past the largest position: the end", LLONG_MAX, AM_SEEKING_RelativePositioning, LLONG_MAX,
         AM_SEEKING_RelativePositioning, S_OK, 18, 18},
        {"an incremental stop past the largest position: the end", 3, AM_SEEKING_AbsolutePositioning, LLONG_MAX,
         AM_SEEKING_IncrementalPositioning, S_OK, 3, 18},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LONGLONG current = c.current;
        LONGLONG stop = c.stop;
        EXPECT_EQ(pinSeeking->SetPositions(&current, c.currentFlags, &stop, c.stopFlags), c.expected);
        ASSERT_EQ(pinSeeking->GetPositions(&current, &stop), S_OK);
        EXPECT_EQ(current, c.currentAfter);
        EXPECT_EQ(stop, c.stopAfter);
    }
    EXPECT_EQ(pinSeeking->SetPositions(nullptr, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
              E_POINTER);

    LONGLONG converted = 0;
    EXPECT_EQ(pinSeeking->ConvertTimeFormat(&converted, &TIME_FORMAT_MEDIA_TIME, 5, nullptr), S_OK);
    EXPECT_EQ(converted, 5 * kDuration);
    EXPECT_EQ(pinSeeking->ConvertTimeFormat(&converted, &TIME_FORMAT_FRAME, 5 * kDuration - 1, &TIME_FORMAT_MEDIA_TIME),
              S_OK);
    EXPECT_EQ(converted, 4);
    EXPECT_EQ(pinSeeking->ConvertTimeFormat(&converted, &TIME_FORMAT_BYTE, 5, nullptr), E_INVALIDARG);
    // Frame counts whose media time no LONGLONG holds.
    for (LONGLONG frames : {LLONG_MAX / 1000, LLONG_MIN / 1000}) {
        EXPECT_EQ(pinSeeking->ConvertTimeFormat(&converted, &TIME_FORMAT_MEDIA_TIME, frames, &TIME_FORMAT_FRAME),
                  E_INVALIDARG);
    }
    EXPECT_EQ(pinSeeking->IsFormatSupported(&TIME_FORMAT_FRAME), S_OK);
    EXPECT_EQ(pinSeeking->IsFormatSupported(&TIME_FORMAT_SAMPLE), S_FALSE);
    EXPECT_EQ(pinSeeking->SetTimeFormat(&TIME_FORMAT_FIELD), E_INVALIDARG);
    EXPECT_EQ(pinSeeking->IsUsingTimeFormat(&TIME_FORMAT_FRAME), S_OK);
    GUID format = GUID_NULL;
    ASSERT_EQ(pinSeeking->QueryPreferredFormat(&format), S_OK);
    EXPECT_EQ(format, TIME_FORMAT_MEDIA_TIME);

    DWORD capabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanPlayBackwards;
    EXPECT_EQ(pinSeeking->CheckCapabilities(&capabilities), S_FALSE);
    EXPECT_EQ(capabilities, static_cast<DWORD>(AM_SEEKING_CanSeekAbsolute));
    capabilities = AM_SEEKING_CanDoSegments;
    EXPECT_EQ(pinSeeking->CheckCapabilities(&capabilities), E_FAIL);
    LONGLONG earliest = -1, latest = -1;
    ASSERT_EQ(pinSeeking->GetAvailable(&earliest, &latest), S_OK);
    EXPECT_EQ(earliest, 0);
    EXPECT_EQ(latest, 18);
    EXPECT_EQ(pinSeeking->SetRate(1.0), S_OK);
    EXPECT_EQ(pinSeeking->SetRate(2.0), E_INVALIDARG);
    double rate = 0;
    ASSERT_EQ(pinSeeking->GetRate(&rate), S_OK);
    EXPECT_EQ(rate, 1.0);
    LONGLONG preroll = -1;
    ASSERT_EQ(pinSeeking->GetPreroll(&preroll), S_OK);
    EXPECT_EQ(preroll, 0);
}

// A few hundred seeks at random moments, mixed with runs, pauses, stops and admissions on the
// test thread, while a second thread seeks the pin on its own: every step of the test thread
// under the watchdog, and nothing of the module left once the graph goes.
TEST_F(ClipSeekingTest, RandomSeeksMixedWithStateChangesAndAdmissionsNeverHang) {
    BuildGraph();
    graph->Recorder().KeepSampleData(false);
    std::atomic<bool> done{false};
    std::atomic<int> racingSeeks{0};
    std::thread racer([&] {
        dvtest::ComApartment apartment;
        std::mt19937 random(1717);
        while (!done) {
            LONGLONG current = static_cast<LONGLONG>(random() % 19) * kDuration;
            if (FAILED(pinSeeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, nullptr,
                                                AM_SEEKING_NoPositioning))) {
                ADD_FAILURE() << "a racing seek failed";
            }
            ++racingSeeks;
            Sleep(random() % 3);
        }
    });
    std::mt19937 random(1616);
    LONGLONG frames = 18;
    size_t added = 0;
    for (int step = 0; step < 400; ++step) {
        const std::string label = "step " + std::to_string(step);
        switch (random() % 6) {
        case 0:
            ASSERT_TRUE(SUCCEEDED(dvtest::Bounded(label + ": Run", [&] { return graph->Control()->Run(); })));
            break;
        case 1:
            ASSERT_TRUE(SUCCEEDED(dvtest::Bounded(label + ": Pause", [&] { return graph->Control()->Pause(); })));
            break;
        case 2: ASSERT_EQ(dvtest::Bounded(label + ": Stop", [&] { return graph->Control()->Stop(); }), S_OK); break;
        case 3:
            if (added < 20) {
                ASSERT_EQ(clip.control->AddClip(clips[random() % clips.size()].path.c_str(), 0, 2), S_OK);
                frames += 2;
                ++added;
            }
            break;
        default: {
            const LONGLONG start = static_cast<LONGLONG>(random() % (frames + 1));
            const LONGLONG stop = random() % 3 == 0 ? frames : start + static_cast<LONGLONG>(random() % 6);
            ASSERT_EQ(dvtest::Bounded(label + ": SetPositions", [&] { return SeekGraph(start, stop); }), S_OK);
            break;
        }
        }
        if (random() % 4 == 0) Sleep(random() % 3);
    }
    done = true;
    dvtest::Bounded("the racing seeker's end", [&] {
        racer.join();
        return 0;
    });
    ASSERT_EQ(dvtest::Bounded("the last Stop", [&] { return graph->Control()->Stop(); }), S_OK);
    EXPECT_GT(racingSeeks.load(), 50) << "few seeks raced the state changes";

    // Afterwards, a seek still plays exactly what it asks for.
    graph->Recorder().KeepSampleData(true);
    graph->Recorder().Clear();
    graph->ClearEvents();
    ASSERT_EQ(SeekGraph(2, 6), S_OK);
    ASSERT_TRUE(SUCCEEDED(graph->Control()->Run()));
    EXPECT_TRUE(dvtest::SamplesAre(RunToEnd(), Frames(2, 6), kDuration));
    ASSERT_EQ(graph->Control()->Stop(), S_OK);
}

}  // namespace
