#include "filter/clip_output_pin.h"

#include "filter/clip_stream_type.h"
#include "framework/lock_order.h"

namespace dvclip {

using Microsoft::WRL::ComPtr;

namespace {

// How far downstream the search for a filter that takes the graph's seeking goes: chains of
// filters are short, and a graph that loops must not hold it up.
constexpr int kSeekingSearchDepth = 16;

// Whether the filter of input, or one further downstream reached through output pins that pass
// seeking upstream, answers IMediaSeeking itself: the graph manager seeks such a filter, and its
// seeking reaches the pin upstream of input.
bool PassesSeekingUpstream(IPin* input, int depthLeft) {
    if (depthLeft == 0) return false;
    PIN_INFO info = {};
    if (FAILED(input->QueryPinInfo(&info)) || info.pFilter == nullptr) return false;
    const ComPtr<IBaseFilter> filter(info.pFilter);
    info.pFilter->Release();
    ComPtr<IMediaSeeking> seeking;
    if (SUCCEEDED(filter.As(&seeking))) return true;
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins))) return false;
    ComPtr<IPin> pin;
    while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        PIN_DIRECTION direction = PINDIR_INPUT;
        ComPtr<IPin> next;
        if (FAILED(pin->QueryDirection(&direction)) || direction != PINDIR_OUTPUT || FAILED(pin.As(&seeking)) ||
            FAILED(pin->ConnectedTo(&next))) {
            continue;
        }
        if (PassesSeekingUpstream(next.Get(), depthLeft - 1)) return true;
    }
    return false;
}

}  // namespace

ClipOutputPin::ClipOutputPin(SourceFilterCore* filter, ClipEngine& engine, ClipStreamType& streamType) noexcept
    : StreamingPinCore(filter, kName), engine_(engine), streamType_(streamType), seeking_(*this) {}

HRESULT STDMETHODCALLTYPE ClipOutputPin::InnerQueryInterface(REFIID riid, void** ppv) {
    if (ppv != nullptr && IsEqualIID(riid, IID_IMediaSeeking)) return HandOutInterface(&seeking_, ppv);
    return StreamingPinCore::InnerQueryInterface(riid, ppv);
}

// Seeking --------------------------------------------------------------------------------

HRESULT ClipOutputPin::SeekTo(DWORD nextFrame, DWORD stopFrame) {
    const SequencePosition now = engine_.Position();
    const DWORD segmentStop = stopFrame < now.frameCount ? stopFrame : now.frameCount;
    const REFERENCE_TIME start = LONGLONG{nextFrame} * now.frameDuration;
    const REFERENCE_TIME stop = LONGLONG{segmentStop} * now.frameDuration;
    seekNextFrame_ = nextFrame;
    seekStopFrame_ = stopFrame;
    seekSegment_ = Segment{start, stop};
    for (;;) {
        const HRESULT restarted = RestartStream(start, stop, 1.0);
        if (restarted != S_FALSE) return restarted;
        // No worker to restart. Under the filter lock no activation can start one while the
        // engine moves; one that started since RestartStream looked is restarted instead.
        ScopedLock hold(*pinLock_);
        if (IsStreaming()) continue;
        engine_.SeekTo(nextFrame, stopFrame);
        segmentPending_.store(true);
        return S_OK;
    }
}

void ClipOutputPin::AwaitGraphReseek(bool stoppedActiveFilter) {
    ComPtr<IPin> peer;
    const bool reseekMayCome =
        stoppedActiveFilter && ConnectedTo(&peer) == S_OK && PassesSeekingUpstream(peer.Get(), kSeekingSearchDepth);
    graphReseekThread_.store(reseekMayCome ? GetCurrentThreadId() : 0);
}

bool ClipOutputPin::TakeGraphReseek() noexcept {
    DWORD stoppingThread = GetCurrentThreadId();
    return graphReseekThread_.compare_exchange_strong(stoppingThread, 0);
}

HRESULT ClipOutputPin::OnRestart() {
    DVCLIP_EXPECT(IsWorkerThread());
    // A restart sends its own segment, the seek's, as soon as this returns.
    segmentPending_.store(false);
    lastSegment_ = seekSegment_;
    segmentSent_ = true;
    engine_.SeekTo(seekNextFrame_, seekStopFrame_);
    return S_OK;
}

ClipOutputPin::Segment ClipOutputPin::SegmentOfRun() const {
    const SequencePosition now = engine_.Position();
    return Segment{LONGLONG{now.nextFrame} * now.frameDuration, LONGLONG{now.stopFrame} * now.frameDuration};
}

// Worker thread --------------------------------------------------------------------------

HRESULT ClipOutputPin::FillSample(IMediaSample* sample) {
    DVCLIP_EXPECT(IsWorkerThread() && !PinLock()->HeldByThisThread());
    const HRESULT filled = engine_.ProduceFrame(sample);
    if (filled == S_OK) streamType_.AttachChangeTo(sample);
    return filled;
}

