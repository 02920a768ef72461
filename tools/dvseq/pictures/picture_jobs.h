// The runs that draw the clips instead of writing DV: --picture (one frame as a PNG file),
// --contact-sheet (a PNG of every scene's first frame) and --report (an HTML page of the clips'
// scenes and damage).
#pragma once

#include "dvseq/clips/clip_admission.h"
#include "dvseq/request/run_options.h"

#include <vector>

namespace dvclip {

// Each returns the process exit code (kExitSuccess, kExitFailure). COM is started on the thread.
int RunPictureJob(const Options& options, const GatheredClips& gathered);
int RunContactSheetJob(const Options& options, const GatheredClips& gathered);
int RunReportJob(const Options& options, const GatheredClips& gathered);

}  // namespace dvclip
