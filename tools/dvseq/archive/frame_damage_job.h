// dvseq --frames: one line (or one JSON object a line) for every frame that carries damage or
// begins a new scene, read through the same clip reader and scan as --info.
#pragma once

#include "dvseq/request/run_options.h"

#include <vector>

namespace dvclip {

// Returns the process exit code (kExitSuccess, kExitFailure).
int RunFrameDamageJob(const Options& options, const std::vector<ClipRequest>& requests);

}  // namespace dvclip
