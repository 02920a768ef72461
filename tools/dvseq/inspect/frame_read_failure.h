// A frame the stream could not deliver, named in the file's own terms: which frame of which clip,
// and what the clip reader found there (the file ends inside the frame, the file holds no frame
// chunk for it, a call on the file failed). The stream itself reports a bare failure code; the
// frame is read again with the reader the filter plays with, which tells why.
#pragma once

#include "dvseq/request/clip_request.h"

#include "base/platform.h"

#include <string>
#include <vector>

namespace dvclip {

class ClipReader;

// Why the reader's last Open, MoveToFrame or ReadFrame failed with hr, in the file's own terms
// ("the file ends inside the frame: ...").
std::string ReadFailureText(const ClipReader& reader, HRESULT hr);

// Why frame `frame` of the clip file at path cannot be read ("the file ends inside the frame"),
// or, when it reads now, the failure the stream reported (streamError) in words.
std::string FrameReadFailure(const std::wstring& path, DWORD frame, HRESULT streamError);

// "frame 123 of clip 4 (C:\dv\a.avi) cannot be read: REASON" for the frame after framesWritten
// frames of the clips, in playing order; the stream's failure alone when no clip holds it.
std::string StreamFailureAt(const std::vector<ClipRequest>& clips, ULONGLONG framesWritten, HRESULT streamError);

// Where a stream that stopped short after framesGiven frames of the clips stands, for a message
// that goes on from there: ", in clip 2 (PATH), whose frame 45 cannot be read: REASON", or, when
// the frame reads now, ", at frame 45 of clip 2 (PATH), which reads whole now"; empty when no
// clip holds the frame.
std::string ShortStreamAt(const std::vector<ClipRequest>& clips, ULONGLONG framesGiven);

}  // namespace dvclip
