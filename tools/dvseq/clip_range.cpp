/*
 * Finds the frames each request covers by offering it to a newly created filter and reading the
 * resolved range back. A refused clip is reported and the loop goes on, so one call can name
 * several; a filter that cannot be created ends the call, with the ranges found so far left in the
 * output.
 */
#include "clip_range.h"

#include "clip_admission.h"
#include "clip_probe.h"
#include "console_messages.h"
#include "error_text.h"

#include "dvclipsource.h"

#include "base/text_encoding.h"

namespace dvclip {

using Microsoft::WRL::ComPtr;

bool ResolveClipRanges(ClipSourceProvider& provider, const std::wstring& modulePath,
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
        std::string refusal;
        hr = filter.As(&control);
        if (SUCCEEDED(hr)) hr = OfferClip(control.Get(), request, &refusal);
        ClipRange range;
        range.path = request.path;
        range.origin = request.origin;
        if (SUCCEEDED(hr)) {
            char path[1024];
            hr = control->GetCurrentClip(path, sizeof path, &range.firstFrame, &range.frameCount);
        }
        if (FAILED(hr)) {
            // OfferClip fills refusal only with a reason of its own. When it is empty the file is
            // probed for one, with null for the first clip, since this filter has no earlier clip
            // to compare with.
            if (refusal.empty())
                refusal = ExplainRefusal(ProbeClip(request.path), request.firstFrame, request.frameCount, hr, nullptr);
            ReportError(request.origin + ": " + Utf8FromWide(request.path) + ": " + refusal);
            good = false;
            continue;
        }
        ranges->push_back(range);
    }
    return good;
}

std::string ClipName(size_t index, const std::wstring& path) {
    return "clip " + std::to_string(index + 1) + " (" + Utf8FromWide(path) + ")";
}

}  // namespace dvclip