HRESULT ClipOutputPin::OnWorkerStop() { return engine_.CloseIdleClip(); }

HRESULT ClipOutputPin::OnIdleStop() {
    // Served on the worker, also when the stop ran there itself.
    DVCLIP_EXPECT(IsWorkerThread());
    // A stop after the byte limit keeps the clip open, so the next run resumes there.
    return engine_.RewindUnlessLimitReached();
}

HRESULT ClipOutputPin::OnStreamStart() {
    DVCLIP_EXPECT(IsWorkerThread());
    const HRESULT hr = engine_.ResetStreamCounters();
    // Downstream counts the sample times from the start of the last segment it was sent: a run
    // that starts anywhere else (after a stop or the end of the stream that followed a seek, or
    // where the byte limit left a run after one) tells it its own. A host that never seeks is
    // sent none.
    const Segment run = SegmentOfRun();
    const bool seekedWhileIdle = segmentPending_.exchange(false);
    if (seekedWhileIdle || (segmentSent_ && (run.start != lastSegment_.start || run.stop != lastSegment_.stop))) {
        SendNewSegment(run.start, run.stop, 1.0);
        lastSegment_ = run;
        segmentSent_ = true;
    }
    return hr;
}

BOOL ClipOutputPin::EndsStreamAfter(HRESULT filled, HRESULT* loopResult) {
    // A producer may decline a sample without ending the stream.
    if (filled == E_NOTIMPL) return FALSE;

    DVCLIP_EXPECT(IsWorkerThread());
    ClipEngine& engine = engine_;
    if (filled != S_FALSE) {
        // Rewound before the graph hears of the error, so that a host reacting to it finds
        // the list back at its start; the error then precedes the end of the stream.
        engine.RewindClips();
        return StreamingPinCore::EndsStreamAfter(filled, loopResult);
    }
    *loopResult = S_OK;
    if (engine.LimitReached()) {
        // The flush tells downstream that this run is over for good; the engine keeps the clip
        // in hand open for the next run. A filter that does not run yet holds an end of stream
        // until it runs, and a flush takes it back: the graph would never hear that the run
        // ended. So both wait until this filter, and with it everything downstream, runs; a
        // stop or a seek that comes first ends the stream without them. A stop inside the end
        // of the stream has told downstream already, and its caller may be disconnecting the
        // pin meanwhile.
        // The engine is settled before downstream hears of the end: a stop made from inside the
        // end of the stream may be followed at once by a seek, which nothing here may undo.
        engine.HoldPlaceAfterLimit();
        if (AwaitRun()) {
            SendEndOfStream();
            if (!EndsWithoutCommand()) {
                SendBeginFlush();
                SendEndFlush();
            }
        }
        return TRUE;
    }
    engine.RewindClips();
    SendEndOfStream();
    return TRUE;
}

// Media types and buffers ----------------------------------------------------------------

HRESULT ClipOutputPin::VerifyMediaType(const MediaTypeValue* candidate) {
    const bool interleavedDv = IsEqualGUID(candidate->majortype, MEDIATYPE_Interleaved) &&
                               IsEqualGUID(candidate->subtype, MEDIASUBTYPE_dvsd) &&
                               IsEqualGUID(candidate->formattype, FORMAT_DvInfo);
    return interleavedDv ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT ClipOutputPin::MediaTypeAt(int position, MediaTypeValue* type) {
    if (position != 0) return VFW_S_NO_MORE_ITEMS;
    streamType_.CopyTo(type);
    return S_OK;
}

HRESULT ClipOutputPin::ValidatePeer(IPin* peer) {
    streamType_.ConnectionBegins();
    return StreamingPinCore::ValidatePeer(peer);
}

HRESULT ClipOutputPin::FinishConnection(IPin* peer) {
    HRESULT hr = StreamingPinCore::FinishConnection(peer);
    if (FAILED(hr)) return hr;
    return streamType_.ConnectionFinished(peer);
}

HRESULT ClipOutputPin::TearDownConnection() {
    streamType_.ConnectionEnded();
    // A new peer has been sent no segment.
    segmentSent_ = false;
    return StreamingPinCore::TearDownConnection();
}

HRESULT ClipOutputPin::ConfigureBuffers(IMemAllocator* candidate, ALLOCATOR_PROPERTIES* request) {
    request->cBuffers = kBufferCount;
    // A frame, and room behind it for the header of the chunk after it, which the reader then
    // reads with the frame: one read per frame instead of two.
    request->cbBuffer = static_cast<long>(engine_.FrameSize() + ClipReader::kChunkHeaderRoom);
    request->cbAlign = 1;
    request->cbPrefix = 0;
    ALLOCATOR_PROPERTIES granted = {};
    return candidate->SetProperties(request, &granted);
}

}  // namespace dvclip
