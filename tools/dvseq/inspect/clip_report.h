// --info: what a clip's frames say about themselves, for a person (text) or a script (JSON).
// The JSON fields are described in the README's dvseq section.
#pragma once

#include "dvseq/console/json_writer.h"
#include "dvseq/inspect/clip_scan.h"

#include <string>

namespace dvclip {

// A block of lines per clip: kind, system, aspect, audio, frames and duration, timecodes,
// recording times and every break.
std::string ClipDetailsText(const ClipDetails& details);

// One object of the "clips" array.
void WriteClipDetailsJson(JsonWriter* json, const ClipDetails& details);

// "00:01:02.40": a duration of frames of the system.
std::string DurationText(ULONGLONG frames, DvSystem system);
double DurationSeconds(ULONGLONG frames, DvSystem system);

}  // namespace dvclip
