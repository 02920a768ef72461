// ClipMediaSeeking: IMediaSeeking of the clip source filter's output pin, which a renderer asks
// for on the pin upstream of it when a host seeks through the graph. Positions are frames of
// the whole sequence (every admitted frame of every clip, in order), given in media time
// (TIME_FORMAT_MEDIA_TIME, the default: frame x frame duration; a time maps to the frame it
// falls in, rounding down) or in frames (TIME_FORMAT_FRAME).
//
// A position set while the filter is stopped is where the next run starts; set while it is
// paused or running, the pin restarts its stream there (see ClipOutputPin::SeekTo). Positions
// outside [0, duration] are taken as the nearest end. Every DV frame is a key frame; the rate
// is 1.0 only. The position the graph manager sets by itself right after it has stopped the
// filter moves nothing: a stop rewinds the stream to the start of the list, or, after a run
// that the byte limit ended, keeps the place for the next run, as for a host that never seeks.
// A host's own first position after a stop, set on the pin directly or through a sink that
// does not pass seeking upstream, moves the stream as any other. Relative and incremental
// positions whose sum lies past the range of a LONGLONG are taken as its nearest end.
//
// The object lives inside the pin and has no reference count of its own: its IUnknown is the
// pin's, and so the filter's.
#pragma once

#include "framework/com_object.h"
#include "base/sync_primitives.h"

#include <atomic>

namespace dvclip {

class ClipOutputPin;

class ClipMediaSeeking final : public SharedUnknown<IMediaSeeking> {
public:
    static constexpr DWORD kCapabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                                           AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetCurrentPos |
                                           AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;

    // Its IUnknown is the pin's.
    explicit ClipMediaSeeking(ClipOutputPin& pin) noexcept;

    // IMediaSeeking:
    HRESULT STDMETHODCALLTYPE GetCapabilities(DWORD* capabilities) override;
    // S_OK when all asked for are there, S_FALSE when some are, E_FAIL when none; *capabilities
    // keeps those that are.
    HRESULT STDMETHODCALLTYPE CheckCapabilities(DWORD* capabilities) override;
    HRESULT STDMETHODCALLTYPE IsFormatSupported(const GUID* format) override;
    HRESULT STDMETHODCALLTYPE QueryPreferredFormat(GUID* format) override;
    HRESULT STDMETHODCALLTYPE GetTimeFormat(GUID* format) override;
    HRESULT STDMETHODCALLTYPE IsUsingTimeFormat(const GUID* format) override;
    // VFW_E_WRONG_STATE unless the filter is stopped; E_INVALIDARG for a format not supported.
    HRESULT STDMETHODCALLTYPE SetTimeFormat(const GUID* format) override;
    HRESULT STDMETHODCALLTYPE GetDuration(LONGLONG* duration) override;
    HRESULT STDMETHODCALLTYPE GetStopPosition(LONGLONG* stop) override;
    // The position of the next frame the pin delivers.
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LONGLONG* current) override;
    // A null format stands for the current one. E_INVALIDARG for a format not supported, and
    // for a frame count whose media time a LONGLONG cannot hold.
    HRESULT STDMETHODCALLTYPE ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                                const GUID* sourceFormat) override;
    // Absolute, relative (to the current position, or to the stop position for the stop) and
    // incremental (the stop only: relative to the new current position) positioning, or none;
    // AM_SEEKING_ReturnTime writes the resulting position back in media time. A new current
    // position moves the stream; a new stop position alone only changes where it ends.
    HRESULT STDMETHODCALLTYPE SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                           DWORD stopFlags) override;
    HRESULT STDMETHODCALLTYPE GetPositions(LONGLONG* current, LONGLONG* stop) override;
    HRESULT STDMETHODCALLTYPE GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
    // 1.0 only; any other rate is refused with E_INVALIDARG.
    HRESULT STDMETHODCALLTYPE SetRate(double rate) override;
    HRESULT STDMETHODCALLTYPE GetRate(double* rate) override;
    HRESULT STDMETHODCALLTYPE GetPreroll(LONGLONG* preroll) override;

private:
    enum class Format : LONG { MediaTime = 0, Frame = 1 };

    bool FilterIsStopped();
    static bool FormatOf(const GUID& guid, Format* format) noexcept;
    Format CurrentFormat() const noexcept;
    // A sequence frame in a format, and a value of a format as the frame it falls in, kept
    // within [0, frameCount].
    static LONGLONG ToFormat(DWORD frame, Format format, LONGLONG frameDuration) noexcept;
    static DWORD ToFrame(LONGLONG value, Format format, LONGLONG frameDuration, DWORD frameCount) noexcept;

    ClipOutputPin& pin_;
    std::atomic<Format> format_{Format::MediaTime};  // read without a lock
    // One position change or format change at a time. Taken before the filter lock; never
    // held by anything the worker waits for.
    SectionLock changeLock_;
};

}  // namespace dvclip
