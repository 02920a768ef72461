// --captions FILE.srt or FILE.vtt: subtitles that show, on the output's own timeline, when each
// stretch of it was recorded - the recorder's date and time and the timecode of its frames - so
// that a player tells when a scene was shot. A caption begins with every part, at every break
// (dv_break_finder.h) and whenever the recorder's clock ticks, and lasts at most a second; it
// shows the first frame's last known values. A split output gets one caption file per part,
// named after the part.
#pragma once

#include "avi/dv_frame_packs.h"
#include "avi/dv_system.h"

#include "base/platform.h"

#include <string>
#include <vector>

namespace dvclip {

enum class CaptionFormat { Srt, Vtt };

// The format a captions path asks for by its extension, .srt or .vtt in any case.
bool CaptionFormatOf(const std::wstring& path, CaptionFormat* format);

// What one frame of the output shows: its last known values, and whether a break begins there.
struct CaptionFrame {
    bool hasRecorded = false;
    DvRecordingDateTime recorded;
    bool hasTimecode = false;
    DvTimecode timecode;
    bool breakHere = false;
};

// The text of one caption file over frames [first, first + count) of the output, timed from
// its first frame.
std::string CaptionText(const std::vector<CaptionFrame>& frames, size_t first, size_t count, DvSystem system,
                        CaptionFormat format);

// The caption file of a part: the captions path's folder and extension, the part's name:
// ("D:\subs\film.srt", "D:\out\film-002.avi") -> "D:\subs\film-002.srt".
std::wstring CaptionPathOfPart(const std::wstring& captionsPath, const std::wstring& partPath);

}  // namespace dvclip
