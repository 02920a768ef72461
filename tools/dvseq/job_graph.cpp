/*
 * Readies the clip-end window, the filter's settings and the frame tap, then hands source and tap
 * to the graph builder; the first step that fails ends the work.
 */
#include "job_graph.h"

#include "error_text.h"

#include "base/win32_result.h"

namespace dvclip {

bool JobGraph::Build(IBaseFilter* source, IClipSequenceControl* control, const Options& options,
                     std::string* failure) {
    if (!window_.Create()) {
        *failure = "cannot create the window for clip ends: " + ErrorText(HresultFromLastError());
        return false;
    }
    // Comes after Create, since the filter is given the window's handle.
    control->SetNotifyWindow(window_.Handle(), ClipEndWindow::kClipEndMessage);
    // Zero means no limit was asked for, and the filter's own setting is left untouched.
    if (options.splitMegabytes != 0) {
        HRESULT hr = control->SetSizeLimitMB(options.splitMegabytes);
        if (FAILED(hr)) {
            *failure = "the filter takes no part size of " + std::to_string(options.splitMegabytes) +
                       " MiB: " + ErrorText(hr);
            return false;
        }
    }
    tap_.Attach(FrameTap::Create());
    if (!tap_) {
        *failure = "out of memory";
        return false;
    }
    return SUCCEEDED(graph_.Build(source, tap_.Get(), options.realtime, failure));
}

}  // namespace dvclip
