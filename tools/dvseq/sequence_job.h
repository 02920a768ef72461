// One dvseq run from parsed options to written output: the clips are admitted, the graph is
// built and played (once, or once per part), and the output is committed or removed.
#pragma once

#include "command_line.h"

namespace dvclip {

// Returns the process exit code (kExitSuccess, kExitFailure).
int RunSequenceJob(const Options& options);

}  // namespace dvclip
