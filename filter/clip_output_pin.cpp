#include "filter/clip_output_pin.h"

#include "filter/clip_source_filter.h"

namespace dvclip {

ClipOutputPin::ClipOutputPin(ClipSourceFilter* filter, HRESULT* result) noexcept
    : StreamingPinCore(result, filter, L"Output"), clipFilter_(filter), seeking_(*this) {}

HRESULT STDMETHODCALLTYPE ClipOutputPin::InnerQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IMediaSeeking)) return HandOutInterface(&seeking_, ppv);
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
    for (;;) {
        const HRESULT restarted = RestartStream(start, stop, 1.0);
        if (restarted != S_FALSE) return restarted;
        // No worker to restart. Under the filter lock no activation can start one while the
        // engine moves; one that started since RestartStream looked is restarted instead.
        ScopedLock hold(*pinLock_);
        if (IsStreaming()) continue;
        engine.SeekTo(nextFrame, stopFrame);
        pendingSegmentStart_ = start;
        pendingSegmentStop_ = stop;
        InterlockedExchange(&segmentPending_, 1);
        return S_OK;
    }
}

HRESULT ClipOutputPin::OnRestart() {
    // A restart sends its own segment.
    InterlockedExchange(&segmentPending_, 0);
    clipFilter_->Engine().SeekTo(seekNextFrame_, seekStopFrame_);
    return S_OK;
}

// Worker thread --------------------------------------------------------------------------

HRESULT ClipOutputPin::FillSample(IMediaSample* sample) {
    return clipFilter_->Engine().ProduceFrame(sample);
}

HRESULT ClipOutputPin::OnWorkerStop() {
    return clipFilter_->Engine().CloseIdleClip();
}

HRESULT ClipOutputPin::OnIdleStop() {
    // A stop after the byte limit keeps the clip open, so the next run resumes there.
    return clipFilter_->Engine().RewindUnlessLimitReached();
}

HRESULT ClipOutputPin::OnStreamStart() {
    if (InterlockedExchange(&segmentPending_, 0) != 0) {
        SendNewSegment(pendingSegmentStart_, pendingSegmentStop_, 1.0);
    }
    return clipFilter_->Engine().ResetStreamCounters();
}

BOOL ClipOutputPin::EndsStreamAfter(HRESULT filled, HRESULT* loopResult) {
    // A producer may decline a sample without ending the stream.
    if (filled == E_NOTIMPL) return FALSE;

    ClipEngine& engine = clipFilter_->Engine();
    SendEndOfStream();
    *loopResult = S_OK;
    if (filled == S_FALSE && engine.LimitReached()) {
        // The flush tells downstream that this run is over for good; the engine keeps the clip
        // in hand open for the next run.
        SendBeginFlush();
        SendEndFlush();
        engine.HoldPlaceAfterLimit();
        return TRUE;
    }
    engine.RewindClips();
    if (filled == S_FALSE) return TRUE;
    sourceFilter_->NotifyGraphEvent(EC_ERRORABORT, static_cast<LONG_PTR>(filled), 0);
    *loopResult = filled;
    return TRUE;
}

// Media types and buffers ----------------------------------------------------------------

HRESULT ClipOutputPin::VerifyMediaType(const MediaTypeValue* candidate) {
    ScopedLock hold(*pinLock_);
    const bool interleavedDv = IsEqualGUID(candidate->majortype, MEDIATYPE_Interleaved) &&
                               IsEqualGUID(candidate->subtype, MEDIASUBTYPE_dvsd) &&
                               IsEqualGUID(candidate->formattype, FORMAT_DvInfo);
    return interleavedDv ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT ClipOutputPin::MediaTypeAt(int position, MediaTypeValue* type) {
    if (position != 0) return VFW_S_NO_MORE_ITEMS;
    // The stream type is shared with admission, which changes it under the same lock.
    ScopedLock hold(*pinLock_);
    RebuildStreamType();
    // A type without its format block is still the stream's type: the answer stays S_OK.
    type->Assign(clipFilter_->StreamType());
    return S_OK;
}

void ClipOutputPin::RebuildStreamType() {
    ScopedLock hold(*pinLock_);
    const ClipEngine& engine = clipFilter_->Engine();
    MediaTypeValue& stream = clipFilter_->StreamType();
    stream.DropFormat();
    stream.InitFields();
    stream.PutMajortype(MEDIATYPE_Interleaved);
    stream.PutSubtype(MEDIASUBTYPE_dvsd);
    stream.PutFormattype(FORMAT_DvInfo);
    stream.PutSampleSize(engine.FrameSize());
    stream.PutTemporalCompression(FALSE);
    const DVINFO dvInfo = engine.DvInfo();
    stream.PutFormat(reinterpret_cast<const BYTE*>(&dvInfo), sizeof dvInfo);
}

HRESULT ClipOutputPin::ConfigureBuffers(IMemAllocator* candidate, ALLOCATOR_PROPERTIES* request) {
    request->cBuffers = bufferCount;
    request->cbBuffer = static_cast<long>(clipFilter_->Engine().FrameSize());
    request->cbAlign = 1;
    request->cbPrefix = 0;
    ALLOCATOR_PROPERTIES granted = {};
    return candidate->SetProperties(request, &granted);
}

}  // namespace dvclip
