/*
 * Runs one job from its options to an exit code. RunSequenceJob starts COM, gathers the clips and
 * hands them to the function for the job; joining is the default and goes to JoinIntoOutputs. That
 * function works in a fixed order: resolve paths, plan, check outputs against inputs, create the
 * filter, admit the clips, build the graph, play, commit, write captions. Each step relies on the
 * ones before it, and a failure is reported and ends the run with kExitFailure.
 */
#include "sequence_job.h"

#include "clip_admission.h"
#include "clip_source_provider.h"
#include "console_interrupt.h"
#include "console_messages.h"
#include "details_jobs.h"
#include "archive/frame_damage_job.h"
#include "archive/merge_job.h"
#include "archive/caption_files.h"
#include "archive/caption_files.h"
#include "error_text.h"
#include "job_graph.h"
#include "output_commit.h"
#include "output_guard.h"
#include "output_set.h"
#include "pictures/picture_jobs.h"
#include "play_loop.h"
#include "progress_display.h"
#include "run_preparation.h"
#include "windows_path.h"

#include "dvclipsource.h"

#include "base/text_encoding.h"

namespace dvclip {

using Microsoft::WRL::ComPtr;

namespace {

// Keeps COM started for the life of the object. Result must be checked before any COM call.
class ComApartment {
public:
    ComApartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComApartment() {
        // S_FALSE, COM already started on this thread, also counts as a success and needs its own
        // CoUninitialize. A failed start must not be balanced.
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    HRESULT Result() const { return result_; }

private:
    HRESULT result_;
};

double SecondsSince(const LARGE_INTEGER& start) {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    // At 10,000,000 ticks a second, a difference of 25,000,000 ticks gives 2.5 seconds.
    return frequency.QuadPart != 0 ? double(now.QuadPart - start.QuadPart) / double(frequency.QuadPart) : 0.0;
}

}  // namespace

int RunSequenceJob(const Options& options, const InterruptSignal& interrupt) {
    LARGE_INTEGER started;
    QueryPerformanceCounter(&started);

    ShowWarnings(!options.quiet);
    // Stands before the provider and anything that holds COM objects, so it is destroyed after
    // them and COM is still running when they are released.
    ComApartment apartment;
    if (FAILED(apartment.Result())) {
        ReportError("COM does not start: " + ErrorText(apartment.Result()));
        return kExitFailure;
    }
    std::vector<ClipRequest> requests;
    std::vector<std::string> failures;
    const bool gathered = GatherClips(options, &requests, &failures);
    // Failures are shown even when gathering succeeds as a whole; only its return value decides
    // whether the run goes on.
    for (const std::string& failure : failures) ReportError(failure);
    if (!gathered) return kExitFailure;
    if (requests.empty()) {
        ReportError("the cut lists name no clips");
        return kExitFailure;
    }

    // Declared first so that it goes last: the module must outlive every object of it.
    ClipSourceProvider provider;
    std::string failure;
    std::wstring modulePath;
    // Checked for every job, although only merging and joining receive the path: a bad --module
    // ends an --info run too.
    if (!options.modulePath.empty() && !ResolvePath(options.modulePath, L"", &modulePath, &failure)) {
        ReportError("--module " + Utf8FromWide(options.modulePath) + ": " + failure);
        return kExitFailure;
    }
    if (options.job == JobKind::Info) return RunInfoJob(options, requests);
    if (options.job == JobKind::SceneList) return RunSceneListJob(options, requests);
    if (options.job == JobKind::Frames) return RunFrameDamageJob(options, requests);
    if (options.job == JobKind::Picture) return RunPictureJob(options, requests);
    if (options.job == JobKind::ContactSheet) return RunContactSheetJob(options, requests);
    if (options.job == JobKind::Report) return RunReportJob(options, requests);
    if (options.job == JobKind::Merge) return RunMergeJob(options, requests, provider, modulePath, interrupt, started);
    return JoinIntoOutputs(options, requests, provider, modulePath, interrupt, started);
}

int JoinIntoOutputs(const Options& options, const std::vector<ClipRequest>& requests, ClipSourceProvider& provider,
                    const std::wstring& modulePath, const InterruptSignal& interrupt, const LARGE_INTEGER& started) {
    // The interface pointers here are released when this function returns, while the caller's
    // provider, and with it the module, still exists.
    ComPtr<IBaseFilter> source;
    std::string failure;
    std::vector<std::string> failures;
    std::wstring outputPath;
    if (!ResolvePath(options.output, L"", &outputPath, &failure)) {
        ReportError("-o " + Utf8FromWide(options.output) + ": " + failure);
        return kExitFailure;
    }
    std::wstring captionsPath;
    // Resolved now although captions come last, so a bad path is refused before the clips are
    // played.
    if (!options.captions.empty() && !ResolvePath(options.captions, L"", &captionsPath, &failure)) {
        ReportError("--captions " + Utf8FromWide(options.captions) + ": " + failure);
        return kExitFailure;
    }
    RunPlan plan;
    const bool split = options.splitMegabytes != 0 || options.splitScenes || options.splitClips;
    // PlanRun has to run first, because the names and number of its parts tell which files the
    // output check must cover. That check takes the inputs from requests, while later steps play
    // plan.clips, which planning may have shortened.
    if (!PlanRun(options, outputPath, requests, &plan) ||
        !OutputsSpareInputs(FilesOfOutput(outputPath, split, plan.partFrames.size(), plan.partNames),
                            InputsOf(options, requests))) {
        ReportError("nothing was written");
        return kExitFailure;
    }
    if (FAILED(provider.Create(modulePath, &source, &failure))) {
        ReportError("cannot create the clip source filter: " + failure);
        return kExitFailure;
    }
    ComPtr<IClipSequenceControl> control;
    HRESULT hr = source.As(&control);
    if (FAILED(hr)) {
        ReportError("the filter from " + provider.Origin() + " has no clip sequence control: " + ErrorText(hr));
        return kExitFailure;
    }

    std::vector<AdmittedClip> clips;
    const bool admitted = AdmitClips(control.Get(), plan.clips, &clips, &failures);
    for (const std::string& refusal : failures) ReportError(refusal);
    if (!admitted) {
        ReportError("nothing was written");
        return kExitFailure;
    }
    // Asked for after admission, when the filter holds its clips. Playing and committing both
    // receive this same count.
    const ULONGLONG totalFrames = TotalFrames(control.Get());

    JobGraph graph;
    if (!graph.Build(source.Get(), control.Get(), options, &failure)) {
        ReportError(failure);
        return kExitFailure;
    }
    // The format is known only once the graph is connected. Without it streamInfo stays unset, so
    // the outputs get a null pointer below instead.
    DVINFO streamInfo;
    const bool haveStreamInfo = graph.Graph().StreamInfo(&streamInfo);

    OutputSet outputs(outputPath, RunOutputFormat(options), split, haveStreamInfo ? &streamInfo : nullptr);
    outputs.NameParts(plan.partNames);
    outputs.SetDurability(options.flush ? Durability::Flushed : Durability::Cached);

    ProgressDisplay display(options.quiet, StderrIsTerminal());
    {
        // The block ends console interrupts and the play loop before the outputs are committed.
        // The loop is declared second, so it is destroyed while the console handling is still in
        // place.
        ConsoleInterrupt console(interrupt);
        PlayLoop loop(graph.Graph(), graph.Sink(), control.Get(), graph.Window(), display, clips, split, interrupt);
        loop.PlanParts(plan.partFrames, plan.frameSize);
        if (!loop.PlayParts(outputs, totalFrames, &failure)) {
            ReportError(failure);
            return kExitFailure;
        }
    }

    if (FAILED(CommitOutputs(outputs, totalFrames, clips, &failure))) {
        ReportError(failure);
        return kExitFailure;
    }
    std::vector<std::wstring> captionFiles;
    // Captions follow the commit because they are laid out by the paths and frame counts of the
    // parts written. A failure here still gives kExitFailure, and the message adds that the DV
    // output exists.
    if (!captionsPath.empty() && !WriteRunCaptions(captionsPath, plan.clips, options.gapSeconds, outputs.Paths(),
                                                   outputs.PartFrames(), split, &captionFiles, &failure)) {
        ReportError(failure + " (the DV output is written)");
        return kExitFailure;
    }
    // The time runs from the start of RunSequenceJob, so gathering, planning and admission count
    // as well as playing.
    display.Line(Summary(outputs.Frames(), outputs.FrameBytes(), static_cast<unsigned>(clips.size()),
                         DestinationOf(outputs.Paths()), SecondsSince(started)));
    if (!captionFiles.empty()) display.Line("wrote captions to " + DestinationOf(captionFiles));
    return kExitSuccess;
}

}  // namespace dvclip
