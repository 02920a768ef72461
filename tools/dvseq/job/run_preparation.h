// What a run that writes DV plays and how it cuts its output, settled before anything is
// written: --salvage shortens clips cut short to their whole frames, --split-scenes and
// --split-clips plan one output per scene or clip, and joins of clips whose sound or picture
// shape differ are warned about (or, with --strict, refused).
#pragma once

#include "dvseq/output/output_set.h"
#include "dvseq/request/run_options.h"

#include "avi/dv_frame_packs.h"

#include <string>
#include <vector>

namespace dvclip {

struct RunPlan {
    std::vector<ClipRequest> clips;  // what the filter is to play, in order
    // Empty: the output as the options say (one file, or --split-mb parts). Otherwise the frames
    // of each output, in order, each in a file of its own.
    std::vector<ULONGLONG> partFrames;
    std::vector<std::wstring> partNames;  // the final name of each part; empty: numbered
    DWORD frameSize = 0;                  // bytes of each frame the filter delivers
};

// outputPath: the resolved -o. False, with the reasons reported, when a clip is refused or
// unreadable, or --strict refuses a join.
bool PlanRun(const Options& options, const std::wstring& outputPath, const std::vector<ClipRequest>& requests,
             RunPlan* plan);

// The format of the run's output files: its extension's, and for .avi the --avi-type.
OutputFormat RunOutputFormat(const Options& options);

// What a join from the frame before to the frame after changes of what a decoder takes from the
// first frames for the whole stream: the sound's presence, rate, channels and sample size, and
// the aspect ratio, in words ("the audio rate (48 kHz to 32 kHz) and ..."); empty when nothing.
std::string JoinChanges(const DvFramePacks& before, const DvFramePacks& after);

// Outputs named by their parts: OUTPUT-NAME.EXT for each name, with -2, -3, ... after a name met
// before, as the file system compares names (case-folded).
std::vector<std::wstring> UniquePartNames(const std::wstring& outputPath, const std::vector<std::wstring>& names);

// The names of --name-by-clip: the stem of each clip's file name, made unique.
std::vector<std::wstring> NamesByClip(const std::wstring& outputPath, const std::vector<std::wstring>& clipPaths);

// The name --name-by-date gives a part whose first frame says packs: the recording date and time
// as capture tools write it, 2004.07.15_14-30-00; the part's number (001) when the frames carry
// none.
std::wstring DateName(const DvFramePacks& packs, size_t partNumber);

}  // namespace dvclip
