// The module's filter: a source filter with one output pin, "Output", that plays the clip list
// of its engine as one stream of interleaved DV, driven by the application through
// IClipSequenceControl.
#pragma once

#include "dvclipsource.h"
#include "engine/clip_engine.h"
#include "filter/clip_file_loader.h"
#include "framework/media_type_value.h"
#include "framework/source_filter_core.h"

#include <memory>

namespace dvclip {

class ClipOutputPin;

// The filter's name, as the module registers it and a graph shows it.
constexpr wchar_t kClipSourceFilterName[] = L"Kestrovan DV Reader Filter";

// Locks: filterLock (of SourceFilterCore) guards the filter's state and the pin's connection,
// and a stop holds it while it waits for the pin's worker. typeLock guards the stream type and
// what the pin keeps for type changes (its peer, the type a sample is to carry); it is held for
// a few assignments only, never while waiting for a thread or calling out of the filter, so
// that admission and the pin's queries, which downstream may make on the worker, never wait
// for a stop. The engine guards itself with a lock of its own, which the worker takes while it
// produces a frame and which nobody holds while waiting for another lock. The order is
// filterLock, typeLock, the engine's lock.
// Its interfaces: IClipSequenceControl2 (also as IClipSequenceControl), IFileSourceFilter
// (ClipFileLoader), IAMFilterMiscFlags, ISupportErrorInfo, the interfaces of FilterCore
// (IBaseFilter, IMediaFilter, IPersist) and IUnknown; nothing else. (IMediaSeeking is the
// output pin's.)
class ClipSourceFilter final : public Implements<SourceFilterCore, IClipSequenceControl2, IClipSequenceControl,
                                                 IAMFilterMiscFlags, ISupportErrorInfo> {
public:
    // A new filter with its pin and a reference count of 0, or null with E_OUTOFMEMORY in
    // *result when either cannot be allocated.
    static ClipSourceFilter* Create(IUnknown* outer, HRESULT* result) noexcept;
    ~ClipSourceFilter() override;

    // InnerUnknown: IFileSourceFilter, then the interfaces listed above.
    HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID riid, void** ppv) override;

    // IMediaFilter: FilterCore's stop; the pin then takes the position that the graph manager
    // sets right after it for the graph's own (see ClipMediaSeeking).
    HRESULT STDMETHODCALLTYPE Stop() override;

    // FilterCore: one pin, always.
    int CountPins() override;
    PinCore* PinAt(int index) override;

    // IClipSequenceControl, forwarded to the engine (see engine/clip_engine.h). AddClip also
    // gives the stream type the first admitted clip's DVINFO and frame size; while the pin is
    // connected, a first clip of another type than the connection's is first offered to the
    // peer (QueryAccept, made without any lock held), and refused with VFW_E_TYPE_NOT_ACCEPTED,
    // nothing changed, when the peer declines it. None of them takes the filter lock.
    // A refused clip also leaves the calling thread's COM error object (SetErrorInfo) with the
    // reason as its description, "PATH: REASON" (AdmissionText); an admitted one clears it.
    HRESULT STDMETHODCALLTYPE AddClip(const char* path, DWORD firstFrame, DWORD frameCount) override;
    HRESULT STDMETHODCALLTYPE GetCurrentClip(char* path, DWORD capacity, DWORD* firstFrame,
                                             DWORD* frameCount) override;
    HRESULT STDMETHODCALLTYPE SetNotifyWindow(HWND window, UINT message) override;
    HRESULT STDMETHODCALLTYPE GetFramesDelivered(LONGLONG* frames) override;
    HRESULT STDMETHODCALLTYPE SetSizeLimitMB(DWORD megabytes) override;
    HRESULT STDMETHODCALLTYPE GetClipClosed(DWORD* closed) override;
    HRESULT STDMETHODCALLTYPE GetStatus(DWORD* clipsOpened, DWORD* clipFramesDelivered, DWORD* clipFrameCount,
                                        DWORD* position, DWORD* totalFrames) override;
    HRESULT STDMETHODCALLTYPE GetProgress(LONG* percent) override;
    HRESULT STDMETHODCALLTYPE SetSizeLimit(LONGLONG bytes) override;
    // IClipSequenceControl2, forwarded to the engine as its ANSI twins are; AddClipW is the
    // admission that AddClip converts its path for.
    HRESULT STDMETHODCALLTYPE AddClipW(const wchar_t* path, DWORD firstFrame, DWORD frameCount) override;
    HRESULT STDMETHODCALLTYPE GetCurrentClipW(wchar_t* path, DWORD capacity, DWORD* firstFrame,
                                              DWORD* frameCount) override;

