// The module's filter: a source filter with one output pin, "Output", that plays the clip list
// of its engine as one stream of interleaved DV, driven by the application through
// IClipSequenceControl.
#pragma once

#include "dvclipsource.h"
#include "engine/clip_engine.h"
#include "framework/media_type_value.h"
#include "framework/source_filter_core.h"

#include <memory>

namespace dvclip {

class ClipOutputPin;

// Locks: filterLock (of SourceFilterCore) guards the filter's state, the pin's connection and
// the stream type; the engine guards itself with a lock of its own, which the pin's worker
// takes while it produces a frame and which nobody holds while waiting for filterLock. The
// order is therefore filterLock, then the engine's lock.
class ClipSourceFilter : public SourceFilterCore, public IClipSequenceControl2 {
public:
    // *result receives the failure of building the pin (E_OUTOFMEMORY when it cannot be
    // allocated, or that of its registration); the creator destroys a filter that failed.
    ClipSourceFilter(IUnknown* outer, HRESULT* result) noexcept;
    ~ClipSourceFilter() override;

    // InnerUnknown: IClipSequenceControl2 (also as IClipSequenceControl), then the interfaces of FilterCore (IBaseFilter,
    // IMediaFilter, IPersist) and IUnknown; nothing else.
    HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID riid, void** ppv) override;

    // FilterCore: one pin, always.
    int CountPins() override;
    PinCore* PinAt(int index) override;

    // IUnknown (of IBaseFilter and IClipSequenceControl), forwarded to the owner:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IClipSequenceControl, forwarded to the engine (see engine/clip_engine.h). AddClip also
    // gives the stream type the first admitted clip's DVINFO and frame size.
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
    // IClipSequenceControl2, forwarded to the engine as its ANSI twins are.
    HRESULT STDMETHODCALLTYPE AddClipW(const wchar_t* path, DWORD firstFrame, DWORD frameCount) override;
    HRESULT STDMETHODCALLTYPE GetCurrentClipW(wchar_t* path, DWORD capacity, DWORD* firstFrame,
                                              DWORD* frameCount) override;

    // For the output pin.
    ClipEngine& Engine() noexcept { return engine_; }
    // The stream type as the pin last built it; used under FilterLock().
    MediaTypeValue& StreamType() noexcept { return streamType_; }

private:
    DWORD AdmittedFrames() noexcept;
    // After an admission under filterLock: the first clip admitted gives the stream its type.
    HRESULT TakeStreamTypeFromFirstClip(bool firstClip, HRESULT added) noexcept;

    std::unique_ptr<ClipOutputPin> outputPin_;  // null when it could not be built
    ClipEngine engine_;
    MediaTypeValue streamType_;  // interleaved DV with the stream's DVINFO; under filterLock
};

// The creation function of the module's class table: a new filter's inner IUnknown with a
// reference count of 0, or null with the failure in *result (E_OUTOFMEMORY when the filter
// cannot be allocated).
InnerUnknown* CreateClipSourceFilter(IUnknown* outer, HRESULT* result);

}  // namespace dvclip
