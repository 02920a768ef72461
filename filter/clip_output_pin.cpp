#include "filter/clip_output_pin.h"

#include "filter/clip_source_filter.h"

namespace dvclip {

using Microsoft::WRL::ComPtr;

namespace {

// Interleaved DV in fixed-size samples of frameSize bytes, with dvInfo as format block (none
// when it cannot be allocated).
void BuildStreamType(DWORD frameSize, const DVINFO& dvInfo, MediaTypeValue* stream) {
    stream->DropFormat();
    stream->InitFields();
    stream->PutMajortype(MEDIATYPE_Interleaved);
    stream->PutSubtype(MEDIASUBTYPE_dvsd);
    stream->PutFormattype(FORMAT_DvInfo);
    stream->PutSampleSize(frameSize);
    stream->PutTemporalCompression(FALSE);
    stream->PutFormat(reinterpret_cast<const BYTE*>(&dvInfo), sizeof dvInfo);
}

// Equals leaves the sample size out, which tells PAL from NTSC as much as the block does.
bool SameStreamType(const MediaTypeValue& a, const MediaTypeValue& b) {
    return a.Equals(b) && a.lSampleSize == b.lSampleSize;
}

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

ClipOutputPin::ClipOutputPin(ClipSourceFilter* filter) noexcept
    : StreamingPinCore(filter, kName), clipFilter_(filter), seeking_(*this) {
    // The default type until a first clip is admitted; StreamTypeChanged keeps it after that.
    RebuildStreamType();
}

HRESULT STDMETHODCALLTYPE ClipOutputPin::InnerQueryInterface(REFIID riid, void** ppv) {
    if (ppv != nullptr && IsEqualIID(riid, IID_IMediaSeeking)) return HandOutInterface(&seeking_, ppv);
    return StreamingPinCore::InnerQueryInterface(riid, ppv);
}

// Seeking --------------------------------------------------------------------------------

HRESULT ClipOutputPin::SeekTo(DWORD nextFrame, DWORD stopFrame) {
    ClipEngine& engine = clipFilter_->Engine();
    const SequencePosition now = engine.Position();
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
        engine.SeekTo(nextFrame, stopFrame);
        segmentPending_.store(true);
        return S_OK;
    }
}

void ClipOutputPin::AwaitGraphReseek(bool stoppedActiveFilter) {
    ComPtr<IPin> peer;
    const bool reseekMayCome = stoppedActiveFilter && ConnectedTo(&peer) == S_OK &&
                               PassesSeekingUpstream(peer.Get(), kSeekingSearchDepth);
    graphReseekThread_.store(reseekMayCome ? GetCurrentThreadId() : 0);
}

bool ClipOutputPin::TakeGraphReseek() noexcept {
    DWORD stoppingThread = GetCurrentThreadId();
    return graphReseekThread_.compare_exchange_strong(stoppingThread, 0);
}

HRESULT ClipOutputPin::OnRestart() {
    // A restart sends its own segment, the seek's, as soon as this returns.
    segmentPending_.store(false);
    lastSegment_ = seekSegment_;
    segmentSent_ = true;
    clipFilter_->Engine().SeekTo(seekNextFrame_, seekStopFrame_);
    return S_OK;
}

ClipOutputPin::Segment ClipOutputPin::SegmentOfRun() const {
    const SequencePosition now = clipFilter_->Engine().Position();
    return Segment{LONGLONG{now.nextFrame} * now.frameDuration, LONGLONG{now.stopFrame} * now.frameDuration};
}

// Worker thread --------------------------------------------------------------------------

HRESULT ClipOutputPin::FillSample(IMediaSample* sample) {
    const HRESULT filled = clipFilter_->Engine().ProduceFrame(sample);
    if (filled == S_OK && sampleTypePending_.load()) AttachTypeChange(sample);
    return filled;
}

void ClipOutputPin::AttachTypeChange(IMediaSample* sample) {
    ScopedLock hold(clipFilter_->TypeLock());
    if (!sampleTypePending_.load()) return;
    // A sample that cannot take the type leaves the change to the next one.
    if (sample->SetMediaType(&pendingSampleType_) != S_OK) return;
    sampleTypePending_.store(false);
    pendingSampleType_.DropFormat();
    pendingSampleType_.InitFields();
}

HRESULT ClipOutputPin::OnWorkerStop() {
    return clipFilter_->Engine().CloseIdleClip();
}

HRESULT ClipOutputPin::OnIdleStop() {
    // A stop after the byte limit keeps the clip open, so the next run resumes there.
    return clipFilter_->Engine().RewindUnlessLimitReached();
}

HRESULT ClipOutputPin::OnStreamStart() {
    const HRESULT hr = clipFilter_->Engine().ResetStreamCounters();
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

    ClipEngine& engine = clipFilter_->Engine();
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
    // The stream type is shared with admission, which changes it under the same lock. It is
    // built again here only when its format block could not be allocated before.
    ScopedLock hold(clipFilter_->TypeLock());
    if (clipFilter_->StreamType().cbFormat == 0) RebuildStreamType();
    // A type without its format block is still the stream's type: the answer stays S_OK.
    type->Assign(clipFilter_->StreamType());
    return S_OK;
}

void ClipOutputPin::RebuildStreamType() {
    ScopedLock hold(clipFilter_->TypeLock());
    const ClipEngine& engine = clipFilter_->Engine();
    BuildStreamType(engine.FrameSize(), engine.DvInfo(), &clipFilter_->StreamType());
}

HRESULT ClipOutputPin::ValidatePeer(IPin* peer) {
    {
        ScopedLock hold(clipFilter_->TypeLock());
        versionAtConnect_ = typeVersion_;
    }
    return StreamingPinCore::ValidatePeer(peer);
}

HRESULT ClipOutputPin::FinishConnection(IPin* peer) {
    HRESULT hr = StreamingPinCore::FinishConnection(peer);
    if (FAILED(hr)) return hr;
    ScopedLock hold(clipFilter_->TypeLock());
    if (typeVersion_ != versionAtConnect_) return VFW_E_TYPE_NOT_ACCEPTED;
    typePeer_ = peer;
    ++typeVersion_;
    return S_OK;
}

HRESULT ClipOutputPin::TearDownConnection() {
    {
        ScopedLock hold(clipFilter_->TypeLock());
        typePeer_.Reset();
        ++typeVersion_;
        sampleTypePending_.store(false);
    }
    // A new peer has been sent no segment.
    segmentSent_ = false;
    return StreamingPinCore::TearDownConnection();
}

ComPtr<IPin> ClipOutputPin::TypePeer(LONG* typeVersion) const {
    *typeVersion = typeVersion_;
    return typePeer_;
}

bool ClipOutputPin::ChangesConnectionType(const ProbedClip& clip, MediaTypeValue* offered) {
    const DWORD frameSize = clip.frameSize != 0 ? clip.frameSize : clipFilter_->Engine().FrameSize();
    BuildStreamType(frameSize, clip.dvInfo, offered);
    MediaTypeValue connected;
    if (ConnectionMediaType(&connected) != S_OK) return true;
    return !SameStreamType(*offered, connected);
}

void ClipOutputPin::StreamTypeChanged() {
    ScopedLock hold(clipFilter_->TypeLock());
    RebuildStreamType();
    const MediaTypeValue& stream = clipFilter_->StreamType();
    ++typeVersion_;
    MediaTypeValue connected;
    if (typePeer_ && ConnectionMediaType(&connected) == S_OK && !SameStreamType(stream, connected) &&
        pendingSampleType_.Assign(stream) == S_OK) {
        sampleTypePending_.store(true);
    }
    SetConnectionType(&stream);
}

HRESULT ClipOutputPin::ConfigureBuffers(IMemAllocator* candidate, ALLOCATOR_PROPERTIES* request) {
    request->cBuffers = kBufferCount;
    // A frame, and room behind it for the header of the chunk after it, which the reader then
    // reads with the frame: one read per frame instead of two.
    request->cbBuffer = static_cast<long>(clipFilter_->Engine().FrameSize() + ClipReader::kChunkHeaderRoom);
    request->cbAlign = 1;
    request->cbPrefix = 0;
    ALLOCATOR_PROPERTIES granted = {};
    return candidate->SetProperties(request, &granted);
}

}  // namespace dvclip
