// Paths as a user writes them, made into the absolute Windows paths the filter opens, by the
// rules of the engine's cut lists (engine/cut_list.h, ResolveUserPath): a Unix path names, under
// Wine, the file Wine maps it to; a relative path is taken against a base folder or the current
// directory. Paths are wide strings throughout, so that names outside the ANSI code page and
// longer than MAX_PATH survive.
#pragma once

#include <string>

namespace dvclip {

// The absolute Windows path of written, or false with the reason (in UTF-8).
bool ResolvePath(const std::wstring& written, const std::wstring& baseDir, std::wstring* resolved, std::string* error);

}  // namespace dvclip
