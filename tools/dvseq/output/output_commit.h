// The last step of a dvseq run: the outputs of a played stream take their final names only when
// the stream gave every frame that was admitted; otherwise they are left to be removed, and the
// failure names the clip that fell short.
#pragma once

#include "dvseq/request/clip_request.h"
#include "dvseq/output/output_set.h"

#include <functional>
#include <string>
#include <vector>

namespace dvclip {

// Commits outputs when they hold totalFrames frames. On failure (frames missing, or the renaming
// failed) failure says why and nothing is committed; where frames are missing, whereShort gives
// the words on where the stream stopped short after the frames it gave (", in clip 2 (PATH), ...").
// The reason comes from above: only the rooms that read the clips again can tell it.
HRESULT CommitOutputs(OutputSet& outputs, ULONGLONG totalFrames,
                      const std::function<std::string(ULONGLONG framesGiven)>& whereShort, std::string* failure);

// " (frame 45 of clip 2, PATH)": which frame of its clip frame `frame` of the stream is, in the
// clip's own numbers; empty past every clip.
std::string ClipFrameAt(const std::vector<ClipRequest>& clips, ULONGLONG frame);

// Where committed outputs went, for the summary (UTF-8): "out.avi", or "3 parts, out-001.avi to out-003.avi".
std::string DestinationOf(const std::vector<std::wstring>& paths);

}  // namespace dvclip
