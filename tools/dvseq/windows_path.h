// Paths as a user writes them, made into the absolute Windows paths (ANSI code page) the filter
// opens: the rules of the engine's cut lists (engine/cut_list.h, ResolveUserPath) for dvseq's
// ANSI strings.
#pragma once

#include <string>

namespace dvclip {

// The absolute Windows path of written (ANSI code page), or false with the reason.
bool ResolvePath(const std::string& written, const std::string& baseDir, std::string* resolved,
                 std::string* error);

// A path in the ANSI code page as the wide text the engine's reader opens.
std::wstring WidePath(const std::string& ansiPath);
// Wide text in the ANSI code page: false for text that the code page cannot spell.
bool AnsiFromWide(const std::wstring& text, std::string* ansi);
// The same for messages, with the characters the code page lacks replaced.
std::string NarrowForMessage(const std::wstring& text);

}  // namespace dvclip
