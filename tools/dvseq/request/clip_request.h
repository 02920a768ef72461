// The clips a user asks for: from the command line (PATH[:FIRST[:COUNT]] or PATH@RANGE) and
// from cut lists, which the engine's parser reads (engine/cut_list.h). FIRST is the first frame
// (0 when omitted), COUNT the number of frames (0 or omitted: to the end of the clip); RANGE a
// range named by timecode or by time (avi/dv_named_range.h).
#pragma once

#include "avi/dv_named_range.h"
#include "base/platform.h"

#include <string>
#include <vector>

namespace dvclip {

// One clip of a run, the same record from the command line to the filter: the run resolves its
// path once when it gathers its clips (clip_admission.h), and its frames once when admission
// checks it (clip_range.h); what the filter took is the frames of the clip as played.
struct ClipRequest {
    std::wstring path;  // as written on the command line until gathered; a cut list's clip comes resolved
    DWORD firstFrame = 0;
    DWORD frameCount = 0;  // 0: to the end of the clip, until admission makes it the frames it holds
    std::string origin;    // where the clip was named, for messages (UTF-8): "list.txt:3", "argument 2"
    // PATH@RANGE: the frames above are 0 until ResolveNamedRange has made the range frames.
    bool named = false;
    std::string rangeText;  // as written, without the '@'
    DvNamedRange namedRange;
};

// The clip of frameCount frames of path from firstFrame, named origin in messages.
ClipRequest ClipOfFrames(const std::wstring& path, DWORD firstFrame, DWORD frameCount, const std::string& origin = "");

// PATH, PATH:FIRST, PATH:FIRST:COUNT or PATH@RANGE, in UTF-8. The range starts at the first
// colon after the path's drive ("C:\clips\a.avi" is a path: no Windows file name holds a
// colon) or at the first '@'. A path that holds either writes it twice ("take@@2.dv" is the file
// take@2.dv, "/mnt/a::b.dv" the Unix file a:b.dv). A range that is not one or two frame numbers
// or a named range is refused, with the bad field named in error.
bool ParseClipArgument(const std::string& argument, ClipRequest* clip, std::string* error);

// Appends the clips of the cut list at listPath (an absolute Windows path), their paths
// resolved against the list's folder and their origins "listName:line" (listName in UTF-8). On
// a list that cannot be read, is no text or has a malformed line, nothing is appended and error
// says which and why (in UTF-8).
bool ReadListedClips(const std::wstring& listPath, const std::string& listName, std::vector<ClipRequest>* clips,
                     std::string* error);

}  // namespace dvclip
