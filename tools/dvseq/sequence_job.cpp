#include "sequence_job.h"

#include "clip_end_window.h"
#include "clip_probe.h"
#include "clip_source_provider.h"
#include "error_text.h"
#include "frame_tap.h"
#include "output_set.h"
#include "playback_graph.h"
#include "progress_display.h"
#include "windows_path.h"

#include "dvclipsource.h"

#include <cstdio>
#include <memory>

namespace dvclip {

using Microsoft::WRL::ComPtr;

namespace {

// How often the progress is read while the graph plays.
constexpr DWORD kProgressIntervalMs = 100;

// Set by Ctrl+C, Ctrl+Break or the console closing; the play loop stops at it.
HANDLE interruptEvent = nullptr;

BOOL WINAPI OnConsoleControl(DWORD) {
    SetEvent(interruptEvent);
    return TRUE;
}

void ReportError(const std::string& text) {
    std::fprintf(stderr, "dvseq: error: %s\n", text.c_str());
    std::fflush(stderr);
}

class ComApartment {
public:
    ComApartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComApartment() {
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    HRESULT Result() const { return result_; }

private:
    HRESULT result_;
};

// A clip the filter has taken, with what it resolved to.
struct AdmittedClip {
    std::string path;
    DWORD frames = 0;
};

bool ReadTextFile(const std::string& path, std::string* text, std::string* failure) {
    UniqueFile file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        *failure = "cannot read the cut list " + path + ": " + ErrorText(HRESULT_FROM_WIN32(GetLastError()));
        return false;
    }
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) text->append(buffer, read);
    return true;
}

// The clips of the command line and its cut lists, in order, with their paths resolved.
bool GatherClips(const Options& options, std::vector<ClipRequest>* clips) {
    bool good = true;
    for (const ClipSource& source : options.sources) {
        std::vector<ClipRequest> found;
        std::string failure;
        if (source.kind == ClipSource::Kind::Clip) {
            found.push_back(source.clip);
        } else {
            std::string listPath, text;
            if (!ResolvePath(source.listPath, "", &listPath, &failure) || !ReadTextFile(listPath, &text, &failure) ||
                !ParseCutList(text, source.listPath, FolderOf(listPath), &found, &failure)) {
                ReportError(failure);
                good = false;
                continue;
            }
        }
        for (ClipRequest& clip : found) {
            std::string resolved;
            if (!ResolvePath(clip.path, clip.baseDir, &resolved, &failure)) {
                ReportError(clip.origin + ": " + failure);
                good = false;
                continue;
            }
            clip.path = resolved;
            clips->push_back(clip);
        }
    }
    return good;
}

DWORD TotalFrames(IClipSequenceControl* control) {
    DWORD opened = 0, clipDelivered = 0, clipCount = 0, position = 0, total = 0;
    control->GetStatus(&opened, &clipDelivered, &clipCount, &position, &total);
    return total;
}

// Offers every clip to the filter; names every refused one with its reason.
bool AdmitClips(IClipSequenceControl* control, const std::vector<ClipRequest>& clips,
                std::vector<AdmittedClip>* admitted) {
    bool good = true;
    std::unique_ptr<ClipProbe> firstAdmitted;
    for (const ClipRequest& clip : clips) {
        const DWORD before = TotalFrames(control);
        HRESULT hr = control->AddClip(clip.path.c_str(), clip.firstFrame, clip.frameCount);
        if (FAILED(hr)) {
            const std::string reason =
                ExplainRefusal(ProbeClip(clip.path), clip.firstFrame, clip.frameCount, hr, firstAdmitted.get());
            ReportError(clip.origin + ": " + clip.path + ": " + reason);
            good = false;
            continue;
        }
        // The filter refuses ranges outside the stream itself; the first clip's probe only tells
        // later refusals of another DV system apart.
        admitted->push_back({clip.path, TotalFrames(control) - before});
        if (!firstAdmitted) firstAdmitted.reset(new ClipProbe(ProbeClip(clip.path)));
    }
    return good;
}

enum class RunOutcome { Completed, Failed, Interrupted };

// Plays the graph until the stream completes, fails or the user interrupts it; reports clip
// ends and progress meanwhile.
class PlayLoop {
public:
    PlayLoop(PlaybackGraph& graph, IClipSequenceControl* control, FrameTap* tap, ClipEndWindow& window,
             ProgressDisplay& display, const std::vector<AdmittedClip>& clips, bool filterProgress)
        : graph_(graph), control_(control), tap_(tap), window_(window), display_(display), clips_(clips),
          filterProgress_(filterProgress) {
        for (const AdmittedClip& clip : clips_) totalFrames_ += clip.frames;
    }

