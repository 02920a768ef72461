// dvseq --merge: several transfers of one tape made into one copy with the fewest damaged
// blocks. The transfers are lined up frame by frame (transfer_alignment.h); each frame of the
// tape comes from the transfer whose frame has the fewest damaged blocks, or is rebuilt block
// by block from the transfers where each block is sound (frame_choice.h). The copy is written
// as any run of dvseq writes its output - the frames taken whole as ranges of the transfers,
// the rebuilt ones from a file of their own beside the output, removed at the end - so it
// plays through the filter as any join does; or, when every frame is taken whole, as a cut list
// of ranges of the transfers (-o LIST.dvcut). What each transfer gave is reported, as text or
// with --json as one JSON document.
#pragma once

#include "dvseq/clips/clip_admission.h"
#include "dvseq/console/interrupt_signal.h"
#include "dvseq/request/run_options.h"

#include <vector>

namespace dvclip {

class ClipSourceProvider;

// Returns the process exit code (kExitSuccess, kExitFailure).
int RunMergeJob(const Options& options, const GatheredClips& transfers, ClipSourceProvider& provider,
                const std::wstring& modulePath, const InterruptSignal& interrupt, const LARGE_INTEGER& started);

}  // namespace dvclip
