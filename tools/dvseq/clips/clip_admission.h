// The first step of a dvseq run: the clips of the command line and its cut lists are gathered,
// their paths resolved, and each is offered to the filter. Every clip that cannot be read or
// that the filter refuses is named with its reason, so that one run reports them all.
#pragma once

#include "dvseq/request/run_options.h"

#include "dvclipsource.h"

#include <string>
#include <vector>

namespace dvclip {

// A clip the filter has taken, with what it resolved to.
struct AdmittedClip {
    std::wstring path;
    DWORD frames = 0;
    DWORD firstFrame = 0;  // as asked for (0: the clip's first frame)
};

// The clips of the options' sources, in order, with their paths resolved. False when a cut list
// could not be read or a path not resolved; failures then holds one message for each.
bool GatherClips(const Options& options, std::vector<ClipRequest>* clips, std::vector<std::string>* failures);

// Offers every clip to the filter (OfferClip). False when it refused any; failures then holds one message
// for each refused clip ("origin: path: reason", in UTF-8, the reason the filter left in the thread's
// error object), and admitted the clips it took all the same.
bool AdmitClips(IClipSequenceControl* control, const std::vector<ClipRequest>& clips,
                std::vector<AdmittedClip>* admitted, std::vector<std::string>* failures);

// Hands one clip to the filter: by its wide path, or, to a filter of a module older than the
// wide methods, by its ANSI path. A path without one is refused then, with the reason in refusal
// (left empty for the filter's own refusals).
HRESULT OfferClip(IClipSequenceControl* control, const ClipRequest& clip, std::string* refusal);

// "path: reason" of the clip the filter has just refused with addResult: the description of the
// thread's error object, which the filter sets; the code alone from a module that sets none.
std::string RefusalReason(IClipSequenceControl* control, const ClipRequest& clip, HRESULT addResult);

// The frames of the whole stream the filter holds.
DWORD TotalFrames(IClipSequenceControl* control);

}  // namespace dvclip
