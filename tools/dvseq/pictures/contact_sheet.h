// --contact-sheet: one picture of every scene's first frame, in a grid, with the scene's number,
// first timecode and recording date and time written under each.
#pragma once

#include "dvseq/inspect/scene_list.h"
#include "dvseq/pictures/rgb_image.h"

#include <vector>

namespace dvclip {

// The sheet of the scenes; pictures[i] is scene i's first frame (an empty image where there is
// none, drawn as a grey box).
RgbImage DrawContactSheet(const std::vector<Scene>& scenes, const std::vector<RgbImage>& pictures);

}  // namespace dvclip
