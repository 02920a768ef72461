// What --report shows of a clip, gathered in one pass over its frames (the scene finder's scan,
// which reads each frame's damage as well), and then the pictures of each scene's first, middle
// and last frames.
#pragma once

#include "dvseq/clips/clip_range.h"
#include "dvseq/pictures/report_page.h"

#include <string>

namespace dvclip {

class ClipFrameReader;

// False, with the reason, when the clip cannot be read. The pictures are read through frames.
bool GatherReportClip(ClipFrameReader& frames, const ClipRequest& range, double gapSeconds, ReportClip* clip,
                      std::string* failure);

// The pictures GatherReportClip makes: JPEG files of the scenes' 1/8 pictures. A page holds three
// of every scene, 1,500 for a 13-hour capture of 500 scenes; as PNG files the 1/8 pictures of
// detailed or noisy footage take 10-13 KB each, which would put such a page over 20 MB, as JPEG
// at this quality 2-4 KB.
extern const char kReportPictureType[];
extern const float kReportPictureQuality;

}  // namespace dvclip
