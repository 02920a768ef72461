// One dvseq run from parsed options to its exit code: COM started, the clips gathered from the
// command line and its cut lists, and the job the options name run on them (sequence_job.h for
// the runs that write DV, the rooms of the others for theirs).
#pragma once

#include "dvseq/console/interrupt_signal.h"
#include "dvseq/request/run_options.h"

namespace dvclip {

// Returns the process exit code (kExitSuccess, kExitFailure). While the graph plays, the console's
// Ctrl+C, Ctrl+Break and closing signal interrupt; the run stops at it, whoever signals it.
int RunSequenceJob(const Options& options, const InterruptSignal& interrupt);

}  // namespace dvclip
