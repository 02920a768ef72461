// The module's filter: a source filter with one output pin, "Output", that plays the clip list
// of its engine as one stream of interleaved DV, driven by the application through
// IClipSequenceControl.
#pragma once

#include "dvclipsource.h"
#include "engine/clip_engine.h"
#include "filter/clip_file_loader.h"
#include "filter/clip_output_pin.h"
#include "filter/clip_stream_type.h"
#include "framework/source_filter_core.h"

namespace dvclip {

// The filter's name, as the module registers it and a graph shows it.
constexpr wchar_t kClipSourceFilterName[] = L"Kestrovan DV Reader Filter";

// The filter owns its engine, its stream type (ClipStreamType), its file loader and its pin,
// which use one another only through what the filter hands them; framework/lock_order.h says
// which locks they take, and in which order.
// Its interfaces: IClipSequenceControl2 (also as IClipSequenceControl), IFileSourceFilter
// (ClipFileLoader), IAMFilterMiscFlags, ISupportErrorInfo, the interfaces of FilterCore
// (IBaseFilter, IMediaFilter, IPersist) and IUnknown; nothing else. (IMediaSeeking is the
// output pin's.)
class ClipSourceFilter final : public Implements<SourceFilterCore, IClipSequenceControl2, IClipSequenceControl,
                                                 IAMFilterMiscFlags, ISupportErrorInfo> {
public:
    // A new filter with its pin and a reference count of 0, or null with E_OUTOFMEMORY in
    // *result when it cannot be allocated.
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

    // IClipSequenceControl, forwarded to the engine (see engine/clip_engine.h). AddClip admits
    // through the stream type (ClipStreamType::Admit), which the first admitted clip gives its
    // DVINFO and frame size, after a connected peer has accepted that type. None of them takes
    // the filter lock.
    // A refused clip also leaves the calling thread's COM error object (SetErrorInfo) with the
    // reason as its description, "PATH: REASON" (AdmissionText); an admitted one clears it.
    HRESULT STDMETHODCALLTYPE AddClip(const char* path, DWORD firstFrame, DWORD frameCount) override;
    HRESULT STDMETHODCALLTYPE GetCurrentClip(char* path, DWORD capacity, DWORD* firstFrame, DWORD* frameCount) override;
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

    // The engine, as the tests look into it.
    ClipEngine& Engine() noexcept { return engine_; }
    ClipStreamType& StreamType() noexcept { return streamType_; }

private:
    explicit ClipSourceFilter(IUnknown* outer) noexcept;

    // AddClip's and AddClipW's answer: outcome.result, with the thread's error object set to the
    // reason of a refusal (asked through the interface iid), or cleared for a clip taken.
    static HRESULT AnswerAdmission(const AdmissionOutcome& outcome, REFIID iid);
    // AddClip's and AddClipW's admission of one clip, its path as wide text.
    HRESULT Admit(const wchar_t* path, size_t maxPathLength, DWORD firstFrame, DWORD frameCount, REFIID iid);

    ClipEngine engine_;
    // Built before the stream type, which refers to it as a pin: a reference may be taken to a
    // member that is not built yet, but not converted to its base.
    ClipOutputPin outputPin_;
    ClipStreamType streamType_;
    ClipFileLoader fileLoader_;
};

// The creation function of the module's class table: a new filter's inner IUnknown with a
// reference count of 0, or null with the failure in *result (E_OUTOFMEMORY when the filter
// cannot be allocated).
InnerUnknown* CreateClipSourceFilter(IUnknown* outer, HRESULT* result);

}  // namespace dvclip
