/*
 * Turns a range given by timecode or by time into a first frame and a frame count. ReadClip goes
 * through the clip and gathers its frame rate and, for a timecode range, the places where the in
 * and out timecodes stand. ResolveNamedRange then works out the first frame and the frame after
 * the last in 64 bits, and CountFrames narrows them to DWORDs. Nothing is taken from the clip
 * after ReadClip returns.
 */
#include "engine/named_range.h"

#include "engine/clip_engine.h"
#include "engine/clip_reader.h"
#include "base/text_encoding.h"

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

namespace dvclip {

namespace {

constexpr std::uint64_t kLastFrameNumber = std::numeric_limits<DWORD>::max();

std::wstring Wide(const std::string& text) { return WideFromUtf8(text); }

// Where one timecode stands in the clip: the frames that carry it, up to the second.
struct TimecodePlace {
    DvTimecode timecode;
    // Goes on counting past 2, while frames keeps just the first two places: enough to refuse a
    // repeated timecode and to name two of its frames in the message.
    unsigned found = 0;
    DWORD frames[2] = {};

    void Take(const DvTimecode& carried, DWORD frame) {
        if (!SameTimecode(carried, timecode)) return;
        if (found < 2) frames[found] = frame;
        ++found;
    }
};

// What the clip's frames carry: the rate of its system, and where the range's timecodes stand.
struct ClipTimecodes {
    // 25 frames a second stands when no frame with readable packs sets the rate.
    std::uint32_t rateNumerator = 25;
    std::uint32_t rateDenominator = 1;
    bool anyTimecode = false;
    // First and last in the order of the frames, not the lowest and highest timecode; they mean
    // something only once anyTimecode is set.
    DvTimecode first;
    DvTimecode last;
};

// Reads frames in order, n being the number of the one just read. A time range needs only the
// rate, so reading stops at the first frame whose packs can be read and leaves in and out
// untouched. A timecode range goes on to the clip's end, because a repeat may stand in its last
// frame. E_FAIL from ReadFrame is the normal end; other failures are passed on.
HRESULT ReadClip(const wchar_t* path, bool wholeClip, TimecodePlace* in, TimecodePlace* out,
                 ClipTimecodes* clip) noexcept {
    ClipReader reader;
    ClipFormat format;
    HRESULT hr = reader.Open(path, 0, &format);
    if (FAILED(hr)) return hr;
    std::vector<BYTE> frame;
    try {
        frame.resize(format.frameSize);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    DvFramePacks packs;
    bool haveRate = false;
    for (DWORD n = 0;; ++n) {
        hr = reader.ReadFrame(frame.data());
        if (hr == E_FAIL) break;  // the clip's frames end here
        if (FAILED(hr)) return hr;
        // A frame without readable packs is passed over but still counted, so the frames after it
        // keep their true numbers.
        if (!ReadDvFramePacks(frame.data(), frame.size(), &packs)) continue;
        if (!haveRate) {
            clip->rateNumerator = TraitsOf(packs.system).rate;
            clip->rateDenominator = TraitsOf(packs.system).scale;
            haveRate = true;
        }
        if (!wholeClip) break;
        if (!packs.hasTimecode) continue;
        if (!clip->anyTimecode) clip->first = packs.timecode;
        clip->anyTimecode = true;
        clip->last = packs.timecode;
        in->Take(packs.timecode, n);
        out->Take(packs.timecode, n);
        if (n == kLastFrameNumber) break;
    }
    return S_OK;
}

// The one frame that carries the timecode, or the reason there is none.
bool OnlyFrameOf(const TimecodePlace& place, const ClipTimecodes& clip, const std::wstring& shownPath, DWORD* frame,
                 std::wstring* reason) {
    const std::wstring timecode = Wide(DvTimecodeText(place.timecode));
    if (place.found == 0) {
        *reason = L"no frame of " + shownPath + L" carries the timecode " + timecode +
                  (clip.anyTimecode ? L" (its timecode runs from " + Wide(DvTimecodeText(clip.first)) + L" to " +
                                          Wide(DvTimecodeText(clip.last)) + L")"
                                    : std::wstring(L" (its frames carry no timecode)"));
        return false;
    }
    // Taking the first of several places could play the wrong recording, so the user is pointed to
    // frame numbers, which are unambiguous.
    if (place.found > 1) {
        *reason = L"the timecode " + timecode + L" stands twice in " + shownPath + L" (frames " +
                  std::to_wstring(place.frames[0]) + L" and " + std::to_wstring(place.frames[1]) +
                  L"): name the range by frame numbers";
        return false;
    }
    *frame = place.frames[0];
    return true;
}

// Takes the half-open range from first up to, not including, end: 100 and 101 give one frame, 100
// and 100 are refused. The 64-bit arguments let end be 4294967296, one past the last frame number;
// from first 0 the count is then cut to 4294967295 rather than wrapping to 0, which would mean the
// whole rest of the clip.
bool CountFrames(std::uint64_t first, std::uint64_t end, DWORD* firstFrame, DWORD* frameCount, std::wstring* reason) {
    if (first > kLastFrameNumber) {
        *reason = L"the range starts past frame 4294967295";
        return false;
    }
    if (end <= first) {
        *reason = L"the range is shorter than one frame";
        return false;
    }
    *firstFrame = static_cast<DWORD>(first);
    *frameCount = static_cast<DWORD>(std::min<std::uint64_t>(end - first, kLastFrameNumber));
    return true;
}

}  // namespace

// The two outputs are written only on success. The reason is cleared at the start, so an empty one
// beside a failure means that the clip could not be read, not that the range was refused.
HRESULT ResolveNamedRange(const wchar_t* path, const DvNamedRange& range, DWORD* firstFrame, DWORD* frameCount,
                          std::wstring* reason) noexcept {
    if (path == nullptr || firstFrame == nullptr || frameCount == nullptr || reason == nullptr) return E_POINTER;
    reason->clear();
    try {
        const bool byTimecode = range.kind == DvNamedRange::Kind::Timecode;
        TimecodePlace in, out;
        in.timecode = range.in;
        out.timecode = range.out;
        ClipTimecodes clip;
        const HRESULT hr = ReadClip(path, byTimecode, &in, &out, &clip);
        if (FAILED(hr)) return hr;

        const std::wstring shownPath = path;
        std::uint64_t first = 0;
        if (byTimecode) {
            DWORD inFrame = 0;
            if (!OnlyFrameOf(in, clip, shownPath, &inFrame, reason)) return E_FAIL;
            first = inFrame;
        } else {
            first = DvFrameNearestTime(range.startMicroseconds, clip.rateNumerator, clip.rateDenominator);
        }

        std::uint64_t end = 0;  // the frame after the range's last
        switch (range.end) {
        case DvNamedRange::End::ClipEnd:
            // Only a time can lead past the last frame number; a timecode's frame is a DWORD
            // already.
            if (first > kLastFrameNumber) {
                *reason = L"the range starts past frame 4294967295";
                return E_FAIL;
            }
            *firstFrame = static_cast<DWORD>(first);
            *frameCount = 0;
            return S_OK;
        case DvNamedRange::End::Out:
            if (byTimecode) {
                DWORD outFrame = 0;
                if (!OnlyFrameOf(out, clip, shownPath, &outFrame, reason)) return E_FAIL;
                // An out point equal to the in point passes and gives a range of one frame.
                if (outFrame < first) {
                    *reason = L"the out point " + Wide(DvTimecodeText(range.out)) + L" (frame " +
                              std::to_wstring(outFrame) + L") comes before the in point " +
                              Wide(DvTimecodeText(range.in)) + L" (frame " + std::to_wstring(first) + L") in " +
                              shownPath;
                    return E_FAIL;
                }
                // The out timecode is itself played, so the end lies one after it: in at 250 and
                // out at 749 give 500 frames. An end given as time is not played: 10 s to 20 s at
                // 25 frames a second is frames 250 to 499.
                end = std::uint64_t{outFrame} + 1;
            } else {
                end = DvFrameNearestTime(range.endMicroseconds, clip.rateNumerator, clip.rateDenominator);
            }
            break;
        case DvNamedRange::End::Length: {
            // The length counts from where the range starts: from the in frame's own time for a
            // timecode, so that 30 s are as many frames wherever they start.
            const std::uint64_t length =
                DvFrameNearestTime(range.endMicroseconds, clip.rateNumerator, clip.rateDenominator);
            // For a time range the end is converted from the summed time, not added up from two
            // rounded parts, so that 10s+5s and 15s+5s meet at one frame without gap or overlap.
            end = byTimecode ? first + length
                             : DvFrameNearestTime(range.startMicroseconds + range.endMicroseconds, clip.rateNumerator,
                                                  clip.rateDenominator);
            break;
        }
        }
        return CountFrames(first, end, firstFrame, frameCount, reason) ? S_OK : E_FAIL;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace dvclip
