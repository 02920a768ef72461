// The clips a user asks for: from the command line (PATH[:FIRST[:COUNT]]) and from cut lists,
// which the engine's parser reads (engine/cut_list.h). FIRST is the first frame (0 when
// omitted), COUNT the number of frames (0 or omitted: to the end of the clip).
#pragma once

#include "base/platform.h"

#include <string>
#include <vector>

namespace dvclip {

struct ClipRequest {
    std::wstring path;     // as written on the command line; resolved for a clip of a cut list
    DWORD firstFrame = 0;
    DWORD frameCount = 0;  // 0: to the end of the clip
    std::string origin;    // where the clip was named, for messages (UTF-8): "list.txt:3", "argument 2"
};

// PATH, PATH:FIRST or PATH:FIRST:COUNT, in UTF-8. The range starts at the first colon after the path's
// drive ("C:\clips\a.avi" is a path): no Windows file name holds a colon. A range that is not
// one or two frame numbers is refused, with the bad field named in error.
bool ParseClipArgument(const std::string& argument, ClipRequest* clip, std::string* error);

// Appends the clips of the cut list at listPath (an absolute Windows path), their paths
// resolved against the list's folder and their origins "listName:line" (listName in UTF-8). On
// a list that cannot be read, is no text or has a malformed line, nothing is appended and error
// says which and why (in UTF-8).
bool ReadListedClips(const std::wstring& listPath, const std::string& listName, std::vector<ClipRequest>* clips,
                     std::string* error);

}  // namespace dvclip