    RunOutcome Play(std::string* failure) {
        HRESULT hr = graph_.Run();
        if (FAILED(hr)) {
            *failure = "the graph does not run: " + ErrorText(hr);
            return RunOutcome::Failed;
        }
        HANDLE waits[] = {graph_.EventHandle(), tap_->FailureEvent(), interruptEvent};
        while (true) {
            DWORD woke = MsgWaitForMultipleObjects(3, waits, FALSE, kProgressIntervalMs, QS_ALLINPUT);
            if (woke == WAIT_FAILED) {
                *failure = "waiting on the graph failed: " + ErrorText(HRESULT_FROM_WIN32(GetLastError()));
                return RunOutcome::Failed;
            }
            ReportClipEnds();
            if (tap_->HasFailed()) return RunOutcome::Failed;  // the writer tells why
            if (WaitForSingleObject(interruptEvent, 0) == WAIT_OBJECT_0) return RunOutcome::Interrupted;
            long code = 0;
            LONG_PTR param1 = 0, param2 = 0;
            while (graph_.NextEvent(&code, &param1, &param2)) {
                if (code == EC_COMPLETE) {
                    ReportClipEnds();
                    ShowProgress();
                    return RunOutcome::Completed;
                }
                if (code == EC_ERRORABORT || code == EC_STREAM_ERROR_STOPPED || code == EC_USERABORT ||
                    code == EC_ERROR_STILLPLAYING) {
                    *failure = "the stream stopped with an error: " + ErrorText(static_cast<HRESULT>(param1));
                    return RunOutcome::Failed;
                }
            }
            ShowProgress();
        }
    }

private:
    void ReportClipEnds() {
        ClipEndWindow::PumpMessages();
        for (; reportedEnds_ < window_.ClipEnds(); ++reportedEnds_) {
            char text[64];
            std::snprintf(text, sizeof text, "clip %u/%u done", reportedEnds_ + 1,
                          static_cast<unsigned>(clips_.size()));
            std::string line = text;
            if (reportedEnds_ < clips_.size())
                line += ": " + clips_[reportedEnds_].path + " (" + std::to_string(clips_[reportedEnds_].frames) +
                        " frames)";
            display_.Line(line);
        }
    }

    void ShowProgress() {
        ULONGLONG frames = tap_->Frames();
        LONG percent = totalFrames_ != 0 ? static_cast<LONG>(frames * 100 / totalFrames_) : 0;
        // The filter counts the frames of the stream since its last start from a clip boundary:
        // across the runs of a split output that is not the whole job, so dvseq counts itself then.
        // Otherwise the figures are the filter's, frames and percentage alike, so that they agree
        // while frames are on their way to the file.
        LONG filterPercent = 0;
        LONGLONG filterFrames = 0;
        if (filterProgress_ && control_->GetProgress(&filterPercent) == S_OK &&
            SUCCEEDED(control_->GetFramesDelivered(&filterFrames))) {
            percent = filterPercent;
            frames = static_cast<ULONGLONG>(filterFrames);
        }
        display_.Show(percent, frames, totalFrames_);
    }

    PlaybackGraph& graph_;
    IClipSequenceControl* control_;
    FrameTap* tap_;
    ClipEndWindow& window_;
    ProgressDisplay& display_;
    const std::vector<AdmittedClip>& clips_;
    bool filterProgress_;
    ULONGLONG totalFrames_ = 0;
    unsigned reportedEnds_ = 0;
};

// ", in clip 2 (PATH, ...)": the clip that gave fewer frames than it holds, when a stream ended
// after frames frames; empty when the stream went past every clip.
std::string ShortClipAt(const std::vector<AdmittedClip>& clips, ULONGLONG frames) {
    ULONGLONG clipEnd = 0;
    for (size_t i = 0; i < clips.size(); ++i) {
        clipEnd += clips[i].frames;
        if (frames < clipEnd)
            return ", in clip " + std::to_string(i + 1) + " (" + clips[i].path +
                   ", whose file may be damaged or cut short)";
    }
    return std::string();
}

double SecondsSince(const LARGE_INTEGER& start) {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart != 0 ? double(now.QuadPart - start.QuadPart) / double(frequency.QuadPart) : 0.0;
}

}  // namespace

