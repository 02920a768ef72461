#include "dvseq/job/job_graph.h"

#include "dvseq/console/error_text.h"
#include "dvseq/output/output_set.h"

#include "base/win32_result.h"

namespace dvclip {

bool JobGraph::Build(IBaseFilter* source, IClipSequenceControl* control, const Options& options, std::string* failure) {
    if (!window_.Create()) {
        *failure = "cannot create the window for clip ends: " + ErrorText(HresultFromLastError());
        return false;
    }
    control->SetNotifyWindow(window_.Handle(), ClipEndWindow::kClipEndMessage);
    // A raw DV stream puts nothing in front of a frame: without room between them, the frames
    // lie back to back in the sink's buffers just as in the file.
    OutputFormat format = OutputFormat::DvAvi;
    OutputFormatOf(options.output, &format);
    tap_.Attach(FrameTap::Create(format == OutputFormat::RawDv ? 0 : FrameTap::kChunkHeaderRoom));
    if (!tap_) {
        *failure = "out of memory";
        return false;
    }
    return SUCCEEDED(graph_.Build(source, tap_.Get(), options.realtime, failure));
}

}  // namespace dvclip
