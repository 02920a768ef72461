// StreamingPinCore: an output pin that pushes samples downstream from a worker thread of its
// own. Activation commits the allocator and starts the worker; the worker takes an empty
// sample, has the derived pin fill it (FillSample) and delivers it, until the data ends, an
// error occurs, downstream refuses a sample or a stop arrives. Deactivation decommits the
// allocator, stops and ends the worker and joins it.
#pragma once

#include "framework/output_pin_core.h"
#include "base/command_thread.h"

#include <wrl/client.h>

namespace dvclip {

class SourceFilterCore;

// The worker's commands, carried through SendCommand.
enum StreamCommand : DWORD {
    StreamInit = 0,     // the worker's first command: it is ready
    StreamPause = 1,    // enter the sample loop
    StreamStop = 3,     // leave the sample loop
    StreamExit = 4,     // end the worker thread
    StreamRestart = 5,  // leave the sample loop, reposition (OnRestart) and enter it again
};

// CommandThread comes first, so that its table is the pin object's primary one; the hooks
// below continue it after ThreadMain and the destructor.
//
// Locking: Activate and Deactivate hold the filter lock for their whole run, Deactivate also
// while it waits for the worker's replies and end. The worker therefore never takes the
// filter lock: neither the loop here nor any hook it calls (FillSample, OnStreamStart, ...)
// may wait for it, or a stop that arrives while a frame is being produced deadlocks. Nor may
// anything that downstream calls on the worker while it takes a sample or the end of the
// stream: the pin's queries (QueryAccept, ConnectionMediaType, EnumMediaTypes) and the
// filter's QueryInterface and pin lookups take no filter lock.
//
// A stop may also arrive on the worker itself: a renderer that reports the end of the stream
// may hold the graph's last reference, and the graph stops its filters as it goes. The worker
// cannot wait for its own end, so it is told to end when the call in hand returns, and keeps
// the pin (and so the filter) alive until then. Nor does it call downstream after that stop:
// the stopper may disconnect the pin, and connect it again, while the worker unwinds.
class StreamingPinCore : public CommandThread, public OutputPinCore {
public:
    // The filter's lock becomes the pin's lock; the filter owns the pin.
    StreamingPinCore(SourceFilterCore* filter, const wchar_t* pinName) noexcept;

    // The worker's command loop. Answers every command it receives; ends after answering
    // StreamExit in the idle state.
    DWORD ThreadMain() final;
    // The worker must have been ended by a deactivation.
    ~StreamingPinCore() override;

    // Hooks, in this order after the destructor. All run on the worker thread.
    // S_OK: the sample holds data and is delivered. S_FALSE: the stream has ended. Anything
    // else is an error: end-of-stream downstream and EC_ERRORABORT to the graph.
    virtual HRESULT FillSample(IMediaSample* sample) = 0;
    // The last call on the worker; a failure gives the exit code 1.
    virtual HRESULT OnWorkerStop() = 0;
    // Once per entry into the sample loop; its result is not consulted.
    virtual HRESULT OnStreamStart() = 0;
    // A stop served in the idle state; its result is the stop's reply. Also run when the stop
    // ran on the worker itself and so sent no command, inside that stop, before it returns;
    // its result is then the stop's.
    virtual HRESULT OnIdleStop() = 0;
    // What follows a FillSample result other than S_OK, once its sample is released: TRUE when
    // the stream ends, with the sample loop's result in *loopResult; FALSE to go on as after a
    // delivered sample. Unless replaced: for S_FALSE end-of-stream downstream and S_OK; for
    // anything else EC_ERRORABORT with the error to the graph, then end-of-stream, and the
    // error.
    virtual BOOL EndsStreamAfter(HRESULT filled, HRESULT* loopResult);
    // Moves the derived pin's data to where RestartStream was asked to go, while the worker is
    // out of its sample loop; a failure ends the restart without a new sample loop.
    virtual HRESULT OnRestart() = 0;

