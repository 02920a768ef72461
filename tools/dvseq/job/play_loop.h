// The third step of a dvseq run: the graph is played into the outputs - once, or once per part
// of a split output - until the stream completes, fails or is interrupted; clip ends and
// progress are reported meanwhile.
#pragma once

#include "dvseq/request/clip_request.h"
#include "dvseq/console/interrupt_signal.h"
#include "dvseq/console/progress_display.h"
#include "dvseq/job/clip_end_window.h"
#include "dvseq/job/frame_sink.h"
#include "dvseq/job/playback_graph.h"
#include "dvseq/output/output_set.h"

#include "dvclipsource.h"

#include <string>
#include <utility>
#include <vector>

namespace dvclip {

enum class RunOutcome { Completed, Failed, Interrupted };

class PlayLoop {
public:
    // split: the filter stops the stream at every part boundary, and each part is played on its own.
    PlayLoop(PlaybackGraph& graph, FrameSink& sink, IClipSequenceControl* control, ClipEndWindow& window,
             ProgressDisplay& display, const std::vector<ClipRequest>& clips, bool split,
             const InterruptSignal& interrupt);

    // Parts that end after given numbers of frames (each of frameSize bytes), instead of at the
    // options' part size: the filter's byte limit is set anew before each part.
    void PlanParts(std::vector<ULONGLONG> partFrames, DWORD frameSize) {
        partFrames_ = std::move(partFrames);
        partFrameSize_ = frameSize;
    }
    // Plays part after part into outputs until the stream has given totalFrames frames (or a
    // part gave none). False when a part failed or was interrupted; failure then says why.
    bool PlayParts(OutputSet& outputs, ULONGLONG totalFrames, std::string* failure);

private:
    // What stopped a run of the graph short, to be put in words once the frames it delivered
    // are all written: the words name the frame that the stream did not give by that count.
    enum class ShortStop { None, StreamFailed, Stalled };

    // One run of the graph, until it completes, fails or is interrupted. A stream that failed or
    // stalled leaves failure empty and says so in shortStop_ and stopReason_.
    RunOutcome Play(std::string* failure);
    std::string ShortStopWords() const;
    void ReportClipEnds();
    void ShowProgress();

    PlaybackGraph& graph_;
    FrameSink& sink_;
    IClipSequenceControl* control_;
    ClipEndWindow& window_;
    ProgressDisplay& display_;
    const std::vector<ClipRequest>& clips_;
    bool split_;
    const InterruptSignal& interrupt_;
    ULONGLONG totalFrames_ = 0;
    unsigned reportedEnds_ = 0;
    std::vector<ULONGLONG> partFrames_;
    DWORD partFrameSize_ = 0;
    ShortStop shortStop_ = ShortStop::None;
    HRESULT stopReason_ = S_OK;
};

}  // namespace dvclip
