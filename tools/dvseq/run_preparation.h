// What a run that writes DV plays and how it cuts its output, settled before anything is
// written: --salvage shortens clips cut short to their whole frames, --split-scenes and
// --split-clips plan one output per scene or clip, and joins of clips whose sound or picture
// shape differ are warned about (or, with --strict, refused).
#pragma once

#include "command_line.h"

#include <string>
#include <vector>

namespace dvclip {

struct RunPlan {
    std::vector<ClipRequest> clips;      // what the filter is to play, in order
    // Empty: the output as the options say (one file, or --split-mb parts). Otherwise the frames
    // of each output, in order, each in a file of its own.
    std::vector<ULONGLONG> partFrames;
    std::vector<std::wstring> partNames;  // the final name of each part; empty: numbered
    DWORD frameSize = 0;                 // bytes of each frame the filter delivers
};

// outputPath: the resolved -o. False, with the reasons reported, when a clip is refused or
// unreadable, or --strict refuses a join.
bool PlanRun(const Options& options, const std::wstring& outputPath, const std::vector<ClipRequest>& requests,
             RunPlan* plan);

// The names of --name-by-clip: OUTPUT-STEM.EXT, the stem of each clip's file name, with -2, -3,
// ... after a stem met before.
std::vector<std::wstring> NamesByClip(const std::wstring& outputPath, const std::vector<std::wstring>& clipPaths);

}  // namespace dvclip
