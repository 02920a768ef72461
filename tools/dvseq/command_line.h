// dvseq's command line.
#pragma once

#include "dvseq/request/run_options.h"

#include <string>

namespace dvclip {

enum class CommandLineAction { Run, ShowHelp, ShowVersion, UsageError };

// Parses argv[1..argc-1], the wide text of the command line. UsageError comes with the reason in
// error, in UTF-8.
CommandLineAction ParseCommandLine(int argc, const wchar_t* const* argv, Options* options, std::string* error);

// The text of --help.
std::string UsageText();

}  // namespace dvclip
