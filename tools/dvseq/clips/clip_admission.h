// The first step of a dvseq run: the clips of the command line and its cut lists are gathered,
// their paths resolved, and each is offered to the filter. Every clip that cannot be read or
// that the filter refuses is named with its reason, so that one run reports them all.
#pragma once

#include "dvseq/request/run_options.h"

#include "dvclipsource.h"

#include <string>
#include <vector>

namespace dvclip {

// A cut list a run reads: its path resolved, and as the command line wrote it (for messages).
struct CutListFile {
    std::wstring path;
    std::wstring written;
};

// What a run reads, gathered once from its options: its clips in play order and the cut lists
// they were read from, every path resolved here and used as it is from then on.
struct GatheredClips {
    std::vector<ClipRequest> clips;
    std::vector<CutListFile> cutLists;
};

// The clips of the options' sources, in order, with their paths resolved (a cut list's clips
// against the list's folder, by the list's reader) and their named ranges made frames. False when
// a cut list could not be read or a path not resolved; failures then holds one message for each.
bool GatherClips(const Options& options, GatheredClips* gathered, std::vector<std::string>* failures);

// Offers every clip to the filter (OfferClip). False when it refused any; failures then holds one message
// for each refused clip ("origin: path: reason", in UTF-8, the reason the filter left in the thread's
// error object), and admitted the clips it took all the same, each with the frames the filter took of it.
bool AdmitClips(IClipSequenceControl* control, const std::vector<ClipRequest>& clips,
                std::vector<ClipRequest>* admitted, std::vector<std::string>* failures);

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
