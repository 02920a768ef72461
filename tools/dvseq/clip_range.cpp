#include "clip_range.h"

#include "clip_probe.h"
#include "console_messages.h"
#include "error_text.h"

#include "dvclipsource.h"

namespace dvclip {

using Microsoft::WRL::ComPtr;

bool ResolveClipRanges(ClipSourceProvider& provider, const std::string& modulePath,
                       const std::vector<ClipRequest>& requests, std::vector<ClipRange>* ranges) {
    bool good = true;
    for (const ClipRequest& request : requests) {
        ComPtr<IBaseFilter> filter;
        ComPtr<IClipSequenceControl> control;
        std::string failure;
        HRESULT hr = provider.Create(modulePath, &filter, &failure);
        if (FAILED(hr)) {
            ReportError("cannot create the clip source filter: " + failure);
            return false;
        }
        hr = filter.As(&control);
        if (SUCCEEDED(hr)) hr = control->AddClip(request.path.c_str(), request.firstFrame, request.frameCount);
        ClipRange range;
        range.path = request.path;
        range.origin = request.origin;
        if (SUCCEEDED(hr)) {
            char path[1024];
            hr = control->GetCurrentClip(path, sizeof path, &range.firstFrame, &range.frameCount);
        }
        if (FAILED(hr)) {
            ReportError(request.origin + ": " + request.path + ": " +
                        ExplainRefusal(ProbeClip(request.path), request.firstFrame, request.frameCount, hr, nullptr));
            good = false;
            continue;
        }
        ranges->push_back(range);
    }
    return good;
}

std::string ClipName(size_t index, const std::string& path) {
    return "clip " + std::to_string(index + 1) + " (" + path + ")";
}

}  // namespace dvclip
