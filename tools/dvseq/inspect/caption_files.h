// The caption files of a run that has written its outputs (captions.h): the frames the run
// played read again, in order, for their recording date and time, timecode and breaks, and cut
// into the parts the run wrote.
#pragma once

#include "dvseq/request/clip_request.h"

#include <string>
#include <vector>

namespace dvclip {

// clips: the run's clips in play order; partPaths and partFrames: the outputs written, with
// their frames; split: whether they are parts (one caption file each, named after the part) or
// the one output (captionsPath itself). written gets the caption files' names. False, with the
// reason, when a clip cannot be read again or a file not written.
// The caption file beside one output of the run: captionsPath itself beside the one output, the
// part's own (CaptionPathOfPart) beside each part of a split one.
std::wstring CaptionFileOf(const std::wstring& captionsPath, const std::wstring& outputPath, bool split);

bool WriteRunCaptions(const std::wstring& captionsPath, const std::vector<ClipRequest>& clips, double gapSeconds,
                      const std::vector<std::wstring>& partPaths, const std::vector<ULONGLONG>& partFrames, bool split,
                      std::vector<std::wstring>* written, std::string* failure);

}  // namespace dvclip
