/*
 * Turns clip requests into definite frame ranges by probing each one through the engine's
 * admission, and words clip names for messages. A refusal does not end the loop, so one pass
 * reports all the bad clips.
 */
#include "dvseq/clips/clip_range.h"

#include "dvseq/console/console_messages.h"

#include "base/text_encoding.h"
#include "engine/clip_engine.h"

namespace dvclip {

bool ResolveClipRanges(const std::vector<ClipRequest>& requests, std::vector<ClipRequest>* ranges, bool salvage) {
    bool good = true;
    ProbeCache probes;
    for (const ClipRequest& request : requests) {
        ProbedClip probed;
        const AdmissionOutcome outcome = ProbeClipForAdmission(request.path.c_str(), ClipEngine::kMaxWidePathLength,
                                                               request.firstFrame, request.frameCount, probes, &probed);
        // Tested before the general refusal, so that a clip left out does not turn the answer
        // false. If salvage leaves out every clip, the answer is true with nothing appended.
        if (salvage && (outcome.refusal == AdmissionRefusal::NoFrame || outcome.refusal == AdmissionRefusal::Damaged ||
                        outcome.refusal == AdmissionRefusal::NotWholeFrames)) {
            ReportWarning("salvage: " + request.origin + ": " + Utf8FromWide(AdmissionText(outcome)) +
                          ": no frame of it can be read whole; the clip is left out");
            continue;
        }
        if (!outcome.Taken()) {
            ReportError(request.origin + ": " + Utf8FromWide(AdmissionText(outcome)));
            good = false;
            continue;
        }
        ClipRequest range = request;
        // Only the two numbers are replaced; path and origin stay as the request had them, for
        // later messages.
        range.firstFrame = probed.firstFrame;
        range.frameCount = probed.frameCount;
        ranges->push_back(range);
    }
    return good;
}

std::string ClipName(size_t index, const std::wstring& path) {
    return "clip " + std::to_string(index + 1) + " (" + Utf8FromWide(path) + ")";
}

}  // namespace dvclip
