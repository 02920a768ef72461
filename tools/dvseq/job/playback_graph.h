// The graph dvseq plays: the clip source filter's output into dvseq's own sink, which writes
// every frame through the frame tap. Without a reference clock the frames flow as fast as the
// sink writes them; with the graph's clock they keep their times.
#pragma once

#include "dvseq/job/dv_sink_filter.h"
#include "dvseq/job/frame_tap.h"

#include "base/platform.h"

#include <wrl/client.h>

#include <string>

namespace dvclip {

class PlaybackGraph {
public:
    PlaybackGraph() = default;
    ~PlaybackGraph();
    PlaybackGraph(const PlaybackGraph&) = delete;
    PlaybackGraph& operator=(const PlaybackGraph&) = delete;

    HRESULT Build(IBaseFilter* source, FrameTap* tap, bool realtime, std::string* failure);
    // The DVINFO of the connected stream; false when its type carries none.
    bool StreamInfo(DVINFO* info) const;

    HRESULT Run();
    HRESULT Stop();
    // Signalled while events wait to be taken.
    HANDLE EventHandle() const;
    // Takes the next waiting event; false when there is none. The parameters are good as numbers
    // only (what they pointed to is freed), which is all the codes dvseq handles carry.
    bool NextEvent(long* code, LONG_PTR* param1, LONG_PTR* param2);

private:
    Microsoft::WRL::ComPtr<IGraphBuilder> graph_;
    Microsoft::WRL::ComPtr<IMediaControl> control_;
    Microsoft::WRL::ComPtr<IMediaEventEx> events_;
    Microsoft::WRL::ComPtr<DvSinkFilter> sink_;
};

}  // namespace dvclip
