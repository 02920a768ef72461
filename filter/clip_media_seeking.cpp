/*
 * Answers seeking calls in media time or frame numbers, while the engine holds the positions
 * themselves as frames. Queries take one snapshot of the engine's position and convert it with
 * ToFormat. SetPositions converts the other way with ToFrame, settles both ends in frames and
 * gives them to the pin's SeekTo, or only the stop to the engine when the current position stays.
 * The time format changes only while the filter is stopped, and changeLock_ keeps that change out
 * of a running SetPositions.
 */
#include "filter/clip_media_seeking.h"

#include "filter/clip_output_pin.h"
#include "framework/filter_core.h"

#include <climits>

namespace dvclip {

namespace {

constexpr double kOnlyRate = 1.0;

DWORD Positioning(DWORD flags) noexcept { return flags & AM_SEEKING_PositioningBitsMask; }

// A position and a distance from it; past the range of the type, its nearest end, which the
// clamping to the sequence then takes for the nearest end of the sequence.
LONGLONG SaturatingSum(LONGLONG position, LONGLONG distance) noexcept {
    LONGLONG sum = 0;
    // A sum can overflow only in the direction of distance, so the sign of distance picks the end.
    if (__builtin_add_overflow(position, distance, &sum)) return distance > 0 ? LLONG_MAX : LLONG_MIN;
    return sum;
}

}  // namespace

ClipMediaSeeking::ClipMediaSeeking(ClipOutputPin& pin) noexcept : SharedUnknown(pin.PinInterface()), pin_(pin) {}

// Formats ----------------------------------------------------------------------------------

bool ClipMediaSeeking::FormatOf(const GUID& guid, Format* format) noexcept {
    if (IsEqualGUID(guid, TIME_FORMAT_MEDIA_TIME)) {
        *format = Format::MediaTime;
        return true;
    }
    if (IsEqualGUID(guid, TIME_FORMAT_FRAME)) {
        *format = Format::Frame;
        return true;
    }
    return false;
}

ClipMediaSeeking::Format ClipMediaSeeking::CurrentFormat() const noexcept { return format_.load(); }

// The frame is widened to 64 bits before it is multiplied; in 32 bits, frame 10738 at 400000 units
// a frame would already overflow.
LONGLONG ClipMediaSeeking::ToFormat(DWORD frame, Format format, LONGLONG frameDuration) noexcept {
    return format == Format::Frame ? LONGLONG{frame} : LONGLONG{frame} * frameDuration;
}

// Brings any value into 0 to frameCount. The upper end is one past the last frame, which is what a
// stop at the very end needs. A time within a frame belongs to that frame: with 400000 units a
// frame, 1000000 gives frame 2.
DWORD ClipMediaSeeking::ToFrame(LONGLONG value, Format format, LONGLONG frameDuration, DWORD frameCount) noexcept {
    if (value <= 0) return 0;
    if (format == Format::MediaTime) {
        // Without a clip there is no duration, and the division below would be by zero.
        if (frameDuration <= 0) return 0;
        value /= frameDuration;
    }
    return value >= LONGLONG{frameCount} ? frameCount : static_cast<DWORD>(value);
}

HRESULT STDMETHODCALLTYPE ClipMediaSeeking::GetCapabilities(DWORD* capabilities) {
    if (!capabilities) return E_POINTER;
    *capabilities = kCapabilities;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE ClipMediaSeeking::CheckCapabilities(DWORD* capabilities) {
    if (!capabilities) return E_POINTER;
    const DWORD asked = *capabilities;
    *capabilities = asked & kCapabilities;
    // A question about no capability at all (0) is answered S_OK. When only some of the bits asked
    // for are offered, the result is S_FALSE and those bits stay set for the caller.
    if (*capabilities == asked) return S_OK;
    return *capabilities != 0 ? S_FALSE : E_FAIL;
}

HRESULT STDMETHODCALLTYPE ClipMediaSeeking::IsFormatSupported(const GUID* format) {
    if (!format) return E_POINTER;
    Format known;
    return FormatOf(*format, &known) ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE ClipMediaSeeking::QueryPreferredFormat(GUID* format) {
    if (!format) return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE ClipMediaSeeking::GetTimeFormat(GUID* format) {
    if (!format) return E_POINTER;
    *format = CurrentFormat() == Format::Frame ? TIME_FORMAT_FRAME : TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE ClipMediaSeeking::IsUsingTimeFormat(const GUID* format) {
    if (!format) return E_POINTER;
    Format asked;
    return FormatOf(*format, &asked) && asked == CurrentFormat() ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE ClipMediaSeeking::SetTimeFormat(const GUID* format) {
    if (!format) return E_POINTER;
    Format asked;
    if (!FormatOf(*format, &asked)) return E_INVALIDARG;
    // Held from the state check to the store, so that SetPositions cannot read one format and
    // answer in another. FilterIsStopped takes the filter's state lock inside this one; a thread
    // holding the state lock must therefore not wait for changeLock_.
    ScopedLock change(changeLock_);
    if (!FilterIsStopped()) return VFW_E_WRONG_STATE;
    format_.store(asked);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE ClipMediaSeeking::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat,
                                                              LONGLONG source, const GUID* sourceFormat) {
    if (!target) return E_POINTER;
    // A null GUID stands for the current format on either side. With equal formats the value goes
    // back unchanged, which works even without a clip.
    Format from = CurrentFormat();
    Format to = from;
    if ((sourceFormat && !FormatOf(*sourceFormat, &from)) || (targetFormat && !FormatOf(*targetFormat, &to))) {
        return E_INVALIDARG;
    }
    if (from == to) {
        *target = source;
        return S_OK;
    }
    const LONGLONG frameDuration = pin_.Engine().Position().frameDuration;
    // Without a clip the stream has no frame duration to convert with.
    if (frameDuration <= 0) return E_FAIL;
    // Plain arithmetic, rounded toward zero and, unlike ToFrame, not clamped to the sequence:
    // 1000000 at 400000 units a frame is frame 2, however short the sequence is.
    if (to == Format::Frame) {
        *target = source / frameDuration;
        return S_OK;
    }
    // A frame count whose time lies beyond the type has no answer.
    if (__builtin_mul_overflow(source, frameDuration, target)) return E_INVALIDARG;
    return S_OK;
}

// Positions --------------------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE ClipMediaSeeking::GetDuration(LONGLONG* duration) {
    if (!duration) return E_POINTER;
    // Count and duration come from one snapshot, so they belong to the same state of the sequence.
    const SequencePosition now = pin_.Engine().Position();
    *duration = ToFormat(now.frameCount, CurrentFormat(), now.frameDuration);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE ClipMediaSeeking::GetStopPosition(LONGLONG* stop) {
    if (!stop) return E_POINTER;
    const SequencePosition now = pin_.Engine().Position();
    *stop = ToFormat(now.stopFrame, CurrentFormat(), now.frameDuration);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE ClipMediaSeeking::GetCurrentPosition(LONGLONG* current) {
    if (!current) return E_POINTER;
    const SequencePosition now = pin_.Engine().Position();
    *current = ToFormat(now.nextFrame, CurrentFormat(), now.frameDuration);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE ClipMediaSeeking::GetPositions(LONGLONG* current, LONGLONG* stop) {
    if (!current && !stop) return E_POINTER;
    // One snapshot and one reading of the format serve both values, so the pair is consistent
    // while the stream moves on.
    const SequencePosition now = pin_.Engine().Position();
    const Format format = CurrentFormat();
    if (current) *current = ToFormat(now.nextFrame, format, now.frameDuration);
    if (stop) *stop = ToFormat(now.stopFrame, format, now.frameDuration);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE ClipMediaSeeking::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
    if (!earliest && !latest) return E_POINTER;
    const SequencePosition now = pin_.Engine().Position();
    if (earliest) *earliest = 0;
    if (latest) *latest = ToFormat(now.frameCount, CurrentFormat(), now.frameDuration);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE ClipMediaSeeking::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                                         DWORD stopFlags) {
    const DWORD currentPositioning = Positioning(currentFlags);
    const DWORD stopPositioning = Positioning(stopFlags);
    // Incremental means a distance from the current position, so it makes sense for the stop
    // alone.
    if (currentPositioning == AM_SEEKING_IncrementalPositioning) return E_INVALIDARG;
    // A pointer is required only where its flags ask for a move; a caller that sets one end may
    // pass null for the other.
    if ((currentPositioning != AM_SEEKING_NoPositioning && !current) ||
        (stopPositioning != AM_SEEKING_NoPositioning && !stop)) {
        return E_POINTER;
    }
    if (currentPositioning == AM_SEEKING_NoPositioning && stopPositioning == AM_SEEKING_NoPositioning) return S_OK;

    ScopedLock change(changeLock_);
    ClipEngine& engine = pin_.Engine();
    // Right after it has stopped its filters, the graph manager sets the position it reckons by
    // itself (absolute, asking the time back) - a reckoning that knows nothing of the rewind at
    // a stop or of the place a byte limit holds. It is answered with where the stream stands,
    // which the graph then takes for its own, and moves nothing. It can only be the first
    // position set on the stopping thread after the stop, and only when a filter downstream
    // passes the graph's seeking to this pin (ClipOutputPin::AwaitGraphReseek); any other is
    // a host's, and is honoured.
    const bool firstOnStoppingThread = pin_.TakeGraphReseek();
    // The flags must match exactly: one further bit, or a stop position set in the same call,
    // makes the request a host's. TakeGraphReseek is called above, outside this condition, so that
    // it is asked whatever the flags are.
    const bool graphReseek = firstOnStoppingThread && FilterIsStopped() &&
                             currentFlags == (AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime) &&
                             stopPositioning == AM_SEEKING_NoPositioning;
    const SequencePosition now = engine.Position();
    const Format format = CurrentFormat();
    auto frameOf = [&](LONGLONG value) { return ToFrame(value, format, now.frameDuration, now.frameCount); };
    auto valueOf = [&](DWORD frame) { return ToFormat(frame, format, now.frameDuration); };
    // Moves in the units of the current format. In media time at 400000 units a frame, frame 10
    // moved by 1000000 is 5000000, which lies in frame 12; a move to before the start ends at
    // frame 0.
    auto movedBy = [&](DWORD frame, LONGLONG distance) { return frameOf(SaturatingSum(valueOf(frame), distance)); };

    DWORD nextFrame = now.nextFrame;
    if (graphReseek) {
        *current = LONGLONG{nextFrame} * now.frameDuration;
        return S_OK;
    }
    if (currentPositioning == AM_SEEKING_AbsolutePositioning) nextFrame = frameOf(*current);
    if (currentPositioning == AM_SEEKING_RelativePositioning) nextFrame = movedBy(now.nextFrame, *current);
    DWORD stopFrame = now.stopFrame;
    if (stopPositioning == AM_SEEKING_AbsolutePositioning) stopFrame = frameOf(*stop);
    if (stopPositioning == AM_SEEKING_RelativePositioning) stopFrame = movedBy(now.stopFrame, *stop);
    // Measured from the new current position, so nextFrame must be settled first: current set to
    // frame 100 with an incremental stop of 50 gives stop frame 150. A relative stop counts from
    // the old stop instead.
    if (stopPositioning == AM_SEEKING_IncrementalPositioning) stopFrame = movedBy(nextFrame, *stop);

    HRESULT hr = S_OK;
    // SeekTo receives both ends, the stop being the old one if it was not asked to move. A change
    // of the stop alone goes to the engine without a seek.
    if (currentPositioning != AM_SEEKING_NoPositioning) {
        hr = pin_.SeekTo(nextFrame, stopFrame);
    } else {
        engine.SetStopFrame(stopFrame);
    }
    if (FAILED(hr)) return hr;
    // ReturnTime asks for media time, so both values are written as time even when the current
    // format is frames. They show the frame actually chosen, after rounding and clamping, and a
    // failed seek leaves the caller's values as they were.
    if ((currentFlags & AM_SEEKING_ReturnTime) && current) *current = LONGLONG{nextFrame} * now.frameDuration;
    if ((stopFlags & AM_SEEKING_ReturnTime) && stop) *stop = LONGLONG{stopFrame} * now.frameDuration;
    return S_OK;
}

// Takes the state lock itself; SetTimeFormat and SetPositions call it with changeLock_ already
// held.
bool ClipMediaSeeking::FilterIsStopped() {
    FilterCore& filter = *pin_.Filter();
    ScopedLock hold(*filter.StateLock());
    return filter.State() == State_Stopped;
}

// Rate and preroll -------------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE ClipMediaSeeking::SetRate(double rate) { return rate == kOnlyRate ? S_OK : E_INVALIDARG; }

HRESULT STDMETHODCALLTYPE ClipMediaSeeking::GetRate(double* rate) {
    if (!rate) return E_POINTER;
    *rate = kOnlyRate;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE ClipMediaSeeking::GetPreroll(LONGLONG* preroll) {
    if (!preroll) return E_POINTER;
    *preroll = 0;
    return S_OK;
}

}  // namespace dvclip
