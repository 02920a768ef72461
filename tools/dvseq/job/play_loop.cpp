#include "dvseq/job/play_loop.h"

#include "dvseq/console/error_text.h"
#include "dvseq/inspect/frame_read_failure.h"
#include "dvseq/job/stall_watch.h"
#include "dvseq/job/step_deadline.h"
#include "dvseq/output/output_commit.h"

#include "base/text_encoding.h"
#include "base/win32_result.h"

#include <cstdio>

namespace dvclip {

namespace {

// How often the progress is read while the graph plays.
constexpr DWORD kProgressIntervalMs = 100;

}  // namespace

PlayLoop::PlayLoop(PlaybackGraph& graph, FrameSink& sink, IClipSequenceControl* control, ClipEndWindow& window,
                   ProgressDisplay& display, const std::vector<ClipRequest>& clips, bool split,
                   const InterruptSignal& interrupt)
    : graph_(graph),
      sink_(sink),
      control_(control),
      window_(window),
      display_(display),
      clips_(clips),
      split_(split),
      interrupt_(interrupt) {
    for (const ClipRequest& clip : clips_) totalFrames_ += clip.frameCount;
}

bool PlayLoop::PlayParts(OutputSet& outputs, ULONGLONG totalFrames, std::string* failure) {
    while (true) {
        const ULONGLONG framesBefore = sink_.Frames();
        // A planned part ends with its last frame: the next one would pass the byte limit.
        const size_t part = outputs.Paths().size();
        if (part < partFrames_.size()) {
            const HRESULT limited =
                control_->SetSizeLimit(LONGLONG(partFrames_[part]) * partFrameSize_ + partFrameSize_ - 1);
            if (FAILED(limited)) {
                *failure =
                    "the filter takes no byte limit for part " + std::to_string(part + 1) + ": " + ErrorText(limited);
                return false;
            }
        }
        sink_.SetWriter(outputs.BeginPart());
        std::string playFailure;
        const RunOutcome outcome = Play(&playFailure);
        HRESULT stopped = S_OK;
        {
            // A graph that stalled may not stop either: that too ends in an error, not a hang.
            StepDeadline deadline("the graph's stop", static_cast<DWORD>(StallWatch::kStallMs));
            stopped = graph_.Stop();
        }
        {
            // The writer thread writes what is queued first; a disk that takes no more must not
            // hold the run for ever either.
            StepDeadline deadline("the writing of the last frames", static_cast<DWORD>(StallWatch::kStallMs));
            sink_.SetWriter(nullptr);
        }
        // The frames count as the writer thread writes them: the last of them only now.
        if (outcome == RunOutcome::Completed) ShowProgress();
        if (shortStop_ != ShortStop::None) playFailure = ShortStopWords();
        HRESULT ended = outputs.EndPart(failure);
        display_.Finish();
        if (FAILED(ended)) {
            // The writer counts the frames of its own file: the frame it refused was the next of
            // the stream, which the clip's own numbers name for the user.
            if (sink_.HasFailed()) *failure += ClipFrameAt(clips_, sink_.Frames());
            return false;
        }
        if (outcome == RunOutcome::Interrupted) {
            *failure = "interrupted";
            return false;
        }
        if (outcome == RunOutcome::Failed) {
            *failure = playFailure;
            return false;
        }
        if (FAILED(stopped)) {
            *failure = "the graph does not stop: " + ErrorText(stopped);
            return false;
        }
        if (!split_ || outputs.Frames() >= totalFrames || sink_.Frames() == framesBefore) return true;
    }
}

RunOutcome PlayLoop::Play(std::string* failure) {
    shortStop_ = ShortStop::None;
    HRESULT hr = graph_.Run();
    if (FAILED(hr)) {
        *failure = "the graph does not run: " + ErrorText(hr);
        return RunOutcome::Failed;
    }
    HANDLE waits[] = {graph_.EventHandle(), sink_.FailureEvent(), interrupt_.Handle()};
    // A graph that neither delivers nor ends would otherwise be waited on for ever.
    StallWatch stall(sink_.Frames(), GetTickCount64());
    while (true) {
        DWORD woke = MsgWaitForMultipleObjects(3, waits, FALSE, kProgressIntervalMs, QS_ALLINPUT);
        if (woke == WAIT_FAILED) {
            *failure = "waiting on the graph failed: " + ErrorText(HresultFromLastError());
            return RunOutcome::Failed;
        }
        ReportClipEnds();
        if (sink_.HasFailed()) return RunOutcome::Failed;  // the writer tells why
        if (interrupt_.IsSignalled()) return RunOutcome::Interrupted;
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
                shortStop_ = ShortStop::StreamFailed;
                stopReason_ = static_cast<HRESULT>(param1);
                return RunOutcome::Failed;
            }
        }
        ShowProgress();
        if (stall.Stalled(sink_.Frames(), GetTickCount64())) {
            shortStop_ = ShortStop::Stalled;
            return RunOutcome::Failed;
        }
    }
}

std::string PlayLoop::ShortStopWords() const {
    if (shortStop_ == ShortStop::StreamFailed)
        return "the stream stopped: " + StreamFailureAt(clips_, sink_.Frames(), stopReason_);
    return "the graph delivered no frame and did not end for " + std::to_string(StallWatch::kStallMs / 1000) + " s" +
           ShortStreamAt(clips_, sink_.Frames());
}

void PlayLoop::ReportClipEnds() {
    ClipEndWindow::PumpMessages();
    for (; reportedEnds_ < window_.ClipEnds(); ++reportedEnds_) {
        char text[64];
        std::snprintf(text, sizeof text, "clip %u/%u done", reportedEnds_ + 1, static_cast<unsigned>(clips_.size()));
        std::string line = text;
        if (reportedEnds_ < clips_.size())
            line += ": " + Utf8FromWide(clips_[reportedEnds_].path) + " (" +
                    std::to_string(clips_[reportedEnds_].frameCount) + " frames)";
        display_.Line(line);
    }
}

void PlayLoop::ShowProgress() {
    ULONGLONG frames = sink_.Frames();
    LONG percent = totalFrames_ != 0 ? static_cast<LONG>(frames * 100 / totalFrames_) : 0;
    // The filter counts the frames of the stream since its last start from a clip boundary:
    // across the runs of a split output that is not the whole job, so dvseq counts itself then.
    // Otherwise the figures are the filter's, frames and percentage alike, so that they agree
    // while frames are on their way to the file.
    LONG filterPercent = 0;
    LONGLONG filterFrames = 0;
    if (!split_ && control_->GetProgress(&filterPercent) == S_OK &&
        SUCCEEDED(control_->GetFramesDelivered(&filterFrames))) {
        percent = filterPercent;
        frames = static_cast<ULONGLONG>(filterFrames);
    }
    display_.Show(percent, frames, totalFrames_);
}

}  // namespace dvclip
