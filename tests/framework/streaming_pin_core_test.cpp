// StreamingPinCore: activation and deactivation of the worker, the command loop, the sample
// loop's ends (end of data, errors, downstream refusal, stops), the offered type and the pin
// id. A small counting pin stands in for the system's pin; downstream is either the recording
// input pin double or the runtime's Sample Grabber and Null Renderer in a real filter graph.
// Every state change that could hang runs under a watchdog, so a deadlock fails the program
// instead of stalling the suite.
#include "framework/streaming_pin_core.h"

#include "framework/source_filter_core.h"
#include "tests/support/step_watchdog.h"
#include "tests/support/malloc_spy.h"
#include "tests/support/pin_host_filter.h"
#include "tests/support/recording_input_pin.h"
#include "tests/support/runtime_filters.h"

#include <gtest/gtest.h>

#include <qedit.h>
#include <wrl/client.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace dvclip;

using Microsoft::WRL::ComPtr;

namespace {

const CLSID kTestFilterClass = {0x2f6a9d14, 0x83c5, 0x4b0e, {0xa1, 0x7d, 0x5c, 0x93, 0x0e, 0x48, 0xb2, 0x6f}};
const GUID kTestSubtype = {0x7c1e5a32, 0x94b8, 0x4d27, {0x8f, 0x06, 0x3a, 0xd5, 0x61, 0xe9, 0x0c, 0x4b}};
constexpr long kBufferCount = 4;
constexpr REFERENCE_TIME kFrameTime = 400000;
constexpr DWORD kBoundMs = dvtest::kStepBoundMs;
using dvtest::Bounded;

struct ComApartment {
    ComApartment() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComApartment() { CoUninitialize(); }
};

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs = kBoundMs) {
    const DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(1);
    }
    return true;
}

LONG SampleIndex(const std::vector<BYTE>& data) {
    LONG index = -1;
    if (data.size() >= sizeof index) std::memcpy(&index, data.data(), sizeof index);
    return index;
}

// The test pin: each sample carries the number of the FillSample call that filled it and times
// derived from it. What FillSample answers and what it does first are set by the test before
// the pin is activated.
class CountingPin : public StreamingPinCore {
public:
    explicit CountingPin(SourceFilterCore* filter) : StreamingPinCore(filter, L"Out") {}

    // Before each fill, on the worker thread, with the call's number.
    std::function<void(LONG)> beforeFill;
    // The answer for the call with the given number; S_OK when unset.
    std::function<HRESULT(LONG)> answer;
    HRESULT restartResult = S_OK;
    // The answer of a stop served by the idle worker.
    HRESULT idleStopResult = S_OK;

    std::atomic<LONG> fillCalls{0};
    std::atomic<LONG> workerStarts{0};
    std::atomic<LONG> workerStops{0};
    std::atomic<LONG> streamStarts{0};

    static void BuildOfferedType(MediaTypeValue* type) {
        type->InitFields();
        type->PutMajortype(MEDIATYPE_Stream);
        type->PutSubtype(kTestSubtype);
        type->PutFormattype(FORMAT_None);
        type->PutSampleSize(sizeof(LONG));
    }