    // A seek of an active pin, on the caller's thread; never waits for the worker with the
    // filter lock held. Downstream is flushed, which frees a worker held in a delivery; the
    // worker leaves its sample loop (or its idle state: a stream that had ended starts again)
    // and, halted, runs OnRestart, ends the flush, sends NewSegment(start, stop, rate) and
    // enters a new sample loop. S_OK once the worker has done so; S_FALSE with nothing moved
    // when there is no worker to restart (the pin is not active or not connected, a stop got
    // there first, or the worker's stream has not begun), in which case the caller moves the
    // data itself; OnRestart's failure. Whatever the answer, the flush has ended by then.
    // Callers serialise their restarts.
    HRESULT RestartStream(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

    // PinCore, called by the filter's state changes under the filter lock:
    // S_FALSE when the filter is already active; S_OK without starting anything when the pin
    // is not connected; VFW_E_WRONG_STATE on the worker after a stop ran there (it is ending).
    // A failed worker start-up is joined before the failure is returned.
    HRESULT Activate() override;
    // The first failure of the decommit, the stop or the exit. Once the worker has been told
    // to stop, it is ended and joined whatever it answers.
    HRESULT Deactivate() override;
    // Mark the filter running and no longer running, for AwaitRun.
    HRESULT BeginRun(REFERENCE_TIME start) override;
    HRESULT EndRun() override;

    // IPin:
    // The pin's 1-based position among the filter's pins, in decimal, as COM task memory
    // that the caller frees. VFW_E_NOT_FOUND when the filter does not list the pin.
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** pins, ULONG* count) override;

protected:
    // Active with a worker and connected: a seek must restart the worker. Read under the
    // filter lock for an answer that no state change overtakes.
    BOOL IsStreaming();
    // TRUE on the worker once a stop has run there: no command will come, and the connection
    // may be gone.
    bool EndsWithoutCommand() const noexcept { return heldUntilWorkerEnd_ != nullptr; }
    // On the worker: TRUE once the filter runs, at once when it does already; FALSE when a
    // command comes first (it stays pending) or a stop has run on the worker. The graph runs
    // its filters from the renderers up, so a filter that runs has every filter downstream
    // running too.
    BOOL AwaitRun();

private:
    SourceFilterCore* const sourceFilter_;  // not owned: the filter owns the pin

    // The sample loop; S_FALSE when it left for a StreamStop, which it leaves pending for
    // ThreadMain to answer, otherwise what EndsStreamAfter gave when the stream ended, or S_OK
    // when downstream refused a sample.
    HRESULT RunSampleLoop();
    // Pieces of ThreadMain.
    // ThreadMain's start: waits for StreamInit, answering anything else with E_UNEXPECTED.
    void AwaitStreamInit();
    // Answers one command of the idle state and runs the sample loop for StreamPause. FALSE
    // once StreamExit has been answered: the worker must then end.
    BOOL ServeIdleCommand(DWORD idleCommand);
    // The idle state's next command into *command; FALSE instead when a stop that ran on the
    // worker itself has told it to end: no command will come.
    BOOL NextIdleCommand(DWORD* command);
    // ThreadMain's end: after a stop on the worker itself its OnIdleStop, then OnWorkerStop,
    // then the release of what kept the pin alive, which may destroy the pin; the caller only
    // returns the code.
    DWORD FinishWorker();
    // Answers the commands that arrive while streaming. TRUE when a StreamStop is pending,
    // which is left unanswered for the idle state, or when a stop ran on the worker itself:
    // the sample loop must then return.
    BOOL HandlePendingCommands();
    // Stops and ends the worker, then joins it; the stop's failure reply, or S_OK.
    HRESULT EndWorker();
    // A deactivation on the worker thread: the worker ends once it is back in its own loop.
    HRESULT EndWorkerFromItself();

    // StreamRestart on the worker, in the idle state: OnRestart, then the end of the flush and
    // the new segment; S_OK, or OnRestart's failure, with the flush left to the seeker.
    HRESULT RestartFromIdle();

    // The segment of the restart in hand; written by RestartStream before it sends the command.
    REFERENCE_TIME restartStart_ = 0;
    REFERENCE_TIME restartStop_ = 0;
    double restartRate_ = 1.0;

    // On the worker: a StreamStop has been served and no stream started since; a restart
    // then finds nothing to restart.
    bool stopServed_ = false;

    // Set only on the worker thread, by a deactivation that ran there; the worker's last act
    // releases it.
    Microsoft::WRL::ComPtr<IPin> heldUntilWorkerEnd_;

    // Set while the filter runs: from BeginRun to EndRun or the next activation.
    SyncEvent running_{SyncEvent::Reset::Manual};
};

}  // namespace dvclip
