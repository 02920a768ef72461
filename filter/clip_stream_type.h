// ClipStreamType: the stream's media type and all that a change of it takes, in one object under
// one lock (typeLock, see framework/lock_order.h). The list's first admitted clip gives the stream
// its frame size and DVINFO; while the pin is connected, a first clip of another type than the
// connection's is offered to the peer first (QueryAccept, made without the lock) and refused when
// the peer declines it, and the first sample after the change carries the new type.
//
// The filter owns it; admission (AddClip, AddClipW, Load), the pin's connection steps and type
// queries, the file loader's GetCurFile and the worker's samples use it. The lock is held for a
// few assignments only, never while waiting for a thread or calling out of the filter, so that
// admission and the pin's queries, which downstream may make on the worker, never wait for a stop.
#pragma once

#include "engine/clip_engine.h"
#include "framework/media_type_value.h"
#include "base/sync_primitives.h"

#include <atomic>

#include <wrl/client.h>

namespace dvclip {

class PinCore;

class ClipStreamType {
public:
    // engine and pin are the filter's; the pin is only used once both are built. The type starts
    // as the engine's default: interleaved DV of its frame size with its DVINFO.
    ClipStreamType(ClipEngine& engine, PinCore& pin) noexcept;
    ClipStreamType(const ClipStreamType&) = delete;
    ClipStreamType& operator=(const ClipStreamType&) = delete;

    // Admission: appends clips probed before (ClipEngine::AppendClips, into an empty list only
    // when onlyIntoEmptyList); the list's first clip gives the stream its type, after the peer of
    // a connection of another type has accepted it (VFW_E_TYPE_NOT_ACCEPTED, nothing changed,
    // when it declines). A refusal's reason goes to *refusal.
    HRESULT Admit(const ProbedClip* clips, size_t count, bool onlyIntoEmptyList, AdmissionOutcome* refusal);

    // The stream type, built again first when its format block could not be allocated before;
    // a copy without its format block is still the stream's type.
    void CopyTo(MediaTypeValue* type);
    // A deep copy into a bare record; E_OUTOFMEMORY, with the record's contents freed, when the
    // format block cannot be copied.
    HRESULT CopyRecordTo(AM_MEDIA_TYPE* record);

    // The pin's connection steps, on the connecting thread: a connection that the first clip's
    // type change overtook while the peer was agreeing to a type fails (VFW_E_TYPE_NOT_ACCEPTED),
    // since nobody offered the peer the change.
    void ConnectionBegins();
    HRESULT ConnectionFinished(IPin* peer);
    void ConnectionEnded();

    // On the worker, for every filled sample: gives it the type of the change that no sample has
    // carried yet. The look is one atomic read while nothing is pending.
    void AttachChangeTo(IMediaSample* sample) {
        if (sampleTypePending_.load()) AttachPendingChange(sample);
    }

private:
    // Under lock_:
    void Rebuild();
    bool ChangesConnectionType(const ProbedClip& clip, MediaTypeValue* offered);
    HRESULT Append(const ProbedClip* clips, size_t count, bool onlyIntoEmptyList, bool firstClip,
                   AdmissionOutcome* refusal);
    void AdoptFirstClip();

    void AttachPendingChange(IMediaSample* sample);

    ClipEngine& engine_;
    PinCore& pin_;
    SectionLock lock_;  // typeLock
    // Under lock_:
    MediaTypeValue stream_;
    Microsoft::WRL::ComPtr<IPin> peer_;  // the peer of a finished connection
    // Changes with every connection, disconnection and change of the type.
    LONG version_ = 0;
    LONG versionAtConnect_ = 0;         // version_ when the connection attempt began
    MediaTypeValue pendingSampleType_;  // the type the next sample carries
    // Set while pendingSampleType_ waits for a sample: the worker's cheap look, once per frame.
    std::atomic<bool> sampleTypePending_{false};
};

}  // namespace dvclip
