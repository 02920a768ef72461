/*
 * Builds and drives a source, Sample Grabber and Null Renderer graph for tests, and counts the
 * messages a hidden window receives. Once Build has connected the pins, samples reach SampleCB on
 * the streaming thread, which stores them under the recorder's mutex and wakes a waiting test
 * thread. Graph events take another path: TakeEvent moves them one at a time from the graph's
 * queue into seen_, where WaitForEvent and CountEvents look for them. The event waits work in
 * short slices and pump window messages in between, so that a MessageWindow on the same thread
 * keeps counting.
 */
#include "tests/support/graph_helpers.h"

#include "tests/support/runtime_filters.h"

#include <chrono>

namespace dvclip {

using Microsoft::WRL::ComPtr;

namespace dvtest {

// SampleRecorder ---------------------------------------------------------------------------

// The recorder starts without a reference; the returned pointer takes the first one. (The
// toolchain's ComPtr::Attach adds a reference as well, so it cannot hand over a new object.)
ComPtr<SampleRecorder> SampleRecorder::Create() { return ComPtr<SampleRecorder>(new SampleRecorder()); }

void SampleRecorder::KeepSampleData(bool keep) {
    std::lock_guard<std::mutex> hold(mutex_);
    keepData_ = keep;
}

// A SampleCB call that has already copied the previous hook still runs it after this returns, so
// whatever that hook captured must stay alive until then.
void SampleRecorder::SetSampleHook(std::function<void(size_t)> hook) {
    std::lock_guard<std::mutex> hold(mutex_);
    hook_ = std::move(hook);
}

// Returns a copy made under the lock, because a push_back on the streaming thread could reallocate
// the vector while the caller walks it.
std::vector<GrabbedSample> SampleRecorder::Samples() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return samples_;
}

size_t SampleRecorder::Count() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return samples_.size();
}

bool SampleRecorder::WaitForCount(size_t count, DWORD timeoutMs) const {
    std::unique_lock<std::mutex> hold(mutex_);
    // The predicate is tested before the first wait and after each wake-up, so samples that have
    // already arrived count and a spurious wake-up does not end the wait.
    return arrived_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return samples_.size() >= count; });
}

void SampleRecorder::Clear() {
    std::lock_guard<std::mutex> hold(mutex_);
    samples_.clear();
}

HRESULT STDMETHODCALLTYPE SampleRecorder::SampleCB(double, IMediaSample* sample) {
    GrabbedSample grabbed;
    grabbed.timeResult = sample->GetTime(&grabbed.start, &grabbed.stop);
    // IsSyncPoint answers S_FALSE for a sample that is no sync point, which SUCCEEDED would
    // accept, hence the comparison with S_OK.
    grabbed.syncPoint = sample->IsSyncPoint() == S_OK;
    grabbed.actualLength = sample->GetActualDataLength();
    grabbed.bufferSize = sample->GetSize();

    std::function<void(size_t)> hook;
    size_t index = 0;
    {
        std::unique_lock<std::mutex> hold(mutex_);
        BYTE* data = nullptr;
        if (keepData_ && grabbed.actualLength > 0 && SUCCEEDED(sample->GetPointer(&data))) {
            grabbed.data.assign(data, data + grabbed.actualLength);
        }
        // The size before the push is the new sample's index: the first sample after Clear gets 0.
        index = samples_.size();
        samples_.push_back(std::move(grabbed));
        // The hook is copied under the lock but called after its release. A hook may therefore
        // call Count or Samples, which would deadlock on this non-recursive mutex if it were still
        // held.
        hook = hook_;
    }
    arrived_.notify_all();
    if (hook) hook(index);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SampleRecorder::BufferCB(double, BYTE*, long) { return E_NOTIMPL; }

// GrabberGraph -----------------------------------------------------------------------------

namespace {

HRESULT FirstOutputPin(IBaseFilter* filter, IPin** pin) { return FindPinByDirection(filter, PINDIR_OUTPUT, pin); }

}  // namespace

GrabberGraph::~GrabberGraph() {
    // control_ is null when Build was not called or failed early. Stopping comes first, while the
    // members are still in place; they are released after this body.
    if (control_) control_->Stop();
}

HRESULT GrabberGraph::Build(IBaseFilter* source, const wchar_t* sourceName) {
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph_));
    if (FAILED(hr)) return hr;
    if (FAILED(hr = graph_.As(&control_))) return hr;
    // The toolchain declares no __uuidof for IMediaEvent.
    if (FAILED(
            hr = graph_->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(events_.ReleaseAndGetAddressOf())))) {
        return hr;
    }
    // Without a clock the renderer shows every sample at once: the source sets the pace.
    ComPtr<IMediaFilter> graphTiming;
    if (FAILED(hr = graph_.As(&graphTiming))) return hr;
    if (FAILED(hr = graphTiming->SetSyncSource(nullptr))) return hr;

    if (FAILED(hr = CreateRuntimeFilter(CLSID_SampleGrabber, &grabber_))) return hr;
    if (FAILED(hr = grabber_.As(&grabberControl_))) return hr;
    // The recorder makes its own copies, so the grabber need not buffer any; with one-shot off the
    // stream goes on after the first sample.
    if (FAILED(hr = grabberControl_->SetBufferSamples(FALSE))) return hr;
    if (FAILED(hr = grabberControl_->SetOneShot(FALSE))) return hr;
    // Method 0 selects SampleCB, which gets the IMediaSample with its times and flags; 1 would
    // select BufferCB.
    if (FAILED(hr = grabberControl_->SetCallback(recorder_.Get(), 0))) return hr;
    if (FAILED(hr = CreateRuntimeFilter(CLSID_NullRenderer, &renderer_))) return hr;

    // Both filters of a connection must be in the graph before ConnectDirect can join their pins.
    if (FAILED(hr = graph_->AddFilter(source, sourceName))) return hr;
    if (FAILED(hr = graph_->AddFilter(grabber_.Get(), L"Sample Grabber"))) return hr;
    if (FAILED(hr = graph_->AddFilter(renderer_.Get(), L"Null Renderer"))) return hr;

    ComPtr<IPin> grabberOutput;
    ComPtr<IPin> rendererInput;
    if (FAILED(hr = FirstOutputPin(source, &sourcePin_))) return hr;
    if (FAILED(hr = FindPinByDirection(grabber_.Get(), PINDIR_INPUT, &grabberInput_))) return hr;
    if (FAILED(hr = FindPinByDirection(grabber_.Get(), PINDIR_OUTPUT, &grabberOutput))) return hr;
    if (FAILED(hr = FindPinByDirection(renderer_.Get(), PINDIR_INPUT, &rendererInput))) return hr;
    // Connected from the source downwards, since the grabber offers on its output the type agreed
    // on its input. The null media type leaves the choice to the pins.
    if (FAILED(hr = graph_->ConnectDirect(sourcePin_.Get(), grabberInput_.Get(), nullptr))) return hr;
    return graph_->ConnectDirect(grabberOutput.Get(), rendererInput.Get(), nullptr);
}

