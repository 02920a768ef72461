// ClipOutputPin: the one output pin of the clip source filter, "Output". It offers and accepts
// interleaved DV only, asks for ten buffers of one frame each, and has the filter's clip engine
// fill one frame per sample on its worker thread. Unlike the streaming pin it derives from, it
// rewinds the clip engine to the first clip when the list ends, on a producer error and on a
// stop, and when the byte limit ended the stream it flushes downstream and keeps its place, so
// that the next run goes on from there. When the first clip changes the type of a connection
// the peer agreed to, the first sample that follows carries the new type.
#pragma once

#include "engine/clip_engine.h"
#include "filter/clip_media_seeking.h"
#include "framework/streaming_pin_core.h"

#include <atomic>

namespace dvclip {

class ClipStreamType;

class ClipOutputPin final : public StreamingPinCore {
public:
    // The pin's name, as the module registers it and the pin answers it.
    static constexpr wchar_t kName[] = L"Output";

    // The filter owns the pin, the engine and the stream type; the pin only uses them.
    ClipOutputPin(SourceFilterCore* filter, ClipEngine& engine, ClipStreamType& streamType) noexcept;

    // InnerUnknown: IMediaSeeking (ClipMediaSeeking), then the interfaces of PinCore.
    HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID riid, void** ppv) override;

    // Moves the stream to the frames [nextFrame, stopFrame) of the sequence, on the caller's
    // thread. While the pin streams: RestartStream, with OnRestart moving the engine there and
    // the new segment running from nextFrame to stopFrame in media time. Otherwise (stopped,
    // or not connected): the engine is moved for the next run, which begins with that
    // NewSegment. Callers serialise their seeks (ClipMediaSeeking does).
    HRESULT SeekTo(DWORD nextFrame, DWORD stopFrame);
    // Called by the filter's stop, on the stopping thread, once the pin is stopped. After a stop
    // of an active filter whose seeking a filter downstream passes on to this pin (one that
    // answers IMediaSeeking itself, reached through output pins that do), the graph manager's
    // own position may follow on that thread; with no such filter, none can come.
    // TakeGraphReseek answers, on that thread and once, whether it may; the first position set
    // there after the stop asks it, whatever it is.
    void AwaitGraphReseek(bool stoppedActiveFilter);
    bool TakeGraphReseek() noexcept;

    // StreamingPinCore. All of these run on the worker thread and never take the filter lock:
    // a stop holds it while it waits for the worker. The engine guards itself.
    // The engine's next frame, or why the stream ends (see ClipEngine::ProduceFrame); the
    // first frame after a change of the connection's type carries the new type.
    HRESULT FillSample(IMediaSample* sample) override;
    HRESULT OnWorkerStop() override;
    // Also sends the segment of the run, when a seek made while the pin was not streaming
    // asks for it or the last one sent does not describe the run.
    HRESULT OnStreamStart() override;
    // The engine to the place SeekTo asked for.
    HRESULT OnRestart() override;
    // Rewinds the engine, unless the byte limit ended the last run.
    HRESULT OnIdleStop() override;
    // Ends the stream at the end of the list (rewound for the next run), at the byte limit
    // (end-of-stream, then a flush, keeping the place) and on a producer error (rewound,
    // EC_ERRORABORT with the error to the graph, then end-of-stream); a declined sample
    // (E_NOTIMPL) is passed over.
    BOOL EndsStreamAfter(HRESULT filled, HRESULT* loopResult) override;

    // PinCore, on the caller's thread; downstream may make the queries on the worker too, so
    // none of them takes the filter lock.
    // S_OK for MEDIATYPE_Interleaved / MEDIASUBTYPE_dvsd / FORMAT_DvInfo, whatever the format
    // block and the sample fields hold; VFW_E_TYPE_NOT_ACCEPTED for anything else.
    HRESULT VerifyMediaType(const MediaTypeValue* candidate) override;
    // Position 0: the stream type (ClipStreamType::CopyTo). Any other position:
    // VFW_S_NO_MORE_ITEMS, with *type untouched.
    HRESULT MediaTypeAt(int position, MediaTypeValue* type) override;
    // The connection steps keep the peer that a change of the stream type is offered to, and
    // a connection fails (VFW_E_TYPE_NOT_ACCEPTED) when the first clip changed the stream type
    // while the peer was agreeing to a type, since nobody offered it the change.
    HRESULT ValidatePeer(IPin* peer) override;
    HRESULT FinishConnection(IPin* peer) override;
    HRESULT TearDownConnection() override;

    // OutputPinCore: ten buffers of the current frame size, alignment 1, no prefix, whatever
    // the input pin asked for; SetProperties' answer. What the allocator grants is accepted.
    HRESULT ConfigureBuffers(IMemAllocator* candidate, ALLOCATOR_PROPERTIES* request) override;

    static constexpr long kBufferCount = 10;

    ClipEngine& Engine() const noexcept { return engine_; }

private:
    ClipEngine& engine_;
    ClipStreamType& streamType_;
    ClipMediaSeeking seeking_;
    struct Segment {
        REFERENCE_TIME start;
        REFERENCE_TIME stop;
    };
    // The segment a run from where the engine stands describes: its next frame to its stop.
    Segment SegmentOfRun() const;

    // The place of the seek in hand and its segment, for OnRestart; written by SeekTo before
    // the restart.
    DWORD seekNextFrame_ = 0;
    DWORD seekStopFrame_ = 0;
    Segment seekSegment_ = {0, 0};
    // Set by a seek made while the pin was not streaming: the next sample loop begins with
    // the segment of its run.
    std::atomic<bool> segmentPending_{false};
    // The last segment sent to the connected peer, if any. Used on the worker, and while no
    // worker runs.
    bool segmentSent_ = false;
    Segment lastSegment_ = {0, 0};
    // The thread whose next position may be the graph manager's own; 0: none.
    std::atomic<DWORD> graphReseekThread_{0};
};

}  // namespace dvclip