    HRESULT FillSample(IMediaSample* sample) override {
        const LONG index = fillCalls++;
        if (beforeFill) beforeFill(index);
        BYTE* buffer = nullptr;
        if (sample->GetPointer(&buffer) != S_OK || sample->GetSize() < static_cast<long>(sizeof index)) {
            return E_UNEXPECTED;
        }
        std::memcpy(buffer, &index, sizeof index);
        sample->SetActualDataLength(sizeof index);
        REFERENCE_TIME start = index * kFrameTime;
        REFERENCE_TIME stop = start + kFrameTime;
        sample->SetTime(&start, &stop);
        return answer ? answer(index) : S_OK;
    }
    HRESULT OnWorkerStop() override {
        ++workerStops;
        firstStreamOfWorker_ = true;
        return S_OK;
    }
    // Every worker enters its sample loop at once: its first stream start is its start.
    HRESULT OnStreamStart() override {
        if (firstStreamOfWorker_) ++workerStarts;
        firstStreamOfWorker_ = false;
        ++streamStarts;
        return S_OK;
    }
    HRESULT OnIdleStop() override { return idleStopResult; }
    HRESULT OnRestart() override { return restartResult; }
    HRESULT VerifyMediaType(const MediaTypeValue* candidate) override {
        MediaTypeValue offered;
        BuildOfferedType(&offered);
        return offered.Equals(*candidate) ? S_OK : E_FAIL;
    }
    HRESULT MediaTypeAt(int position, MediaTypeValue* type) override {
        if (position != 0) return VFW_S_NO_MORE_ITEMS;
        BuildOfferedType(type);
        return S_OK;
    }
    HRESULT ConfigureBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
        request->cBuffers = kBufferCount;
        request->cbBuffer = 16;
        request->cbAlign = 1;
        request->cbPrefix = 0;
        ALLOCATOR_PROPERTIES actual;
        return allocator->SetProperties(request, &actual);
    }

private:
    bool firstStreamOfWorker_ = true;  // on the worker only
};

struct GraphEvent {
    long code;
    LONG_PTR param1;
    LONG_PTR param2;
};

std::vector<GraphEvent> DrainEvents(IMediaEventEx* events, DWORD firstWaitMs = 0) {
    std::vector<GraphEvent> drained;
    GraphEvent e;
    DWORD wait = firstWaitMs;
    while (events->GetEvent(&e.code, &e.param1, &e.param2, wait) == S_OK) {
        events->FreeEventParams(e.code, e.param1, e.param2);
        drained.push_back(e);
        wait = 0;
    }
    return drained;
}

size_t CountEvents(const std::vector<GraphEvent>& events, long code) {
    size_t count = 0;
    for (const GraphEvent& e : events) count += e.code == code;
    return count;
}

// A source filter with one test pin, joined to a real filter graph so that the events it sends
// reach a real event sink. The pin is left unconnected; tests connect it where they need to.
template <typename Pin>
class PinFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)), S_OK);
        // IMediaEventEx carries no identifier for __uuidof in the toolchain's headers.
        ASSERT_EQ(graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(events.GetAddressOf())), S_OK);
        filter = new dvtest::SourceHostFilter;
        filter->InnerAddRef();
        pin = filter->AddPin(new Pin(filter));
        ASSERT_EQ(graph->AddFilter(filter->BaseFilter(), L"source"), S_OK);
        peer = dvtest::RecordingInputPin::Create();
    }

    void TearDown() override {
        if (filter != nullptr) {
            Bounded("Stop at tear-down", [&] { return filter->Stop(); });
            pin->Disconnect();
        }
        if (peer) peer->Disconnect();
        peer.Reset();
        events.Reset();
        graph.Reset();
        // Destroying the pin joins a worker that may have been left running.
        if (filter != nullptr) Bounded("filter release", [&] { return filter->InnerRelease(); });
        EXPECT_EQ(objectCount, countAtStart);
    }

    void ConnectToRecorder() {
        peer->KeepSampleData(true);
        ASSERT_EQ(pin->Connect(peer.Get(), nullptr), S_OK);
    }

    HRESULT Pause() {
        return Bounded("Pause", [&] { return filter->Pause(); });
    }
    HRESULT Stop() {
        return Bounded("Stop", [&] { return filter->Stop(); });
    }

    std::vector<LONG> DeliveredIndices() const {
        std::vector<LONG> indices;
        for (const dvtest::ReceivedSample& s : peer->Samples()) indices.push_back(SampleIndex(s.data));
        return indices;
    }

    ComApartment apartment;
    const LONG countAtStart = objectCount;
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaEventEx> events;
    dvtest::SourceHostFilter* filter = nullptr;
    Pin* pin = nullptr;
    ComPtr<dvtest::RecordingInputPin> peer;
};

