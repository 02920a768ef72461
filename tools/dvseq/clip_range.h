// The frames a clip request stands for, as the filter resolves them: a first frame of 0 is the
// stream's start, a count of 0 the rest of the stream. Each clip is offered to a filter of its
// own, so clips of different systems resolve side by side and a refusal reads as in a run.
#pragma once

#include "clip_source_provider.h"
#include "clip_request.h"

#include <string>
#include <vector>

namespace dvclip {

struct ClipRange {
    std::wstring path;   // resolved
    std::string origin;  // where it was named, for messages
    DWORD firstFrame = 0;
    DWORD frameCount = 0;
};

// Appends the range of every request the filter takes; reports every refused one (with its
// reason) and then answers false.
bool ResolveClipRanges(ClipSourceProvider& provider, const std::wstring& modulePath,
                       const std::vector<ClipRequest>& requests, std::vector<ClipRange>* ranges);

// "clip 2 (C:\dv\b.avi)": a clip of a run, numbered from 1, for messages (UTF-8).
std::string ClipName(size_t index, const std::wstring& path);

}  // namespace dvclip
