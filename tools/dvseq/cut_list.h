// The clips a user asks for: from the command line (PATH[:FIRST[:COUNT]]) and from cut lists,
// text files of one clip per line:
//
//   # comment
//   PATH [FIRST [COUNT]]        "a path with spaces.avi" 100 250
//
// FIRST is the first frame (0 when omitted), COUNT the number of frames (0 or omitted: to the
// end of the clip). Fields are separated by blanks; a path with blanks is written in double
// quotes; a field that starts with '#' begins a comment. Paths are kept as written here; see
// windows_path.h for how they are resolved.
#pragma once

#include "base/platform.h"

#include <string>
#include <vector>

namespace dvclip {

struct ClipRequest {
    std::string path;      // as written
    DWORD firstFrame = 0;
    DWORD frameCount = 0;  // 0: to the end of the clip
    std::string origin;    // where the clip was named, for messages: "list.txt:3", "argument 2"
    std::string baseDir;   // folder a relative path is taken against; empty: the current directory
};

// PATH, PATH:FIRST or PATH:FIRST:COUNT. A colon suffix counts as a range only when it is all
// digits and what stands before it is more than a drive letter, so "C:\clips\a.avi" is a path.
bool ParseClipArgument(const std::string& argument, ClipRequest* clip, std::string* error);

// Appends the clips of a cut list's text; origins are "listName:line". On a malformed line
// nothing is appended and error names the line and what is wrong with it.
bool ParseCutList(const std::string& text, const std::string& listName, const std::string& baseDir,
                  std::vector<ClipRequest>* clips, std::string* error);

// A frame number or count: decimal digits only, at most 4294967295.
bool ParseFrameNumber(const std::string& text, DWORD* value);

}  // namespace dvclip
