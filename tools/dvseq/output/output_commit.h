// The last step of a dvseq run: the outputs of a played stream take their final names only when
// the stream gave every frame that was admitted; otherwise they are left to be removed, and the
// failure names the clip that fell short.
#pragma once

#include "dvseq/request/clip_request.h"
#include "dvseq/output/output_set.h"

#include <string>
#include <vector>

namespace dvclip {

// Commits outputs when they hold totalFrames frames. On failure (frames missing, or the renaming
// failed) failure says why and nothing is committed.
HRESULT CommitOutputs(OutputSet& outputs, ULONGLONG totalFrames, const std::vector<ClipRequest>& clips,
                      std::string* failure);

// ", in clip 2 (PATH, ...)": the clip that gave fewer frames than it holds, when a stream ended
// after frames frames; empty when the stream went past every clip.
std::string ShortClipAt(const std::vector<ClipRequest>& clips, ULONGLONG frames);

// " (frame 45 of clip 2, PATH)": which frame of its clip frame `frame` of the stream is, in the
// clip's own numbers; empty past every clip.
std::string ClipFrameAt(const std::vector<ClipRequest>& clips, ULONGLONG frame);

// Where committed outputs went, for the summary (UTF-8): "out.avi", or "3 parts, out-001.avi to out-003.avi".
std::string DestinationOf(const std::vector<std::wstring>& paths);

}  // namespace dvclip
