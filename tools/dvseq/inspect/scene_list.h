// --scenes: a clip's range cut where its frames stop being one recording (clip_scan.h), as the
// lines of a cut list dvseq reads back (engine/cut_list.h): one scene a line, with a comment that
// tells when it was recorded and its first timecode.
#pragma once

#include "dvseq/inspect/clip_scan.h"

#include <string>
#include <vector>

namespace dvclip {

struct Scene {
    std::wstring path;
    DWORD firstFrame = 0;
    DWORD frameCount = 0;
    DvFramePacks start;  // what the frames said from the scene's first frame on
};

// The scenes of the whole frames of a scanned clip, in order: together exactly those frames.
std::vector<Scene> ScenesOf(const ClipDetails& details);

// One cut-list line: the quoted path, first frame and count, and the comment.
std::string SceneLine(const Scene& scene, unsigned number);

// Scans every range and appends the scenes of their whole frames; warns of a clip whose file
// ends early. False, with the error reported, when a clip cannot be read or is of another DV
// system than the first (a cut list of both would not play).
bool ScanScenes(const std::vector<ClipRequest>& ranges, double gapSeconds, std::vector<Scene>* scenes);

}  // namespace dvclip
