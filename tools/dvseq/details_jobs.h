// The runs that read what the clips' frames say about themselves and write no DV: --info
// (to the console, as text or JSON) and --scenes (a cut list, to -o or the console).
#pragma once

#include "clip_source_provider.h"
#include "command_line.h"

#include <vector>

namespace dvclip {

// Each returns the process exit code (kExitSuccess, kExitFailure).
int RunInfoJob(const Options& options, ClipSourceProvider& provider, const std::wstring& modulePath,
               const std::vector<ClipRequest>& requests);
int RunSceneListJob(const Options& options, ClipSourceProvider& provider, const std::wstring& modulePath,
                    const std::vector<ClipRequest>& requests);

}  // namespace dvclip
