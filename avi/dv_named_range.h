// A range of a clip's frames named the way tape logs and edit lists name it, instead of by frame
// numbers: by the frames' own timecode, or by time from the clip's start.
//
//   10:00:05:00-10:00:20:12   timecodes, the in and the out frame both played; a ';' before the
//                             frames field writes a drop-frame timecode (01:02:03;04)
//   10:00:05:00               from that timecode to the end of the clip
//   12.5s+30s                 30 seconds from 12.5 s after the clip's start
//   12.5s-42.5s               from 12.5 s up to (not including) 42.5 s
//   00:00:12.5-00:00:42.5     the same with clock times, H:MM:SS[.fraction] or M:SS[.fraction]
//   1:30                      from 1 min 30 s to the end of the clip
//
// A timecode has four fields, a clock time two or three, so the two never read alike. Times
// become frames by rounding to the nearest frame start. Platform-free, so it also builds
// natively.
#pragma once

#include "avi/dv_frame_packs.h"

#include <cstdint>
#include <string>

namespace dvclip {

struct DvNamedRange {
    enum class Kind : std::uint8_t { Timecode, Time };
    // How the range ends: at the clip's end, at an out point (a timecode: played; a time: not
    // played), or after a length of time.
    enum class End : std::uint8_t { ClipEnd, Out, Length };

    Kind kind = Kind::Timecode;
    End end = End::ClipEnd;
    DvTimecode in;   // Kind::Timecode
    DvTimecode out;  // Kind::Timecode with End::Out
    // Kind::Time, in microseconds from the clip's start: the start, and the end or the length.
    std::int64_t startMicroseconds = 0;
    std::int64_t endMicroseconds = 0;
};

// Reads a range as written above (without the '@' that sets it off from a path). False with
// *error saying what is wrong, in words, for anything else: a field out of range (minutes or
// seconds past 59, frames past 29), an end before the start, a length of 0.
bool ParseDvNamedRange(const std::string& text, DvNamedRange* range, std::string* error);

// The frame that starts nearest to the time, for frames of rateNumerator / rateDenominator per
// second.
std::uint64_t DvFrameNearestTime(std::int64_t microseconds, std::uint32_t rateNumerator, std::uint32_t rateDenominator);

// "10:00:05:00", or "01:02:03;04" for a drop-frame timecode.
std::string DvTimecodeText(const DvTimecode& timecode);

// The timecode of a frame number of the count (DvTimecodeFrameNumber's inverse), modulo a day: a
// drop-frame count for 525/60 when dropFrame is set.
DvTimecode DvTimecodeOfFrameNumber(std::uint64_t number, bool dropFrame, DvSystem system);

// The two timecodes name the same frame of the count (hours to frames; the drop-frame mark is
// how the count runs, not which frame it names).
bool SameTimecode(const DvTimecode& a, const DvTimecode& b);

}  // namespace dvclip
