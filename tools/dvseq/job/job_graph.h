// The second step of a dvseq run: what plays the admitted clips - the window the filter posts
// its clip ends to, the sink that takes the frames, and the graph from the filter into it. The
// parts of a split output are the play loop's, which sets the filter's byte limit for each.
#pragma once

#include "dvseq/job/clip_end_window.h"
#include "dvseq/job/frame_sink.h"
#include "dvseq/job/frame_tap.h"
#include "dvseq/job/playback_graph.h"
#include "dvseq/request/run_options.h"

#include "dvclipsource.h"

#include <wrl/client.h>

#include <string>

namespace dvclip {

class JobGraph {
public:
    JobGraph() = default;
    JobGraph(const JobGraph&) = delete;
    JobGraph& operator=(const JobGraph&) = delete;

    // source is the filter the clips were admitted to, control its sequence control.
    bool Build(IBaseFilter* source, IClipSequenceControl* control, const Options& options, std::string* failure);

    ClipEndWindow& Window() { return window_; }
    FrameSink& Sink() { return *tap_.Get(); }
    PlaybackGraph& Graph() { return graph_; }

private:
    // Declared in the order they are made: the graph, which holds the tap, goes first.
    ClipEndWindow window_;
    Microsoft::WRL::ComPtr<FrameTap> tap_;
    PlaybackGraph graph_;
};

}  // namespace dvclip