using StreamingPinTest = PinFixture<CountingPin>;

std::vector<LONG> Iota(LONG count) {
    std::vector<LONG> values;
    for (LONG i = 0; i < count; ++i) values.push_back(i);
    return values;
}

// --- Activation and deactivation ---------------------------------------------------------

TEST_F(StreamingPinTest, AnUnconnectedPinStartsNoWorker) {
    EXPECT_EQ(Bounded("Activate", [&] { return pin->Activate(); }), S_OK);
    EXPECT_FALSE(pin->HasThread());
    EXPECT_EQ(Bounded("Deactivate", [&] { return pin->Deactivate(); }), S_OK);
    EXPECT_EQ(pin->workerStarts, 0);
}

TEST_F(StreamingPinTest, ActivatingAnActiveFilterLeavesTheWorkerAsItWas) {
    ConnectToRecorder();
    ASSERT_EQ(Pause(), S_OK);
    ASSERT_TRUE(peer->WaitForSamples(1, kBoundMs));
    EXPECT_EQ(Bounded("Activate again", [&] { return pin->Activate(); }), S_FALSE);
    const size_t delivered = peer->SampleCount();
    ASSERT_TRUE(peer->WaitForSamples(delivered + 5, kBoundMs)) << "the worker stopped streaming";
    EXPECT_EQ(pin->workerStarts, 1);
    EXPECT_EQ(pin->streamStarts, 1);
}

TEST_F(StreamingPinTest, EachActivationRunsAWorkerOfItsOwnThatTheStopJoins) {
    ConnectToRecorder();
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(Pause(), S_OK);
        EXPECT_TRUE(pin->HasThread());
        ASSERT_TRUE(peer->WaitForSamples(peer->SampleCount() + 3, kBoundMs));
        ASSERT_EQ(Stop(), S_OK);
        EXPECT_FALSE(pin->HasThread());
        EXPECT_EQ(pin->workerStarts, run);
        EXPECT_EQ(pin->workerStops, run);
    }
}

