/*
 * Starts COM, gathers the clips and hands them to one job, whose exit code becomes the run's. A
 * step that fails reports its error and returns kExitFailure, so a job begins only with a
 * non-empty clip list and a module path that is either empty or resolved. Merging and joining also
 * receive the provider, the interrupt and the start time.
 */
#include "dvseq/dvseq_run.h"

#include "dvseq/archive/frame_damage_job.h"
#include "dvseq/archive/merge_job.h"
#include "dvseq/clips/clip_admission.h"
#include "dvseq/clips/clip_source_provider.h"
#include "dvseq/clips/windows_path.h"
#include "dvseq/console/console_messages.h"
#include "dvseq/console/error_text.h"
#include "dvseq/inspect/details_jobs.h"
#include "dvseq/job/sequence_job.h"
#include "dvseq/pictures/picture_jobs.h"

#include "base/text_encoding.h"
#include "base/unique_resource.h"

namespace dvclip {

int RunSequenceJob(const Options& options, const InterruptSignal& interrupt) {
    LARGE_INTEGER started;
    // Read before COM starts and the clips are gathered, so a time measured from it covers both.
    QueryPerformanceCounter(&started);

    ShowWarnings(!options.quiet);
    // Declared ahead of the provider and therefore destroyed after it, on every return path below.
    UniqueComInitialisation apartment(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    if (!apartment) {
        ReportError("COM does not start: " + ErrorText(apartment.get()));
        return kExitFailure;
    }
    GatheredClips gathered;
    std::vector<std::string> failures;
    const bool good = GatherClips(options, &gathered, &failures);
    // Printed before good is tested, so failures listed by a gathering that still succeeds are
    // shown as well.
    for (const std::string& failure : failures) ReportError(failure);
    if (!good) return kExitFailure;
    if (gathered.clips.empty()) {
        ReportError("the cut lists name no clips");
        return kExitFailure;
    }

    // Declared first so that it goes last: the module must outlive every object of it.
    ClipSourceProvider provider;
    std::string failure;
    std::wstring modulePath;
    if (!options.modulePath.empty() && !ResolvePath(options.modulePath, L"", &modulePath, &failure)) {
        ReportError("--module " + Utf8FromWide(options.modulePath) + ": " + failure);
        return kExitFailure;
    }
    if (options.job == JobKind::Info) return RunInfoJob(options, gathered.clips);
    if (options.job == JobKind::SceneList) return RunSceneListJob(options, gathered);
    if (options.job == JobKind::Frames) return RunFrameDamageJob(options, gathered.clips);
    if (options.job == JobKind::Picture) return RunPictureJob(options, gathered);
    if (options.job == JobKind::ContactSheet) return RunContactSheetJob(options, gathered);
    if (options.job == JobKind::Report) return RunReportJob(options, gathered);
    if (options.job == JobKind::Merge) return RunMergeJob(options, gathered, provider, modulePath, interrupt, started);
    // The fallback: a job kind not matched above ends up here.
    return JoinIntoOutputs(options, gathered, provider, modulePath, interrupt, started);
}

}  // namespace dvclip
