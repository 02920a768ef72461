/*
 * Carries a run from its options to committed DV files, reporting the reason and returning
 * kExitFailure at the first step that fails. Paths, the plan and the clash check between outputs
 * and inputs are settled before the source filter is created. The filter then takes the planned
 * clips, the graph is built around it and the play loop fills the output set, which is committed
 * only after playing succeeds. The plan's clips, part lengths and part names go to different steps
 * but describe one cut, so they must stay in agreement.
 */
#include "dvseq/job/sequence_job.h"

#include "dvseq/clips/clip_admission.h"
#include "dvseq/clips/clip_source_provider.h"
#include "dvseq/clips/windows_path.h"
#include "dvseq/console/console_interrupt.h"
#include "dvseq/console/console_messages.h"
#include "dvseq/console/error_text.h"
#include "dvseq/console/progress_display.h"
#include "dvseq/inspect/caption_files.h"
#include "dvseq/inspect/frame_read_failure.h"
#include "dvseq/job/job_graph.h"
#include "dvseq/job/play_loop.h"
#include "dvseq/job/run_preparation.h"
#include "dvseq/output/output_commit.h"
#include "dvseq/output/output_guard.h"
#include "dvseq/output/output_set.h"
#include "dvseq/output/whole_file.h"

#include "dvclipsource.h"

#include "base/text_encoding.h"

namespace dvclip {

using Microsoft::WRL::ComPtr;

namespace {

// Counter ticks divided by ticks per second: 30,000,000 ticks at 10,000,000 per second give 3.0.
double SecondsSince(const LARGE_INTEGER& start) {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart != 0 ? double(now.QuadPart - start.QuadPart) / double(frequency.QuadPart) : 0.0;
}

}  // namespace

int JoinIntoOutputs(const Options& options, const GatheredClips& gathered, ClipSourceProvider& provider,
                    const std::wstring& modulePath, const InterruptSignal& interrupt, const LARGE_INTEGER& started) {
    // Declared ahead of control and graph, so this reference to the filter is dropped after both
    // of them are gone.
    ComPtr<IBaseFilter> source;
    std::string failure;
    std::vector<std::string> failures;
    std::wstring outputPath;
    if (!ResolvePath(options.output, L"", &outputPath, &failure)) {
        ReportError("-o " + Utf8FromWide(options.output) + ": " + failure);
        return kExitFailure;
    }
    std::wstring captionsPath;
    // Without --captions the path stays empty, and the later steps read that as no captions
    // wanted.
    if (!options.captions.empty() && !ResolvePath(options.captions, L"", &captionsPath, &failure)) {
        ReportError("--captions " + Utf8FromWide(options.captions) + ": " + failure);
        return kExitFailure;
    }
    RunPlan plan;
    // This stays true even when the plan comes to a single part, and the file naming below follows
    // it rather than the part count.
    const bool split = options.splitMegabytes != 0 || options.splitScenes || options.splitClips;
    if (!PlanRun(options, outputPath, gathered.clips, &plan)) {
        ReportError("nothing was written");
        return kExitFailure;
    }
    // Lists the files the run may write, for the check against the inputs. The caption loop goes
    // once per planned part when split, so three clips under --split-clips add three sets of
    // caption files, and an unsplit run adds one.
    std::vector<std::wstring> written = FilesOfOutput(outputPath, split, plan.partFrames.size(), plan.partNames);
    // The caption files come last, each written whole beside its output.
    for (size_t part = 0; !captionsPath.empty() && part < (split ? plan.partFrames.size() : 1); ++part)
        for (const std::wstring& file : FilesOfWholeFile(
                 CaptionFileOf(captionsPath, PartFinalPath(outputPath, split, plan.partNames, part), split)))
            written.push_back(file);
    if (!OutputsSpareInputs(written, InputsOf(gathered))) {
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

    std::vector<ClipRequest> clips;
    // Refusals are reported before the result is tested, so they are shown whichever way admission
    // went. From here the play loop, commit and summary use the admitted clips, while the captions
    // use plan.clips.
    const bool admitted = AdmitClips(control.Get(), plan.clips, &clips, &failures);
    for (const std::string& refusal : failures) ReportError(refusal);
    if (!admitted) {
        ReportError("nothing was written");
        return kExitFailure;
    }
    // Asked of the filter's control after admission, so the total comes from the sequence the
    // filter holds and not from the plan.
    const ULONGLONG totalFrames = TotalFrames(control.Get());

    JobGraph graph;
    if (!graph.Build(source.Get(), control.Get(), options, &failure)) {
        ReportError(failure);
        return kExitFailure;
    }
    DVINFO streamInfo;
    // StreamInfo leaves the struct unfilled when it returns false, so the output set is then given
    // a null pointer instead.
    const bool haveStreamInfo = graph.Graph().StreamInfo(&streamInfo);

    OutputSet outputs(outputPath, RunOutputFormat(options), split, haveStreamInfo ? &streamInfo : nullptr);
    outputs.NameParts(plan.partNames);
    outputs.SetDurability(options.flush ? Durability::Flushed : Durability::Cached);

    ProgressDisplay display(options.quiet, StderrIsTerminal());
    {
        // The enclosing block ends the play loop and this console handling before the commit
        // begins.
        ConsoleInterrupt console(interrupt);
        PlayLoop loop(graph.Graph(), graph.Sink(), control.Get(), graph.Window(), display, clips, split, interrupt);
        loop.PlanParts(plan.partFrames, plan.frameSize);
        // A failure returns past CommitOutputs, so the output set is destroyed uncommitted.
        if (!loop.PlayParts(outputs, totalFrames, &failure)) {
            ReportError(failure);
            return kExitFailure;
        }
    }

    // The callback holds clips by reference, so it must not be kept beyond this function.
    if (FAILED(CommitOutputs(
            outputs, totalFrames, [&clips](ULONGLONG framesGiven) { return ShortStreamAt(clips, framesGiven); },
            &failure))) {
        ReportError(failure);
        return kExitFailure;
    }
    std::vector<std::wstring> captionFiles;
    // Captions follow the commit and take the paths and frame counts from the output set, not from
    // the plan. A failure here still fails the run, though the DV files stay.
    if (!captionsPath.empty() && !WriteRunCaptions(captionsPath, plan.clips, options.gapSeconds, outputs.Paths(),
                                                   outputs.PartFrames(), split, &captionFiles, &failure)) {
        ReportError(failure + " (the DV output is written)");
        return kExitFailure;
    }
    // The time counts from the caller's start, so it covers planning, playing, commit and
    // captions.
    display.Line(Summary(outputs.Frames(), outputs.FrameBytes(), static_cast<unsigned>(clips.size()),
                         DestinationOf(outputs.Paths()), SecondsSince(started)));
    if (!captionFiles.empty()) display.Line("wrote captions to " + DestinationOf(captionFiles));
    return kExitSuccess;
}

}  // namespace dvclip
