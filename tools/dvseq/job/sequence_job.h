// A dvseq run that writes DV, from its clip requests to written output, in its steps: the clips
// are admitted (clip_admission.h), the graph is built (job_graph.h) and played, once or once per
// part (play_loop.h), and the outputs are committed or removed (output_commit.h).
#pragma once

#include "dvseq/clips/clip_admission.h"
#include "dvseq/console/interrupt_signal.h"
#include "dvseq/request/run_options.h"

namespace dvclip {

class ClipSourceProvider;

// The part of a run that writes DV: the gathered clips admitted and played into the outputs
// options names, with the summary of the run since started. COM is running on the calling
// thread, and provider outlives every object it makes.
int JoinIntoOutputs(const Options& options, const GatheredClips& gathered, ClipSourceProvider& provider,
                    const std::wstring& modulePath, const InterruptSignal& interrupt, const LARGE_INTEGER& started);

}  // namespace dvclip
