// Real filter graphs for tests: a source filter's output pin feeds the runtime's Sample
// Grabber, which hands every sample to a SampleRecorder, and a Null Renderer ends the chain.
// The graph runs without a reference clock, so samples flow as fast as the source makes them.
//
//   auto source = ...;                                   // any IBaseFilter with an output pin
//   dvtest::GrabberGraph graph;
//   ASSERT_EQ(graph.Build(source.Get()), S_OK);
//   ASSERT_EQ(graph.Control()->Run(), S_OK);             // Run may answer S_FALSE while it pauses
//   ASSERT_TRUE(graph.WaitForEvent(EC_COMPLETE, 10000));
//   graph.Control()->Stop();
//   for (const dvtest::GrabbedSample& s : graph.Recorder().Samples()) ...
//
// Also here: a message-only window that counts the messages posted to it (an application's
// end-of-clip notification), and the message pump that the waits run. Windows receive posted
// messages only while the thread that created them pumps, which every wait here does.
//
// Every call is made on one test thread, which must have initialised COM; the recorder alone
// is called on the graph's streaming thread as well.
#pragma once

#include "base/platform.h"
#include "framework/com_object.h"

#include <qedit.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <vector>
#include <wrl/client.h>

namespace dvclip {

namespace dvtest {

// One sample as the Sample Grabber passed it on.
struct GrabbedSample {
    HRESULT timeResult = E_FAIL;  // of GetTime: VFW_E_SAMPLE_TIME_NOT_SET when it has none
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    bool syncPoint = false;
    long actualLength = 0;   // GetActualDataLength
    long bufferSize = 0;     // GetSize
    std::vector<BYTE> data;  // the first actualLength bytes, unless KeepSampleData(false)
};

// The Sample Grabber's callback (ISampleGrabberCB::SampleCB): records every sample. It is
// thread-safe: the streaming thread records while the test thread reads.
class SampleRecorder final : public RefCounted<ISampleGrabberCB> {
public:
    // A new recorder with one reference, held by the returned pointer.
    static Microsoft::WRL::ComPtr<SampleRecorder> Create();

    // [true] Copy each sample's data. Long stress runs may keep the times only.
    void KeepSampleData(bool keep);
    // [none] Called on the streaming thread after sample number index (0-based, counted since
    // the last Clear) has been recorded, before the grabber passes it on. A hook that waits
    // holds up the stream at that point, for example to have a stop arrive mid-stream; it must
    // not wait for ever, since the graph's stop waits for the sample in hand.
    void SetSampleHook(std::function<void(size_t index)> hook);

    std::vector<GrabbedSample> Samples() const;
    size_t Count() const;
    // false when fewer than count samples have arrived within timeoutMs.
    bool WaitForCount(size_t count, DWORD timeoutMs) const;
    // Forgets the recorded samples; the count starts again from 0.
    void Clear();

    // ISampleGrabberCB:
    HRESULT STDMETHODCALLTYPE SampleCB(double sampleTime, IMediaSample* sample) override;
    HRESULT STDMETHODCALLTYPE BufferCB(double sampleTime, BYTE* buffer, long length) override;

private:
    SampleRecorder() = default;
    ~SampleRecorder() override = default;

    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    bool keepData_ = true;
    std::function<void(size_t)> hook_;
    std::vector<GrabbedSample> samples_;
};

struct GraphEvent {
    long code = 0;
    LONG_PTR param1 = 0;
    LONG_PTR param2 = 0;
};

// A filter graph of source -> Sample Grabber -> Null Renderer. The destructor stops the graph
// and releases it, which releases the filters it holds.
class GrabberGraph {
public:
    GrabberGraph() = default;
    ~GrabberGraph();
    GrabberGraph(const GrabberGraph&) = delete;
    GrabberGraph& operator=(const GrabberGraph&) = delete;

    // Creates the graph, adds source (under sourceName), a Sample Grabber calling the recorder
    // and a Null Renderer, connects the source's first output pin to the grabber and the
    // grabber to the renderer directly (no other filter is put between them), and switches
    // the graph's reference clock off. The first failure is returned.
    HRESULT Build(IBaseFilter* source, const wchar_t* sourceName = L"Source");

    IGraphBuilder* Graph() const { return graph_.Get(); }
    IMediaControl* Control() const { return control_.Get(); }
    IMediaEvent* Events() const { return events_.Get(); }
    IBaseFilter* Grabber() const { return grabber_.Get(); }
    ISampleGrabber* GrabberControl() const { return grabberControl_.Get(); }
    // The source's connected output pin and the grabber's input pin.
    IPin* SourcePin() const { return sourcePin_.Get(); }
    IPin* GrabberInput() const { return grabberInput_.Get(); }
    SampleRecorder& Recorder() const { return *recorder_.Get(); }

    // Takes the graph's events, pumping window messages meanwhile, until one with code
    // arrives or timeoutMs have passed; an event with code that was taken earlier and not yet
    // forgotten by ClearEvents counts too. Every event taken is kept in EventsSeen(). *found
    // receives the first event with code.
    bool WaitForEvent(long code, DWORD timeoutMs, GraphEvent* found = nullptr);
    // Takes whatever events arrive within quietMs (pumping window messages).
    void CollectEvents(DWORD quietMs);
    const std::vector<GraphEvent>& EventsSeen() const { return seen_; }
    size_t CountEvents(long code) const;
    void ClearEvents() { seen_.clear(); }

    // Run, then wait for EC_COMPLETE; the graph is left running (Stop it before the next run).
    // false when the graph does not complete within timeoutMs.
    bool RunToCompletion(DWORD timeoutMs);

private:
    bool TakeEvent(DWORD timeoutMs);

    Microsoft::WRL::ComPtr<IGraphBuilder> graph_;
    Microsoft::WRL::ComPtr<IMediaControl> control_;
    Microsoft::WRL::ComPtr<IMediaEvent> events_;
    Microsoft::WRL::ComPtr<IBaseFilter> grabber_;
    Microsoft::WRL::ComPtr<ISampleGrabber> grabberControl_;
    Microsoft::WRL::ComPtr<IBaseFilter> renderer_;
    Microsoft::WRL::ComPtr<IPin> sourcePin_;
    Microsoft::WRL::ComPtr<IPin> grabberInput_;
    Microsoft::WRL::ComPtr<SampleRecorder> recorder_ = SampleRecorder::Create();
    std::vector<GraphEvent> seen_;
};

// Dispatches every window message waiting for the calling thread.
void PumpWindowMessages();

// A message-only window (no display needed) that counts the messages it receives by number.
// Messages reach it while its thread pumps (PumpWindowMessages, or any wait here).
class MessageWindow {
public:
    MessageWindow();
    ~MessageWindow();
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    // Null when the window could not be created.
    HWND Handle() const { return window_; }
    // Messages with this number received so far (pumps first).
    size_t Count(UINT message);
    // Pumps until count messages with this number have arrived; false after timeoutMs.
    bool WaitForCount(UINT message, size_t count, DWORD timeoutMs);

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND window_ = nullptr;
    std::map<UINT, size_t> counts_;
};

}  // namespace dvtest

}  // namespace dvclip