TEST_F(StreamingPinTest, TheStreamingWorkerAnswersCommandsBetweenSamples) {
    ConnectToRecorder();
    ASSERT_EQ(Pause(), S_OK);
    ASSERT_TRUE(peer->WaitForSamples(1, kBoundMs));
    const struct {
        DWORD command;
        HRESULT reply;
    } cases[] = {
        {StreamExit, E_UNEXPECTED},
        {StreamInit, E_UNEXPECTED},
        {99, E_UNEXPECTED},
        {StreamPause, S_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(Bounded("SendCommand", [&] { return pin->SendCommand(c.command); }), c.reply);
        const size_t delivered = peer->SampleCount();
        EXPECT_TRUE(peer->WaitForSamples(delivered + 3, kBoundMs)) << "the loop did not go on";
    }
    EXPECT_EQ(pin->streamStarts, 1) << "a pause while streaming restarted the stream";
    EXPECT_EQ(Stop(), S_OK);
}

TEST_F(StreamingPinTest, TheIdleWorkerAnswersCommandsBetweenStreams) {
    ConnectToRecorder();
    pin->answer = [](LONG) { return S_FALSE; };
    ASSERT_EQ(Pause(), S_OK);
    ASSERT_TRUE(peer->WaitForEvent(dvtest::PinEvent::EndOfStream, 1, kBoundMs));
    const struct {
        DWORD command;
        HRESULT reply;
        LONG streamStartsAfter;
    } cases[] = {
        {StreamInit, E_NOTIMPL, 1},
        {99, E_NOTIMPL, 1},
        {StreamStop, S_OK, 1},
        {StreamPause, S_OK, 2},  // enters the loop again: one more fill, one more end-of-stream
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(Bounded("SendCommand", [&] { return pin->SendCommand(c.command); }), c.reply);
        ASSERT_TRUE(peer->WaitForEvent(dvtest::PinEvent::EndOfStream, c.streamStartsAfter, kBoundMs));
        EXPECT_EQ(pin->streamStarts, c.streamStartsAfter);
    }
    EXPECT_TRUE(pin->HasThread());
    EXPECT_EQ(Stop(), S_OK);
    EXPECT_EQ(pin->workerStops, 1);
}

// --- Stops -------------------------------------------------------------------------------

// A seek can send its restart between the two commands of a stop (the stop, then the exit):
// the worker has nothing left to restart, and a new sample loop there would never see the
// exit, so the stop that follows would wait for ever. The restart answers S_FALSE and ends
// the flush it began.
TEST_F(StreamingPinTest, ARestartThatArrivesAfterAStopFindsNothingToRestart) {
    ConnectToRecorder();
    pin->answer = [](LONG) { return S_FALSE; };
    ASSERT_EQ(Pause(), S_OK);
    ASSERT_TRUE(peer->WaitForEvent(dvtest::PinEvent::EndOfStream, 1, kBoundMs));
    ASSERT_EQ(Bounded("the stop's first command", [&] { return pin->SendCommand(StreamStop); }), S_OK);

    EXPECT_EQ(Bounded("RestartStream", [&] { return pin->RestartStream(0, kFrameTime, 1.0); }), S_FALSE);
    EXPECT_EQ(peer->CountOf(dvtest::PinEvent::BeginFlush), 1u);
    EXPECT_EQ(peer->CountOf(dvtest::PinEvent::EndFlush), 1u);
    EXPECT_EQ(peer->CountOf(dvtest::PinEvent::NewSegment), 0u);
    EXPECT_EQ(pin->streamStarts, 1);
    EXPECT_EQ(Stop(), S_OK);
    EXPECT_FALSE(pin->HasThread());
}

// A restart that the worker does not take through: its stream has not begun (the seek slipped
// in between an activation's start of a new worker and its first command), or the move fails.
// Either way downstream is let out of the flush once and sent no new segment; the first moved
// nothing (S_FALSE: the caller moves the data itself), the second answers the move's failure.
TEST_F(StreamingPinTest, ARestartNotTakenThroughStillEndsTheFlush) {
    const struct {
        const char* name;
        bool beforeTheStreamBegins;
        HRESULT moveResult;
        HRESULT expected;
    } cases[] = {
        {"a worker whose stream has not begun", true, S_OK, S_FALSE},
        {"a move that fails", false, E_OUTOFMEMORY, E_OUTOFMEMORY},
    };
    ConnectToRecorder();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pin->restartResult = c.moveResult;
        ASSERT_EQ(Pause(), S_OK);
        ASSERT_TRUE(peer->WaitForSamples(peer->SampleCount() + 1, kBoundMs));
        if (c.beforeTheStreamBegins) {
            // What a stop and the next activation do, up to the new worker's first command.
            ASSERT_EQ(Bounded("StreamStop", [&] { return pin->SendCommand(StreamStop); }), S_OK);
            ASSERT_EQ(Bounded("StreamExit", [&] { return pin->SendCommand(StreamExit); }), S_OK);
            Bounded("JoinThread", [&] {
                pin->JoinThread();
                return S_OK;
            });
            ASSERT_TRUE(pin->StartThread());
        }
        peer->ClearRecords();
        EXPECT_EQ(Bounded("RestartStream", [&] { return pin->RestartStream(0, kFrameTime, 1.0); }), c.expected);
        EXPECT_EQ(peer->CountOf(dvtest::PinEvent::BeginFlush), 1u);
        EXPECT_EQ(peer->CountOf(dvtest::PinEvent::EndFlush), 1u) << "downstream left inside the flush";
        EXPECT_EQ(peer->CountOf(dvtest::PinEvent::NewSegment), 0u);
        if (c.beforeTheStreamBegins) {
            // The activation goes on, and the new worker streams.
            ASSERT_EQ(Bounded("StreamInit", [&] { return pin->SendCommand(StreamInit); }), S_OK);
            ASSERT_EQ(Bounded("StreamPause", [&] { return pin->SendCommand(StreamPause); }), S_OK);
            ASSERT_TRUE(peer->WaitForSamples(peer->SampleCount() + 3, kBoundMs));
        }
        ASSERT_EQ(Stop(), S_OK);
        EXPECT_FALSE(pin->HasThread());
    }
}