    // IAMFilterMiscFlags: AM_FILTER_MISC_FLAGS_IS_SOURCE.
    ULONG STDMETHODCALLTYPE GetMiscFlags() override;

    // ISupportErrorInfo: S_OK for IClipSequenceControl and IClipSequenceControl2, whose AddClip
    // and AddClipW leave the reason of a refusal in the thread's error object; S_FALSE otherwise.
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override;

    // For IFileSourceFilter, under FilterLock(): VFW_E_NOT_STOPPED unless the filter is
    // stopped, E_UNEXPECTED when the list holds a clip, otherwise S_OK.
    HRESULT CheckListCanBeLoaded();
    // Appends clips probed before, all or none (ClipEngine::AppendClips, into an empty list
    // only), and gives the stream type the first clip's DVINFO and frame size; a connected
    // peer is offered that type first, as for AddClip. A refusal's reason goes to *refusal.
    HRESULT AdmitProbedList(const ProbedClip* clips, size_t count, AdmissionOutcome* refusal);

    // For the output pin.
    ClipEngine& Engine() noexcept { return engine_; }
    // The stream type as the pin last built it; used under TypeLock().
    MediaTypeValue& StreamType() noexcept { return streamType_; }
    SectionLock& TypeLock() noexcept { return typeLock_; }

private:
    explicit ClipSourceFilter(IUnknown* outer) noexcept;

    DWORD AdmittedFrames() noexcept;
    // Admission of clips probed before: AddClipW's and Load's. When they begin the list of a
    // connected pin with another type than the connection's, the peer is asked first (see
    // AddClip). Load calls it with the filter lock held, which it may: only while stopped, when
    // no streaming thread can wait for that lock.
    HRESULT AdmitProbed(const ProbedClip* clips, size_t count, bool onlyIntoEmptyList, AdmissionOutcome* refusal);
    // The append itself and, for the first clip, the stream type's update; under typeLock.
    HRESULT AppendProbed(const ProbedClip* clips, size_t count, bool onlyIntoEmptyList, bool firstClip,
                         AdmissionOutcome* refusal);
    // AddClip's and AddClipW's answer: outcome.result, with the thread's error object set to the
    // reason of a refusal (asked through the interface iid), or cleared for a clip taken.
    static HRESULT AnswerAdmission(const AdmissionOutcome& outcome, REFIID iid);
    // AddClip's and AddClipW's admission of one clip, its path as wide text.
    HRESULT Admit(const wchar_t* path, size_t maxPathLength, DWORD firstFrame, DWORD frameCount, REFIID iid);

    ClipEngine engine_;
    SectionLock typeLock_;
    MediaTypeValue streamType_;  // interleaved DV with the stream's DVINFO; under typeLock
    ClipFileLoader fileLoader_;
    // The one owner of the pin, built after and destroyed before everything it uses. Null only
    // in a filter that Create refused.
    std::unique_ptr<ClipOutputPin> outputPin_;
};

// The creation function of the module's class table: a new filter's inner IUnknown with a
// reference count of 0, or null with the failure in *result (E_OUTOFMEMORY when the filter
// cannot be allocated).
InnerUnknown* CreateClipSourceFilter(IUnknown* outer, HRESULT* result);

}  // namespace dvclip