bool GrabberGraph::TakeEvent(DWORD timeoutMs) {
    long code = 0;
    LONG_PTR param1 = 0;
    LONG_PTR param2 = 0;
    if (events_->GetEvent(&code, &param1, &param2, static_cast<long>(timeoutMs)) != S_OK) return false;
    seen_.push_back(GraphEvent{code, param1, param2});
    // Each event that GetEvent delivers needs this call, which frees whatever its parameters hold.
    events_->FreeEventParams(code, param1, param2);
    return true;
}

bool GrabberGraph::WaitForEvent(long code, DWORD timeoutMs, GraphEvent* found) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    // checked persists across rounds, so each event is examined once. The scan precedes the
    // deadline test: an event taken in the last slice is still found, and a timeout of 0 just
    // searches the events already seen.
    size_t checked = 0;
    for (;;) {
        for (; checked < seen_.size(); ++checked) {
            if (seen_[checked].code != code) continue;
            if (found != nullptr) *found = seen_[checked];
            return true;
        }
        PumpWindowMessages();
        if (GetTickCount64() >= deadline) return false;
        // Short waits, so that posted window messages are dispatched while the graph runs.
        TakeEvent(10);
    }
}

void GrabberGraph::CollectEvents(DWORD quietMs) {
    const ULONGLONG deadline = GetTickCount64() + quietMs;
    while (GetTickCount64() < deadline) {
        PumpWindowMessages();
        TakeEvent(10);
    }
    // Dispatches messages posted during the last TakeEvent; the loop itself runs for the full
    // quietMs even when no events come.
    PumpWindowMessages();
}

size_t GrabberGraph::CountEvents(long code) const {
    size_t count = 0;
    for (const GraphEvent& event : seen_) count += event.code == code ? 1 : 0;
    return count;
}

bool GrabberGraph::RunToCompletion(DWORD timeoutMs) {
    // Run may return S_FALSE while the graph is still changing state, which FAILED lets through.
    // An EC_COMPLETE left in seen_ by an earlier run would end the wait at once, so call
    // ClearEvents between runs.
    if (FAILED(control_->Run())) return false;
    return WaitForEvent(EC_COMPLETE, timeoutMs);
}

// Window messages --------------------------------------------------------------------------

void PumpWindowMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

namespace {

const wchar_t messageWindowClass[] = L"dvtest message counter";

ATOM RegisterMessageWindowClass(WNDPROC procedure) {
    // The static registers the class once per process, on the first call; registering the same
    // name again would fail and yield 0.
    static const ATOM atom = [procedure] {
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = messageWindowClass;
        return RegisterClassW(&windowClass);
    }();
    return atom;
}

}  // namespace

MessageWindow::MessageWindow() {
    if (RegisterMessageWindowClass(&MessageWindow::WindowProc) == 0) return;
    window_ = CreateWindowExW(0, messageWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleW(nullptr), this);
}

MessageWindow::~MessageWindow() {
    if (window_ != nullptr) DestroyWindow(window_);
}

LRESULT CALLBACK MessageWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        // lpCreateParams is the this pointer given to CreateWindowExW. Storing it before the
        // lookup below means WM_NCCREATE itself is counted too; a message arriving earlier would
        // find null and go uncounted.
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto* self = reinterpret_cast<MessageWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr) ++self->counts_[message];
    return DefWindowProcW(window, message, wParam, lParam);
}

size_t MessageWindow::Count(UINT message) {
    PumpWindowMessages();
    auto found = counts_.find(message);
    return found == counts_.end() ? 0 : found->second;
}

bool MessageWindow::WaitForCount(UINT message, size_t count, DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (Count(message) < count) {
        if (GetTickCount64() >= deadline) return false;
        // Sleeps for up to 10 ms or until new input arrives. Count has just emptied the queue, so
        // the next round handles what woke it.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

}  // namespace dvtest

}  // namespace dvclip
