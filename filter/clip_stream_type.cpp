#include "filter/clip_stream_type.h"

#include "framework/lock_order.h"
#include "framework/pin_core.h"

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

}  // namespace

ClipStreamType::ClipStreamType(ClipEngine& engine, PinCore& pin) noexcept : engine_(engine), pin_(pin) { Rebuild(); }

void ClipStreamType::Rebuild() { BuildStreamType(engine_.FrameSize(), engine_.DvInfo(), &stream_); }

HRESULT ClipStreamType::Admit(const ProbedClip* clips, size_t count, bool onlyIntoEmptyList,
                              AdmissionOutcome* refusal) {
    if (!clips || count == 0) return E_POINTER;
    for (;;) {
        ComPtr<IPin> peer;
        LONG versionAsked = 0;
        MediaTypeValue offered;
        {
            ScopedLock hold(lock_);
            // Only the first clip gives the stream its type.
            const bool firstClip = engine_.Position().frameCount == 0;
            if (!firstClip || !peer_ || !ChangesConnectionType(clips[0], &offered)) {
                return Append(clips, count, onlyIntoEmptyList, firstClip, refusal);
            }
            peer = peer_;
            versionAsked = version_;
        }
        // The peer agreed to the connection's type; the clip's is offered to it first, without
        // the lock, since its answer may call back into the filter.
        if (peer->QueryAccept(&offered) != S_OK) {
            *refusal =
                AdmissionRefused(AdmissionRefusal::TypeNotAccepted, VFW_E_TYPE_NOT_ACCEPTED, clips[0].path.c_str());
            return VFW_E_TYPE_NOT_ACCEPTED;
        }
        ScopedLock hold(lock_);
        // A connection, a disconnection or another first clip came meanwhile: look again.
        if (version_ != versionAsked) continue;
        return Append(clips, count, onlyIntoEmptyList, true, refusal);
    }
}

bool ClipStreamType::ChangesConnectionType(const ProbedClip& clip, MediaTypeValue* offered) {
    DVCLIP_EXPECT_HELD(lock_);
    const DWORD frameSize = clip.frameSize != 0 ? clip.frameSize : engine_.FrameSize();
    BuildStreamType(frameSize, clip.dvInfo, offered);
    MediaTypeValue connected;
    if (pin_.ConnectionMediaType(&connected) != S_OK) return true;
    return !SameStreamType(*offered, connected);
}

HRESULT ClipStreamType::Append(const ProbedClip* clips, size_t count, bool onlyIntoEmptyList, bool firstClip,
                               AdmissionOutcome* refusal) {
    DVCLIP_EXPECT_HELD(lock_);
    const HRESULT hr = engine_.AppendClips(clips, count, onlyIntoEmptyList, refusal);
    // The first clip fixes the stream's DV system, frame size and DVINFO; a refused clip leaves
    // the stream type as it was.
    if (hr == S_OK && firstClip) AdoptFirstClip();
    return hr;
}

void ClipStreamType::AdoptFirstClip() {
    DVCLIP_EXPECT_HELD(lock_);
    Rebuild();
    ++version_;
    MediaTypeValue connected;
    // When connected to another type, the next sample carries the new one.
    if (peer_ && pin_.ConnectionMediaType(&connected) == S_OK && !SameStreamType(stream_, connected) &&
        pendingSampleType_.Assign(stream_) == S_OK) {
        sampleTypePending_.store(true);
    }
    pin_.SetConnectionType(&stream_);
}

void ClipStreamType::CopyTo(MediaTypeValue* type) {
    ScopedLock hold(lock_);
    if (stream_.cbFormat == 0) Rebuild();
    type->Assign(stream_);
}

HRESULT ClipStreamType::CopyRecordTo(AM_MEDIA_TYPE* record) {
    ScopedLock hold(lock_);
    if (SUCCEEDED(CopyTypeRecord(record, &stream_))) return S_OK;
    FreeTypeContents(record);
    return E_OUTOFMEMORY;
}

void ClipStreamType::ConnectionBegins() {
    ScopedLock hold(lock_);
    versionAtConnect_ = version_;
}

HRESULT ClipStreamType::ConnectionFinished(IPin* peer) {
    ScopedLock hold(lock_);
    if (version_ != versionAtConnect_) return VFW_E_TYPE_NOT_ACCEPTED;
    peer_ = peer;
    ++version_;
    return S_OK;
}

void ClipStreamType::ConnectionEnded() {
    ScopedLock hold(lock_);
    peer_.Reset();
    ++version_;
    sampleTypePending_.store(false);
}

void ClipStreamType::AttachPendingChange(IMediaSample* sample) {
    ScopedLock hold(lock_);
    if (!sampleTypePending_.load()) return;
    // A sample that cannot take the type leaves the change to the next one.
    if (sample->SetMediaType(&pendingSampleType_) != S_OK) return;
    sampleTypePending_.store(false);
    pendingSampleType_.DropFormat();
    pendingSampleType_.InitFields();
}

}  // namespace dvclip
