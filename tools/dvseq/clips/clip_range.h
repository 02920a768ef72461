// The frames a clip request stands for, as admission resolves them: a first frame of 0 is the
// stream's start, a count of 0 the rest of the stream. The requests are checked one by one by
// the engine's admission (the filter's own, with one probe cache for the run, so a file is
// probed once however many ranges of it the run names), each on its own: clips of different
// systems resolve side by side, and a refusal reads as in a run.
#pragma once

#include "dvseq/request/clip_request.h"

#include <string>
#include <vector>

namespace dvclip {

// Appends every request admission takes, as the frames it stands for (its first frame and
// count as the file holds them); reports every refused one (with its reason) and then answers
// false. With salvage, a clip refused for holding no frame that can be read whole (raw DV
// shorter than a frame, a stream whose first chunk is no whole frame, an AVI cut short inside
// its structure) is left out with a warning instead, as --salvage leaves out every clip without
// a whole frame.
bool ResolveClipRanges(const std::vector<ClipRequest>& requests, std::vector<ClipRequest>* ranges,
                       bool salvage = false);

// "clip 2 (C:\dv\b.avi)": a clip of a run, numbered from 1, for messages (UTF-8).
std::string ClipName(size_t index, const std::wstring& path);

}  // namespace dvclip
