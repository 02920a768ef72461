#include "framework/streaming_pin_core.h"

#include "base/win32_result.h"

#include "framework/lock_order.h"
#include "framework/source_filter_core.h"

#include <utility>

namespace dvclip {

using Microsoft::WRL::ComPtr;

StreamingPinCore::StreamingPinCore(SourceFilterCore* filter, const wchar_t* pinName) noexcept
    : CommandThread(), OutputPinCore(filter, filter->FilterLock(), pinName), sourceFilter_(filter) {}

StreamingPinCore::~StreamingPinCore() = default;

// Worker thread --------------------------------------------------------------------------

DWORD StreamingPinCore::ThreadMain() {
    AwaitStreamInit();
    DWORD command = 0;
    while (NextIdleCommand(&command) && ServeIdleCommand(command)) {
    }
    return FinishWorker();
}

BOOL StreamingPinCore::NextIdleCommand(DWORD* command) {
    if (EndsWithoutCommand()) return FALSE;
    *command = WaitCommand();
    return TRUE;
}

DWORD StreamingPinCore::FinishWorker() {
    const DWORD exitCode = FAILED(OnWorkerStop()) ? 1 : 0;
    // Released after everything else: it may be the filter's last reference.
    ComPtr<IPin> lastReference = std::move(heldUntilWorkerEnd_);
    return exitCode;
}

void StreamingPinCore::AwaitStreamInit() {
    for (DWORD command = WaitCommand(); command != StreamInit; command = WaitCommand()) {
        // A seek that reaches a worker whose stream has not begun (the activation that started it
        // is still on its way) finds nothing to restart: the stream begins where the data stands.
        ReplyCommand(command == StreamRestart ? S_FALSE : E_UNEXPECTED);
    }
    stopServed_ = false;
    ReplyCommand(S_OK);
}

BOOL StreamingPinCore::ServeIdleCommand(DWORD idleCommand) {
    DVCLIP_EXPECT(IsWorkerThread());
    switch (idleCommand) {
    case StreamPause:
        stopServed_ = false;
        ReplyCommand(S_OK);
        RunSampleLoop();
        return TRUE;
    case StreamStop:
        stopServed_ = true;
        ReplyCommand(OnIdleStop());
        return TRUE;
    case StreamExit: ReplyCommand(S_OK); return FALSE;
    case StreamRestart: {
        // A seek that raced the stop, its command queued between the stop's two: nothing is
        // left to restart, and a new sample loop would never see the exit.
        if (stopServed_) {
            ReplyCommand(S_FALSE);
            return TRUE;
        }
        const HRESULT restarted = RestartFromIdle();
        ReplyCommand(restarted);
        if (restarted == S_OK) RunSampleLoop();
        return TRUE;
    }
    default: ReplyCommand(E_NOTIMPL); return TRUE;
    }
}

BOOL StreamingPinCore::HandlePendingCommands() {
    DVCLIP_EXPECT(IsWorkerThread());
    if (EndsWithoutCommand()) return TRUE;
    DWORD pending = 0;
    while (PeekCommand(&pending)) {
        switch (pending) {
        case StreamStop:
        case StreamRestart: return TRUE;
        case StreamPause: ReplyCommand(S_OK); break;
        default: ReplyCommand(E_UNEXPECTED); break;
        }
    }
    return FALSE;
}

HRESULT StreamingPinCore::RunSampleLoop() {
    // A stop holds the filter lock while it waits for the worker: the worker never takes it.
    DVCLIP_EXPECT(IsWorkerThread() && !pinLock_->HeldByThisThread());
    // The loop's own reference on the allocator, taken before any sample and dropped after the
    // last: a disconnection from inside a delivery (a graph released in Receive) drops the pin's
    // reference, and a sample still in hand would otherwise go back to a freed allocator.
    const ComPtr<IMemAllocator> allocator(Allocator());
    OnStreamStart();
    for (;;) {
        if (HandlePendingCommands()) return S_FALSE;
        ComPtr<IMediaSample> sample;
        if (FAILED(GetEmptySample(sample.GetAddressOf(), nullptr, nullptr, 0))) {
            // No buffer, most likely because a stop has decommitted the allocator: look for
            // the command again shortly.
            Sleep(1);
            continue;
        }
        const HRESULT filled = FillSample(sample.Get());
        if (filled == S_OK) {
            const HRESULT delivered = DeliverSample(sample.Get());
            sample.Reset();
            // Downstream wants no more: the stream ends quietly.
            if (delivered != S_OK) return S_OK;
            continue;
        }
        sample.Reset();
        HRESULT loopResult = S_OK;
        if (EndsStreamAfter(filled, &loopResult)) return loopResult;
    }
}

BOOL StreamingPinCore::EndsStreamAfter(HRESULT filled, HRESULT* loopResult) {
    *loopResult = S_OK;
    if (filled != S_FALSE) {
        // The error goes first: a renderer turns the end of the stream into a completion, and a
        // host that sees the completion first takes the stream for whole.
        sourceFilter_->NotifyGraphEvent(EC_ERRORABORT, static_cast<LONG_PTR>(filled), 0);
        *loopResult = filled;
    }
    SendEndOfStream();
    return TRUE;
}

HRESULT StreamingPinCore::RestartFromIdle() {
    DVCLIP_EXPECT(IsWorkerThread());
    const HRESULT moved = OnRestart();
    // A failed move is answered as it is, and the seeker ends the flush.
    if (FAILED(moved)) return moved;
    SendEndFlush();
    SendNewSegment(restartStart_, restartStop_, restartRate_);
    return S_OK;
}

// Seeking ----------------------------------------------------------------------------------

BOOL StreamingPinCore::IsStreaming() {
    ScopedLock hold(*pinLock_);
    return sourceFilter_->IsPausedOrRunning() && HasThread() && IsConnected();
}

HRESULT StreamingPinCore::RestartStream(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    ComPtr<IPin> peer;
    {
        ScopedLock hold(*pinLock_);
        if (!IsStreaming()) return S_FALSE;
        peer = connectedPin_;
    }
    restartStart_ = start;
    restartStop_ = stop;
    restartRate_ = rate;
    // The flush first: a worker held in a delivery (a paused renderer keeps its sample) or
    // waiting for a buffer that downstream holds is let go, and its sample is refused.
    peer->BeginFlush();
    bool answered = false;
    const HRESULT restarted = SendCommand(StreamRestart, &answered);
    if (restarted == S_OK) return S_OK;
    // Only a restart that went through has ended the flush, on the worker, before its new
    // segment; after any other answer downstream would stay inside the flush for ever.
    peer->EndFlush();
    // Nothing moved when no worker answered (it ended meanwhile, and another may have started
    // since) or the worker had nothing to restart (a stop got there first, or its stream has
    // not begun): the caller moves the data itself.
    if (!answered || restarted == S_FALSE) return S_FALSE;
    return restarted;
}

// Filter's state changes -----------------------------------------------------------------

HRESULT StreamingPinCore::Activate() {
    ScopedLock hold(*pinLock_);
    if (sourceFilter_->IsPausedOrRunning()) return S_FALSE;
    if (!IsConnected()) return S_OK;
    // Only a stop on the worker itself leaves a stopped filter with the worker still running:
    // that worker ends when the call in hand returns, so it can start no successor, and a
    // second worker beside it would take its end for its own.
    if (IsWorkerThread()) return VFW_E_WRONG_STATE;
    HRESULT hr = CommitAllocator();
    if (FAILED(hr)) return hr;
    // A worker whose stop ran on itself ends by itself, and may not have finished yet.
    JoinThread();
    running_.Clear();
    if (!StartThread()) return E_FAIL;
    // A worker that ends before it answers has been joined by then.
    hr = SendCommand(StreamInit);
    if (FAILED(hr)) return hr;
    return SendCommand(StreamPause);
}

HRESULT StreamingPinCore::Deactivate() {
    ScopedLock hold(*pinLock_);
    if (!IsConnected()) return S_OK;
    // First, so that a worker waiting for a buffer wakes up and sees the stop.
    HRESULT hr = DecommitAllocator();
    if (FAILED(hr)) return hr;
    if (!HasThread()) return S_OK;
    if (IsWorkerThread()) return EndWorkerFromItself();
    return EndWorker();
}

HRESULT StreamingPinCore::BeginRun(REFERENCE_TIME) {
    running_.Set();
    return S_OK;
}

HRESULT StreamingPinCore::EndRun() {
    running_.Clear();
    return S_OK;
}

BOOL StreamingPinCore::AwaitRun() {
    if (EndsWithoutCommand()) return FALSE;
    return WaitEventUnlessCommand(running_.Handle());
}

HRESULT StreamingPinCore::EndWorkerFromItself() {
    DVCLIP_EXPECT(IsWorkerThread());
    DVCLIP_EXPECT_HELD(*pinLock_);
    // Whoever stopped the filter may let go of it as soon as this returns; the worker still
    // has to unwind through this object.
    heldUntilWorkerEnd_ = PinInterface();
    // The stop's own work is done before the stop returns, not as the worker unwinds: the
    // stopper may move the stopped pin's data at once (a host seeks it), which that would undo.
    return OnIdleStop();
}

HRESULT StreamingPinCore::EndWorker() {
    DVCLIP_EXPECT_HELD(*pinLock_);
    // A stop answered with a failure has still been served, and the worker is idle: it is told
    // to exit all the same, and a worker answers StreamExit in the idle state by ending. Either
    // way it is joined here, so that no later command or the destructor waits for it.
    const HRESULT stopped = SendCommand(StreamStop);
    SendCommand(StreamExit);
    JoinThread();
    return FAILED(stopped) ? stopped : S_OK;
}

// IPin -----------------------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE StreamingPinCore::QueryId(LPWSTR* id) {
    if (id == nullptr) return E_POINTER;
    *id = nullptr;
    const int number = sourceFilter_->FindPinIndex(PinInterface()) + 1;
    if (number < 1) return VFW_E_NOT_FOUND;
    constexpr int idCapacity = 4;  // three digits and the terminator
    UniqueTaskMemory<wchar_t> text(static_cast<wchar_t*>(CoTaskMemAlloc(idCapacity * sizeof(wchar_t))));
    if (!text) return E_OUTOFMEMORY;
    char digits[16];
    wsprintfA(digits, "%d", number);
    // A longer number does not fit the block; the conversion then fails rather than
    // writing past it or leaving it unterminated.
    if (MultiByteToWideChar(CP_ACP, 0, digits, -1, text.get(), idCapacity) == 0) {
        return HresultFromLastError();
    }
    *id = text.release();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE StreamingPinCore::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

}  // namespace dvclip
