// --report: one self-contained HTML page of the clips, to read in a browser and to print. Per
// clip a tape map (a bar across the clip's frames: its scenes, its damaged frames marked in red,
// each scene's start labelled with its number) and a table of one row per scene: its first,
// middle and last pictures, frames, timecode range, recording date and time, duration, aspect,
// sound, its damage, and what began it. The pictures are inside the page as data: URIs, and the
// page needs no script and nothing from the network.
#pragma once

#include "avi/dv_frame_packs.h"
#include "base/platform.h"

#include <string>
#include <vector>

namespace dvclip {

// The damage the frames of a scene carry in their own bytes (their blocks' marks).
struct SceneDamage {
    DWORD frames = 0;               // frames with any damage
    ULONGLONG concealedBlocks = 0;  // video blocks the deck concealed
    ULONGLONG errorBlocks = 0;      // video blocks with errors left as they were
    ULONGLONG audioBlocks = 0;      // audio blocks with error samples or without their packs
    ULONGLONG misplacedBlocks = 0;  // blocks out of their place, or blank
};

struct ReportScene {
    DWORD firstFrame = 0;  // the clip's frame number
    DWORD frameCount = 0;
    unsigned breakKinds = 0;  // DvBreakKind bits of the break that began it; 0 for the clip's first
    DvFramePacks start;       // the first known values from its first frame on
    DvFramePacks end;         // the last known values at its last frame
    SceneDamage damage;
    // The pictures of its first, middle and last frames as image files (JPEG or PNG, named by
    // pictureType), each empty where the frame is not DV.
    std::string pictures[3];
};

// A run of damaged frames, by the clip's frame numbers.
struct DamagedRun {
    DWORD firstFrame = 0;
    DWORD frameCount = 0;
};

struct ReportClip {
    std::wstring path;
    std::string kind;  // "type-1", "type-2", "raw"
    bool sawDv = false;
    DvSystem system = DvSystem::Pal625;
    DWORD firstFrame = 0;  // the range's first frame
    DWORD frames = 0;      // the whole frames of the range
    std::vector<ReportScene> scenes;
    std::vector<DamagedRun> damage;  // in order, none overlapping
};

// The page of the clips. pictureType: the MIME type of every picture ("image/jpeg").
std::string ReportPage(const std::vector<ReportClip>& clips, const std::string& pictureType, double gapSeconds);

// Adds frame to the runs (frames come in order): it extends the last run when it follows it.
void AddDamagedFrame(std::vector<DamagedRun>* runs, DWORD frame);

}  // namespace dvclip
