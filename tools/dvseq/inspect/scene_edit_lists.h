// A scene list (scene_list.h) for editors: an edit decision list of CMX 3600 events, one cut per
// scene with its source timecode, and a table of comma-separated values, one row per scene,
// whose timecodes name the scene as dvseq reads it back (PATH@IN-OUT).
#pragma once

#include "dvseq/inspect/scene_list.h"
#include "dvseq/request/run_options.h"

#include <string>
#include <vector>

namespace dvclip {

// "dvcut", "edl" or "csv" (any case); false for another word.
bool SceneListFormatOf(const std::string& name, SceneListFormat* format);
// The format an output file's extension names (.edl, .csv; anything else a cut list).
SceneListFormat SceneListFormatOfPath(const std::wstring& path);

// CMX 3600: a TITLE line, the frame count mode (FCM) of the first scene's timecode, then an
// event per scene: a cut from reel AX of the scene's source in and out timecodes (the out the
// frame after its last) to the record timeline, which starts at 01:00:00:00 and runs on without
// a gap; comments give each event's clip name and file with its frames. A scene whose frames
// carry no timecode takes its source times from its frame numbers in the clip.
std::string EdlText(const std::vector<Scene>& scenes, const std::string& title);

// A header row, then one row per scene: number, file, first frame, frame count, duration in
// seconds, the first and the last frame's timecode, the recording date and time, aspect, audio.
// Fields that hold a comma, a quote or a line end are quoted (RFC 4180); UTF-8.
std::string CsvText(const std::vector<Scene>& scenes);

}  // namespace dvclip
