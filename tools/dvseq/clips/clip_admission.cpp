/*
 * Takes clips from the options to the filter in two steps. GatherClips turns the sources into
 * requests with resolved paths and frame numbers; AdmitClips offers requests in order to the one
 * filter behind control and notes how many frames each added. Both carry on after a failed clip
 * and collect messages, so their outputs may be partly filled when they answer false.
 * RefusalReason reads an error object kept per thread, so it has to follow the refused offer on
 * the same thread before other calls replace that object.
 */
#include "dvseq/clips/clip_admission.h"

#include "dvseq/clips/windows_path.h"
#include "dvseq/console/error_text.h"
#include "dvseq/request/clip_request.h"

#include "base/text_encoding.h"
#include "engine/clip_admission.h"
#include "engine/clip_engine.h"
#include "engine/named_range.h"

#include <wrl/client.h>

namespace dvclip {

namespace {

// A clip of the command line named by timecode or time, made the frames it names.
bool ResolveNamedClip(ClipRequest* clip, std::string* failure) {
    std::wstring reason;
    const HRESULT hr =
        ResolveNamedRange(clip->path.c_str(), clip->namedRange, &clip->firstFrame, &clip->frameCount, &reason);
    if (SUCCEEDED(hr)) {
        // The frame numbers now stand for the range, so the flag is cleared to keep the clip from
        // counting as still to be resolved.
        clip->named = false;
        return true;
    }
    if (!reason.empty()) {
        *failure = Utf8FromWide(reason);
        return false;
    }
    // A file that cannot be read for its timecodes is most often one admission refuses: its words
    // say what the file is ("not a DV file: ..."), where the reader's code alone says nothing.
    ProbeCache probes;
    ProbedClip probed;
    // No frames are known yet, so 0 and 0 are passed for the range. If the probe takes the file
    // after all, the trouble lies in finding the range, and the message falls back on the code in
    // hr.
    const AdmissionOutcome outcome =
        ProbeClipForAdmission(clip->path.c_str(), ClipEngine::kMaxWidePathLength, 0, 0, probes, &probed);
    *failure = !outcome.Taken() ? Utf8FromWide(AdmissionText(outcome))
                                : "cannot read " + Utf8FromWide(clip->path) + " to find the range @" + clip->rangeText +
                                      ": " + ErrorText(hr);
    return false;
}

}  // namespace

bool GatherClips(const Options& options, GatheredClips* gathered, std::vector<std::string>* failures) {
    bool good = true;
    for (const ClipSource& source : options.sources) {
        std::string failure;
        if (source.kind == ClipSource::Kind::CutList) {
            CutListFile list;
            list.written = source.listPath;
            // The list's path is resolved first because the reader needs it absolute. The || stops
            // at the first failure, so the message is about the step that failed.
            if (!ResolvePath(source.listPath, L"", &list.path, &failure) ||
                !ReadListedClips(list.path, Utf8FromWide(source.listPath), &gathered->clips, &failure)) {
                failures->push_back(failure);
                good = false;
                continue;
            }
            gathered->cutLists.push_back(list);
            continue;
        }
        ClipRequest clip = source.clip;
        // The named range is looked up in the file itself, so this step needs the resolved path
        // and is skipped when there is none.
        if (!ResolvePath(source.clip.path, L"", &clip.path, &failure) ||
            (clip.named && !ResolveNamedClip(&clip, &failure))) {
            failures->push_back(clip.origin + ": " + failure);
            good = false;
            continue;
        }
        gathered->clips.push_back(clip);
    }
    return good;
}

HRESULT OfferClip(IClipSequenceControl* control, const ClipRequest& clip, std::string* refusal) {
    Microsoft::WRL::ComPtr<IClipSequenceControl2> wide;
    if (SUCCEEDED(control->QueryInterface(IID_PPV_ARGS(&wide))))
        return wide->AddClipW(clip.path.c_str(), clip.firstFrame, clip.frameCount);
    std::string ansiPath;
    if (!AnsiFromWide(clip.path, &ansiPath)) {
        *refusal = "the filter's module is too old to open it: it takes only paths of the ANSI code page";
        return HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION);
    }
    return control->AddClip(ansiPath.c_str(), clip.firstFrame, clip.frameCount);
}

DWORD TotalFrames(IClipSequenceControl* control) {
    DWORD opened = 0, clipDelivered = 0, clipCount = 0, position = 0, total = 0;
    control->GetStatus(&opened, &clipDelivered, &clipCount, &position, &total);
    return total;
}

std::string RefusalReason(IClipSequenceControl* control, const ClipRequest& clip, HRESULT addResult) {
    // The filter leaves its reason, path and all, in the thread's error object.
    Microsoft::WRL::ComPtr<ISupportErrorInfo> support;
    Microsoft::WRL::ComPtr<IErrorInfo> errorInfo;
    BSTR description = nullptr;
    // The support check comes first, so that an error object left by another component is not
    // taken for this filter's reason. GetErrorInfo also clears the object from the thread, so a
    // second call for the same refusal would find nothing.
    if (SUCCEEDED(control->QueryInterface(IID_PPV_ARGS(&support))) &&
        (support->InterfaceSupportsErrorInfo(IID_IClipSequenceControl2) == S_OK ||
         support->InterfaceSupportsErrorInfo(IID_IClipSequenceControl) == S_OK) &&
        GetErrorInfo(0, &errorInfo) == S_OK && errorInfo && SUCCEEDED(errorInfo->GetDescription(&description)) &&
        description != nullptr) {
        // The caller owns the BSTR, so its text is copied before it is freed.
        const std::string text = Utf8FromWide(std::wstring(description, SysStringLen(description)));
        SysFreeString(description);
        if (!text.empty()) return text;
    }
    // A module older than the error objects: the code alone.
    return Utf8FromWide(clip.path) + ": refused by the filter (" + ErrorText(addResult) + ")";
}

bool AdmitClips(IClipSequenceControl* control, const std::vector<ClipRequest>& clips,
                std::vector<ClipRequest>* admitted, std::vector<std::string>* failures) {
    bool good = true;
    for (const ClipRequest& clip : clips) {
        // Read ahead of the offer, because the clip's own length is found as the growth of this
        // total.
        const DWORD before = TotalFrames(control);
        std::string reason;
        HRESULT hr = OfferClip(control, clip, &reason);
        if (FAILED(hr)) {
            // The text of RefusalReason already names the path, while the reason from OfferClip
            // does not, so the path is added only to the latter.
            failures->push_back(
                clip.origin + ": " +
                (reason.empty() ? RefusalReason(control, clip, hr) : Utf8FromWide(clip.path) + ": " + reason));
            good = false;
            continue;
        }
        admitted->push_back(clip);
        // With 500 frames before and 620 after, the clip gets 120. This replaces a requested count
        // of 0 with the actual number of frames.
        admitted->back().frameCount = TotalFrames(control) - before;
    }
    return good;
}

}  // namespace dvclip