// The sample in hand is finished before the worker sees the stop; the stop must wait for it
// and must not be waited on by it.
TEST_F(StreamingPinTest, AStopWhileASampleIsBeingFilledWaitsForThatSampleOnly) {
    ConnectToRecorder();
    UniqueHandle inside(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    UniqueHandle release(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    std::mutex producerLock;  // the producer's own lock, as the clip engine has
    pin->beforeFill = [&](LONG index) {
        if (index != 5) return;
        std::lock_guard<std::mutex> hold(producerLock);
        SetEvent(inside.get());
        WaitForSingleObject(release.get(), kBoundMs);
    };
    ASSERT_EQ(Pause(), S_OK);
    ASSERT_EQ(WaitForSingleObject(inside.get(), kBoundMs), WAIT_OBJECT_0);

    std::atomic<bool> stopped{false};
    HRESULT stopResult = E_UNEXPECTED;
    std::thread stopper([&] {
        ComApartment stopperApartment;
        stopResult = Bounded("Stop while filling", [&] { return filter->Stop(); });
        stopped = true;
    });
    Sleep(100);
    EXPECT_FALSE(stopped) << "the stop did not wait for the sample in hand";
    SetEvent(release.get());
    stopper.join();

    EXPECT_EQ(stopResult, S_OK);
    EXPECT_FALSE(pin->HasThread());
    // The sample in hand was delivered, and nothing after it.
    EXPECT_EQ(DeliveredIndices(), Iota(6));
}

TEST_F(StreamingPinTest, AStopWakesAWorkerWaitingForABuffer) {
    ConnectToRecorder();
    std::mutex heldLock;
    std::vector<ComPtr<IMediaSample>> held;  // downstream keeps every buffer
    peer->SetReceiveHook([&](IMediaSample* sample) {
        std::lock_guard<std::mutex> hold(heldLock);
        held.emplace_back(sample);
        return S_OK;
    });
    ASSERT_EQ(Pause(), S_OK);
    ASSERT_TRUE(peer->WaitForSamples(kBufferCount, kBoundMs));
    Sleep(50);  // the worker is now blocked for a fifth buffer
    EXPECT_EQ(peer->SampleCount(), static_cast<size_t>(kBufferCount));
    EXPECT_EQ(Stop(), S_OK);
    EXPECT_FALSE(pin->HasThread());
    std::lock_guard<std::mutex> hold(heldLock);
    held.clear();
}

TEST_F(StreamingPinTest, AFailedStopStillEndsAndJoinsTheWorker) {
    ConnectToRecorder();
    LONG runs = 0;
    for (HRESULT stopReply : {E_HANDLE, S_OK}) {
        SCOPED_TRACE(testing::Message() << std::hex << "stop 0x" << stopReply);
        pin->idleStopResult = stopReply;
        ASSERT_EQ(Pause(), S_OK);
        ++runs;
        ASSERT_TRUE(peer->WaitForSamples(peer->SampleCount() + 1, kBoundMs));
        EXPECT_EQ(Stop(), stopReply);
        EXPECT_FALSE(pin->HasThread()) << "the worker was left running";
        EXPECT_EQ(pin->workerStops, runs);
        FILTER_STATE state;
        EXPECT_EQ(filter->GetState(0, &state), S_OK);
        EXPECT_EQ(state, State_Stopped);
    }
}

// Pause, Run and Stop at random moments: while the worker fills a sample, waits for a buffer,
// delivers, or idles after the data ended. Every step must end within the bound, and every
// worker started must have been ended.
TEST_F(StreamingPinTest, ManyActivationsAtRandomMomentsNeverHang) {
    ConnectToRecorder();
    peer->KeepSampleData(false);
    std::mt19937 random(20240611);
    std::mutex producerLock;
    std::atomic<LONG> endAt{-1};
    std::atomic<DWORD> fillDelayMs{0};
    pin->beforeFill = [&](LONG) {
        std::lock_guard<std::mutex> hold(producerLock);
        if (fillDelayMs != 0) Sleep(fillDelayMs);
    };
    pin->answer = [&](LONG index) { return index == endAt ? S_FALSE : S_OK; };
    std::mt19937 workerRandom(20240612);  // touched only by the worker of the moment
    peer->SetReceiveHook([&](IMediaSample*) {
        if (workerRandom() % 8 == 0) Sleep(1);
        return S_OK;
    });

    constexpr int kCycles = 300;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        const std::string label = "cycle " + std::to_string(cycle);
        endAt = random() % 3 == 0 ? pin->fillCalls + static_cast<LONG>(random() % 4) : -1;
        fillDelayMs = random() % 4 == 0 ? 1 + random() % 2 : 0;
        if (random() % 2 == 0) {
            ASSERT_EQ(Bounded(label + ": Run", [&] { return filter->Run(0); }), S_OK);
        } else {
            ASSERT_EQ(Bounded(label + ": Pause", [&] { return filter->Pause(); }), S_OK);
        }
        const unsigned wait = random() % 4;
        if (wait != 0) Sleep(wait - 1);
        ASSERT_EQ(Bounded(label + ": Stop", [&] { return filter->Stop(); }), S_OK);
        ASSERT_FALSE(pin->HasThread()) << label;
    }
    EXPECT_EQ(pin->workerStarts, kCycles);
    EXPECT_EQ(pin->workerStops, kCycles);
    EXPECT_GT(peer->SampleCount(), static_cast<size_t>(kCycles)) << "the workers hardly streamed";
}

// --- Media types and the pin's id --------------------------------------------------------

TEST_F(StreamingPinTest, QueryIdAnswersThePositionAmongTheFiltersPins) {
    LPWSTR id = nullptr;
    ASSERT_EQ(pin->QueryId(&id), S_OK);
    EXPECT_STREQ(id, L"1");
    CoTaskMemFree(id);
    EXPECT_EQ(pin->QueryId(nullptr), E_POINTER);
    EXPECT_EQ(pin->QueryInternalConnections(nullptr, nullptr), E_NOTIMPL);

    // A pin its filter does not list has no id.
    std::unique_ptr<StreamingPinCore> taken = filter->TakePin(pin);
    ASSERT_TRUE(taken);
    id = reinterpret_cast<LPWSTR>(0x1);
    EXPECT_EQ(pin->QueryId(&id), VFW_E_NOT_FOUND);
    EXPECT_EQ(id, nullptr);
    filter->AddPin(taken.release());
}

TEST_F(StreamingPinTest, QueryIdWithoutMemoryFails) {
    dvtest::ScopedMallocSpy spy;
    ASSERT_TRUE(spy.Registered());
    spy.FailAll();
    LPWSTR id = reinterpret_cast<LPWSTR>(0x1);
    EXPECT_EQ(pin->QueryId(&id), E_OUTOFMEMORY);
    spy.Disarm();
    EXPECT_EQ(spy.FailedCount(), 1u);
    EXPECT_EQ(id, nullptr);
}

// Ids are kept in a block of four characters; a position that needs more digits must fail
// rather than write past the block or hand out an unterminated id.
TEST_F(StreamingPinTest, QueryIdFitsThreeDigitsAndRefusesMore) {
    std::vector<CountingPin*> pins{pin};
    while (pins.size() < 1000) {
        pins.push_back(filter->AddPin(new CountingPin(filter)));
    }
    const struct {
        size_t index;
        const wchar_t* id;  // null: no id
    } cases[] = {{8, L"9"}, {9, L"10"}, {98, L"99"}, {99, L"100"}, {998, L"999"}, {999, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        LPWSTR id = reinterpret_cast<LPWSTR>(0x1);
        HRESULT hr = pins[c.index]->QueryId(&id);
        if (c.id == nullptr) {
            EXPECT_TRUE(FAILED(hr));
            EXPECT_EQ(id, nullptr);
            continue;
        }
        ASSERT_EQ(hr, S_OK);
        EXPECT_STREQ(id, c.id);
        CoTaskMemFree(id);
    }
}

// --- In a real filter graph --------------------------------------------------------------

// Records the first four bytes (the fill number) of every sample the Sample Grabber passes on.
class IndexRecorder : public ISampleGrabberCB {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISampleGrabberCB)) {
            *ppv = static_cast<ISampleGrabberCB*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Lives in the fixture, which outlives the graph.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE SampleCB(double, IMediaSample* sample) override {
        BYTE* buffer = nullptr;
        std::vector<BYTE> data;
        if (sample->GetPointer(&buffer) == S_OK) data.assign(buffer, buffer + sample->GetActualDataLength());
        std::lock_guard<std::mutex> hold(mutex_);
        indices_.push_back(SampleIndex(data));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE BufferCB(double, BYTE*, long) override { return E_NOTIMPL; }

    std::vector<LONG> Indices() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return indices_;
    }
    size_t Count() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return indices_.size();
    }

private:
    mutable std::mutex mutex_;
    std::vector<LONG> indices_;
};