int RunSequenceJob(const Options& options) {
    LARGE_INTEGER started;
    QueryPerformanceCounter(&started);

    ComApartment apartment;
    if (FAILED(apartment.Result())) {
        ReportError("COM does not start: " + ErrorText(apartment.Result()));
        return kExitFailure;
    }
    std::vector<ClipRequest> requests;
    if (!GatherClips(options, &requests)) return kExitFailure;
    if (requests.empty()) {
        ReportError("the cut lists name no clips");
        return kExitFailure;
    }

    // Declared first so that it goes last: the module must outlive every object of it.
    ClipSourceProvider provider;
    ComPtr<IBaseFilter> source;
    std::string failure;
    std::string modulePath;
    if (!options.modulePath.empty() && !ResolvePath(options.modulePath, "", &modulePath, &failure)) {
        ReportError("--module " + options.modulePath + ": " + failure);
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
    if (!AdmitClips(control.Get(), requests, &clips)) {
        ReportError("nothing was written");
        return kExitFailure;
    }
    const ULONGLONG totalFrames = TotalFrames(control.Get());

    ClipEndWindow window;
    if (!window.Create()) {
        ReportError("cannot create the window for clip ends: " + ErrorText(HRESULT_FROM_WIN32(GetLastError())));
        return kExitFailure;
    }
    control->SetNotifyWindow(window.Handle(), ClipEndWindow::kClipEndMessage);
    const bool split = options.splitMegabytes != 0;
    if (split) {
        hr = control->SetSizeLimitMB(options.splitMegabytes);
        if (FAILED(hr)) {
            ReportError("the filter takes no part size of " + std::to_string(options.splitMegabytes) +
                        " MiB: " + ErrorText(hr));
            return kExitFailure;
        }
    }

    ComPtr<FrameTap> tap;
    tap.Attach(FrameTap::Create());
    if (!tap) {
        ReportError("out of memory");
        return kExitFailure;
    }
    PlaybackGraph graph;
    if (FAILED(graph.Build(source.Get(), tap.Get(), options.realtime, &failure))) {
        ReportError(failure);
        return kExitFailure;
    }
    DVINFO streamInfo;
    const bool haveStreamInfo = graph.StreamInfo(&streamInfo);

    OutputFormat format = OutputFormat::DvAvi;
    OutputFormatOf(options.output, &format);
    std::string outputPath;
    if (!ResolvePath(options.output, "", &outputPath, &failure)) {
        ReportError("-o " + options.output + ": " + failure);
        return kExitFailure;
    }
    OutputSet outputs(outputPath, format, split, haveStreamInfo ? &streamInfo : nullptr);

    UniqueHandle interrupt(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    interruptEvent = interrupt.get();
    SetConsoleCtrlHandler(&OnConsoleControl, TRUE);

    ProgressDisplay display(options.quiet, StderrIsTerminal());
    PlayLoop loop(graph, control.Get(), tap.Get(), window, display, clips, !split);
    bool good = true;
    while (good) {
        const ULONGLONG framesBefore = tap->Frames();
        tap->SetWriter(outputs.BeginPart());
        const RunOutcome outcome = loop.Play(&failure);
        hr = graph.Stop();
        tap->SetWriter(nullptr);
        std::string writeFailure;
        HRESULT ended = outputs.EndPart(&writeFailure);
        display.Finish();
        if (FAILED(ended)) {
            ReportError(writeFailure);
            good = false;
        } else if (outcome == RunOutcome::Interrupted) {
            ReportError("interrupted");
            good = false;
        } else if (outcome == RunOutcome::Failed) {
            ReportError(failure);
            good = false;
        } else if (FAILED(hr)) {
            ReportError("the graph does not stop: " + ErrorText(hr));
            good = false;
        } else if (!split || outputs.Frames() >= totalFrames || tap->Frames() == framesBefore) {
            break;
        }
    }
    SetConsoleCtrlHandler(&OnConsoleControl, FALSE);
    interruptEvent = nullptr;
    if (!good) return kExitFailure;

    if (outputs.Frames() != totalFrames) {
        ReportError("the stream ended after " + std::to_string(outputs.Frames()) + " of " +
                    std::to_string(totalFrames) + " frames" + ShortClipAt(clips, outputs.Frames()) +
                    "; nothing was written");
        return kExitFailure;
    }
    if (FAILED(outputs.Commit(&failure))) {
        ReportError(failure);
        return kExitFailure;
    }

    const std::vector<std::string>& paths = outputs.Paths();
    std::string destination = paths.size() == 1 ? paths.front()
                                                : std::to_string(paths.size()) + " parts, " + paths.front() +
                                                      " to " + paths.back();
    display.Line(Summary(outputs.Frames(), outputs.FrameBytes(), static_cast<unsigned>(clips.size()), destination,
                         SecondsSince(started)));
    return kExitSuccess;
}

}  // namespace dvclip
