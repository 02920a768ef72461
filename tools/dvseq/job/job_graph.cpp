#include "dvseq/job/job_graph.h"

#include "dvseq/console/error_text.h"

#include "base/win32_result.h"

namespace dvclip {

bool JobGraph::Build(IBaseFilter* source, IClipSequenceControl* control, const Options& options, std::string* failure) {
    if (!window_.Create()) {
        *failure = "cannot create the window for clip ends: " + ErrorText(HresultFromLastError());
        return false;
    }
    control->SetNotifyWindow(window_.Handle(), ClipEndWindow::kClipEndMessage);
    tap_.Attach(FrameTap::Create());
    if (!tap_) {
        *failure = "out of memory";
        return false;
    }
    return SUCCEEDED(graph_.Build(source, tap_.Get(), options.realtime, failure));
}

}  // namespace dvclip