// source -> Sample Grabber -> Null Renderer, without a reference clock so that samples are
// rendered as soon as they arrive; the graph's own IMediaControl drives the states.
class StreamingPinGraphTest : public StreamingPinTest {
protected:
    void SetUp() override {
        StreamingPinTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(dvtest::CreateRuntimeFilter(CLSID_SampleGrabber, &grabber), S_OK);
        ASSERT_EQ(dvtest::CreateRuntimeFilter(CLSID_NullRenderer, &renderer), S_OK);
        ASSERT_EQ(graph->AddFilter(grabber.Get(), L"grabber"), S_OK);
        ASSERT_EQ(graph->AddFilter(renderer.Get(), L"renderer"), S_OK);
        ComPtr<ISampleGrabber> grabberControl;
        ASSERT_EQ(grabber.As(&grabberControl), S_OK);
        ASSERT_EQ(grabberControl->SetCallback(&recorder, 0), S_OK);

        ComPtr<IPin> grabberIn, grabberOut, rendererIn;
        ASSERT_EQ(dvtest::FindPinByDirection(grabber.Get(), PINDIR_INPUT, &grabberIn), S_OK);
        ASSERT_EQ(dvtest::FindPinByDirection(grabber.Get(), PINDIR_OUTPUT, &grabberOut), S_OK);
        ASSERT_EQ(dvtest::FindPinByDirection(renderer.Get(), PINDIR_INPUT, &rendererIn), S_OK);
        ASSERT_EQ(graph->ConnectDirect(pin->PinInterface(), grabberIn.Get(), nullptr), S_OK);
        ASSERT_EQ(graph->ConnectDirect(grabberOut.Get(), rendererIn.Get(), nullptr), S_OK);

        ComPtr<IMediaFilter> graphFilter;
        ASSERT_EQ(graph.As(&graphFilter), S_OK);
        ASSERT_EQ(graphFilter->SetSyncSource(nullptr), S_OK);
        ASSERT_EQ(graph.As(&control), S_OK);
    }

