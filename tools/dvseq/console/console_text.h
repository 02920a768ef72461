// Text of the tools (UTF-8) on their standard streams. A console gets it through the console's
// wide output, which shows every character whatever the console's code page; a stream that is
// redirected to a file or a pipe gets the UTF-8 bytes as they are, so that no name outside the
// ANSI or OEM code page is lost on its way to a log or to another program.
#pragma once

#include "base/platform.h"

#include <cstdio>
#include <string>

namespace dvclip {

// Writes text to stream, stdout or stderr, and flushes it.
void WriteText(std::FILE* stream, const std::string& text);

// Writes text to the console behind handle; false, writing nothing, when handle is no console.
bool WriteToConsole(HANDLE handle, const std::string& text);

}  // namespace dvclip
