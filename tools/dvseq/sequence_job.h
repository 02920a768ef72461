// One dvseq run from parsed options to written output, in its steps: the clips are admitted
// (clip_admission.h), the graph is built (job_graph.h) and played, once or once per part
// (play_loop.h), and the outputs are committed or removed (output_commit.h).
#pragma once

#include "command_line.h"
#include "interrupt_signal.h"

namespace dvclip {

// Returns the process exit code (kExitSuccess, kExitFailure). While the graph plays, the console's
// Ctrl+C, Ctrl+Break and closing signal interrupt; the run stops at it, whoever signals it.
int RunSequenceJob(const Options& options, const InterruptSignal& interrupt);

class ClipSourceProvider;

// The part of a run that writes DV: the clips of requests admitted and played into the outputs
// options names, with the summary of the run since started. COM is running on the calling
// thread, and provider outlives every object it makes.
int JoinIntoOutputs(const Options& options, const std::vector<ClipRequest>& requests, ClipSourceProvider& provider,
                    const std::wstring& modulePath, const InterruptSignal& interrupt, const LARGE_INTEGER& started);

}  // namespace dvclip