    void TearDown() override {
        if (control) Bounded("graph Stop at tear-down", [&] { return control->Stop(); });
        control.Reset();
        grabber.Reset();
        renderer.Reset();
        StreamingPinTest::TearDown();
    }

    HRESULT RunGraph(const std::string& label) {
        return Bounded(label + ": Run", [&] { return control->Run(); });
    }
    HRESULT PauseGraph(const std::string& label) {
        return Bounded(label + ": Pause", [&] { return control->Pause(); });
    }
    HRESULT StopGraph(const std::string& label) {
        return Bounded(label + ": Stop", [&] { return control->Stop(); });
    }

    IndexRecorder recorder;
    ComPtr<IBaseFilter> grabber;
    ComPtr<IBaseFilter> renderer;
    ComPtr<IMediaControl> control;
};

TEST_F(StreamingPinGraphTest, TheRuntimeReceivesEverySampleAndCompletes) {
    pin->answer = [](LONG index) { return index < 30 ? S_OK : S_FALSE; };
    ASSERT_NE(pin->Allocator(), nullptr);
    ASSERT_TRUE(SUCCEEDED(RunGraph("graph")));
    long code = 0;
    EXPECT_EQ(Bounded("WaitForCompletion", [&] { return events->WaitForCompletion(kBoundMs, &code); }), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(recorder.Indices(), Iota(30));
    EXPECT_TRUE(SUCCEEDED(StopGraph("graph")));
    EXPECT_FALSE(pin->HasThread());
}

TEST_F(StreamingPinGraphTest, AFillErrorReachesTheApplicationAsErrorAbort) {
    pin->answer = [](LONG index) { return index < 4 ? S_OK : E_FAIL; };
    ASSERT_TRUE(SUCCEEDED(RunGraph("graph")));
    std::vector<GraphEvent> received;
    ASSERT_TRUE(WaitUntil([&] {
        for (const GraphEvent& e : DrainEvents(events.Get(), 10)) received.push_back(e);
        return CountEvents(received, EC_ERRORABORT) != 0;
    })) << "no EC_ERRORABORT";
    for (const GraphEvent& e : received) {
        if (e.code == EC_ERRORABORT) {
            EXPECT_EQ(e.param1, static_cast<LONG_PTR>(E_FAIL));
        }
    }
    EXPECT_EQ(recorder.Indices(), Iota(4));
    EXPECT_TRUE(SUCCEEDED(StopGraph("graph")));
}

TEST_F(StreamingPinGraphTest, AStopWhileStreamingEndsTheDelivery) {
    ASSERT_TRUE(SUCCEEDED(RunGraph("graph")));
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count() >= 50; }));
    ASSERT_TRUE(SUCCEEDED(StopGraph("graph")));
    EXPECT_FALSE(pin->HasThread());
    const std::vector<LONG> delivered = recorder.Indices();
    EXPECT_EQ(delivered, Iota(static_cast<LONG>(delivered.size())));
    Sleep(50);
    EXPECT_EQ(recorder.Count(), delivered.size()) << "samples arrived after the stop";
}

