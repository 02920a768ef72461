// A range named by timecode or by time (avi/dv_named_range.h) made frames of the clip it names,
// by reading what the clip's frames say: a time needs the clip's frame rate, a timecode the
// frame that carries it. The filter's cut lists and dvseq's clip arguments resolve through this
// one rule before the clip is admitted.
#pragma once

#include "avi/dv_named_range.h"
#include "base/platform.h"

#include <string>

namespace dvclip {

// Sets *firstFrame and *frameCount (0: to the end of the clip) to the frames the range names in
// the clip at path. A timecode must name exactly one frame of the clip: every frame is read, so
// that a timecode the tape carries twice (two recordings over one stretch of tape, a counter
// reset) is refused rather than taken at its first place. Results:
//   S_OK;
//   E_FAIL with *reason in words: a timecode that no frame carries or that two carry, an out
//     point before the in point, a range shorter than one frame, a first frame past 4294967295;
//   the reader's failure when the clip cannot be opened or read (see ClipReader::Open), with
//     *reason empty.
HRESULT ResolveNamedRange(const wchar_t* path, const DvNamedRange& range, DWORD* firstFrame, DWORD* frameCount,
                          std::wstring* reason) noexcept;

}  // namespace dvclip
