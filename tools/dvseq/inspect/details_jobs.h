// The runs that read what the clips' frames say about themselves and write no DV: --info
// (to the console, as text or JSON) and --scenes (a cut list, to -o or the console).
#pragma once

#include "dvseq/clips/clip_admission.h"
#include "dvseq/request/run_options.h"

#include <vector>

namespace dvclip {

// Writes text to path under its pending name first, so that a failed write leaves no half file;
// false, with the reason, when it cannot.
bool WriteTextFile(const std::wstring& path, const std::string& text, std::string* failure);

// Each returns the process exit code (kExitSuccess, kExitFailure).
int RunInfoJob(const Options& options, const std::vector<ClipRequest>& requests);
int RunSceneListJob(const Options& options, const GatheredClips& gathered);

}  // namespace dvclip