TEST_F(StreamingPinGraphTest, ManyGraphStateChangesAtRandomMomentsNeverHang) {
    std::mt19937 random(977);
    std::mt19937 workerRandom(978);  // touched only by the worker of the moment
    std::atomic<LONG> endAt{-1};
    pin->answer = [&](LONG index) { return index == endAt ? S_FALSE : S_OK; };
    pin->beforeFill = [&](LONG) {
        if (workerRandom() % 16 == 0) Sleep(1);
    };
    constexpr int kCycles = 200;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        const std::string label = "graph cycle " + std::to_string(cycle);
        endAt = random() % 3 == 0 ? pin->fillCalls + static_cast<LONG>(random() % 4) : -1;
        const bool run = random() % 2 == 0;
        ASSERT_TRUE(SUCCEEDED(run ? RunGraph(label) : PauseGraph(label)));
        const unsigned wait = random() % 4;
        if (wait != 0) Sleep(wait - 1);
        if (random() % 4 == 0) {
            ASSERT_TRUE(SUCCEEDED(PauseGraph(label)));
        }
        ASSERT_TRUE(SUCCEEDED(StopGraph(label)));
        ASSERT_FALSE(pin->HasThread()) << label;
    }
    EXPECT_EQ(pin->workerStarts, kCycles);
    EXPECT_EQ(pin->workerStops, kCycles);
    EXPECT_GT(recorder.Count(), static_cast<size_t>(kCycles)) << "the workers hardly streamed";
}

}  // namespace
