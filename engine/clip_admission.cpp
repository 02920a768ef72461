/*
 * Decides whether a clip may join a frame list and, if not, words the reason.
 * ProbeClipForAdmission checks the path, probes the file through the caller's ProbeCache, and
 * resolves the requested range into a ProbedClip; CheckListAdmission then takes such clips and
 * tests them against the list's DV system and frame total. Both answer with an AdmissionOutcome,
 * which carries the refusal together with the facts its message needs. AdmissionText and
 * AdmissionReasonText turn that outcome into a sentence later, so the deciding half can be
 * noexcept while the wording half is free to allocate and throw.
 */
#include "engine/clip_admission.h"

#include "engine/clip_reader.h"
#include "engine/dv_stream_probe.h"
#include "base/file_api_path.h"
#include "base/win32_result.h"

#include <new>

namespace dvclip {

namespace {

// Sequence positions are 32-bit frame numbers, one of them kept to mean "the end".
constexpr ULONGLONG kMostFramesInAList = MAXDWORD - 1;

// "a type-1 DV AVI" or "a type-2 DV AVI", as the probe told the kind.
std::wstring AviKindName(const AdmissionOutcome& outcome) {
    // Any kind but Type1Avi comes out as type-2, raw DV included. The NotWholeFrames and NoFrame
    // messages, which have a raw DV wording too, therefore test for raw before calling this.
    return outcome.kind == DvFileKind::Type1Avi ? L"a type-1 DV AVI" : L"a type-2 DV AVI";
}

// The switch has no default, so a new verdict needs a case of its own here; without one it falls
// through to the last return and is reported as NotDvFile.
AdmissionRefusal RefusalOfVerdict(DvFileVerdict verdict) noexcept {
    switch (verdict) {
    case DvFileVerdict::Taken: return AdmissionRefusal::None;
    case DvFileVerdict::NotRecognised: return AdmissionRefusal::NotDvFile;
    case DvFileVerdict::Damaged: return AdmissionRefusal::Damaged;
    case DvFileVerdict::NoDvStream: return AdmissionRefusal::NoDvStream;
    case DvFileVerdict::NotWholeFrames: return AdmissionRefusal::NotWholeFrames;
    case DvFileVerdict::NoFrame: return AdmissionRefusal::NoFrame;
    case DvFileVerdict::FirstFrameDropped: return AdmissionRefusal::FirstFrameDropped;
    case DvFileVerdict::NoFrameRate: return AdmissionRefusal::NoFrameRate;
    case DvFileVerdict::OversizedBuffer: return AdmissionRefusal::OversizedBuffer;
    case DvFileVerdict::ReadFailed: return AdmissionRefusal::ReadFailed;
    }
    // Reached only by a value that has no case above; it still refuses, so an unmapped verdict
    // cannot pass as None.
    return AdmissionRefusal::NotDvFile;
}

// A file that did not open: missing, a folder, or there but closed to us.
AdmissionRefusal RefusalOfOpenError(const wchar_t* path, HRESULT error) noexcept {
    if (error == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || error == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)) {
        return AdmissionRefusal::Missing;
    }
    if (error == HRESULT_FROM_WIN32(ERROR_BAD_FILE_TYPE)) return AdmissionRefusal::NotADiskFile;
    // A folder does not open as a file; only then is it worth asking what the name is.
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    // FileApiPath builds a string and may run out of memory. An exception leaving this noexcept
    // function would end the process, so it is swallowed here; attributes then keeps its invalid
    // value and the answer becomes Unreadable.
    try {
        attributes = GetFileAttributesW(FileApiPath(path).c_str());
    } catch (const std::bad_alloc&) {
    }
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit among them, so it must be ruled
    // out first or a failed query would be reported as a folder.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return AdmissionRefusal::Folder;
    }
    return AdmissionRefusal::Unreadable;
}

// The probe of path: the one the cache keeps for it while the file is unchanged, else a new one,
// which the cache then keeps. Further ranges of a file already probed cost one look at the file's
// stamp: a scene list names many ranges of one capture.
HRESULT ProbeThroughCache(const wchar_t* path, ProbeCache& cache, DvStreamProbe* probe) noexcept {
    ProbeCache::FileStamp stamp;
    // Without a stamp there is nothing to compare a kept probe with, so the cache is neither
    // searched nor filled and the file is probed afresh.
    const bool stamped = ProbeCache::StampOf(path, &stamp);
    if (stamped && cache.Find(path, stamp, probe)) return S_OK;
    const HRESULT hr = ProbeDvStream(path, probe);
    // A failed probe is not kept, so the next attempt reads the file again. What the probe did
    // learn stays in *probe, where the caller looks for the open error, the verdict and the facts.
    if (FAILED(hr)) return hr;
    // The stamp was taken before the probe read the file, so a change meanwhile shows.
    if (stamped) cache.Keep(path, stamp, *probe);
    return S_OK;
}

std::wstring Number(ULONGLONG value) { return std::to_wstring(value); }

std::wstring NoDvStreamReason(const DvFileFacts& facts) {
    if (facts.streamCount == 0) return L"an AVI file without streams";
    const AviStreamInfo& first = facts.firstStream;
    std::wstring reason = L"an AVI file without a DV stream: its first stream is " + FourCcText(first.type) +
                          L" with handler " + FourCcText(first.handler);
    // With the 'dvsd' handler present, the type and handler alone would look like a clip that is
    // taken, so the format size is added to the message.
    if (first.handler == kDvsdHandler) {
        reason += L" and a format of " + Number(first.formatSize) + L" bytes, not a 32-byte DVINFO";
    }
    return reason + L"; taken are " + kClipKinds;
}

// Words the range as it was asked for, where a first frame of 0 means the clip's own first and a
// count of 0 means up to the end. First frame 100 with count 50 reads "frames 100 to 149"; with
// count 0 it reads "frames from 100 on".
std::wstring RangeReason(const AdmissionOutcome& outcome) {
    const ULONGLONG first = outcome.firstFrame != 0 ? outcome.firstFrame : outcome.clipFirst;
    const std::wstring asked = outcome.frameCount != 0
                                   ? L"frames " + Number(first) + L" to " + Number(first + outcome.frameCount - 1)
                                   : L"frames from " + Number(first) + L" on";
    // Must come before last is computed: with no frames, the subtraction of 1 would give a last
    // frame before the first, or wrap round when clipFirst is 0.
    if (outcome.clipFrames == 0) return asked + L" lie outside the clip, which holds no frames";
    const ULONGLONG last = ULONGLONG{outcome.clipFirst} + outcome.clipFrames - 1;
    return asked + L" lie outside the clip, whose frames are " + Number(outcome.clipFirst) + L" to " + Number(last) +
           L" (" + Number(outcome.clipFrames) + L" frames)";
}

}  // namespace

// Takes the lowest byte first, the order in which the characters stand in the file: 0x64737664
// gives 'dvsd'. Bytes outside printable ASCII become '?', so a damaged header cannot put control
// characters into a message.
std::wstring FourCcText(std::uint32_t code) {
    std::wstring text = L"'";
    for (int shift = 0; shift < 32; shift += 8) {
        const wchar_t c = static_cast<wchar_t>((code >> shift) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? c : L'?';
    }
    return text + L"'";
}

const wchar_t kClipKinds[] =
    L"type-1 DV AVI (one interleaved 'dvsd' stream), type-2 DV AVI (a DV video stream, its sound in a stream "
    L"of its own) and raw DV (.dv, .dif)";

// Copying the path can itself run out of memory. The outcome then changes to OutOfMemory with an
// empty path, so callers may get back another refusal than the one they passed in.
AdmissionOutcome AdmissionRefused(AdmissionRefusal refusal, HRESULT result, const wchar_t* path) noexcept {
    AdmissionOutcome outcome;
    outcome.refusal = refusal;
    outcome.result = result;
    try {
        if (path) outcome.path = path;
    } catch (const std::bad_alloc&) {
        outcome.refusal = AdmissionRefusal::OutOfMemory;
        outcome.result = E_OUTOFMEMORY;
    }
    return outcome;
}

AdmissionOutcome ProbeClipForAdmission(const wchar_t* path, size_t maxPathLength, DWORD firstFrame, DWORD frameCount,
                                       ProbeCache& cache, ProbedClip* clip) noexcept {
    if (!path) return AdmissionRefused(AdmissionRefusal::NoPath, E_INVALIDARG, nullptr);
    // Looks at no more than maxPathLength + 1 characters, so an unterminated or huge string is not
    // walked to its end. A path of exactly maxPathLength characters still passes.
    if (wcsnlen(path, maxPathLength + 1) > maxPathLength) {
        // A path past the limit is not repeated back: it may be tens of thousands of characters.
        return AdmissionRefused(AdmissionRefusal::PathTooLong, E_INVALIDARG, nullptr);
    }
    AdmissionOutcome outcome = AdmissionRefused(AdmissionRefusal::None, S_OK, path);
    // The outcome was started as None, so it can be a refusal here only because the path could not
    // be copied.
    if (!outcome.Taken()) return outcome;
    outcome.firstFrame = firstFrame;
    outcome.frameCount = frameCount;

    DvStreamProbe probe;
    if (FAILED(ProbeThroughCache(path, cache, &probe))) {
        outcome.result = E_FAIL;
        outcome.facts = probe.facts;
        // An open error is looked at before the verdict: when the file did not open, the reason
        // comes from the error code and not from the contents.
        if (FAILED(probe.openError)) {
            outcome.fileError = probe.openError;
            outcome.refusal = RefusalOfOpenError(path, probe.openError);
            return outcome;
        }
        outcome.refusal = RefusalOfVerdict(probe.verdict);
        outcome.kindKnown = probe.verdict != DvFileVerdict::NotRecognised;
        outcome.kind = probe.facts.kind;
        return outcome;
    }
    const DvFileFacts& facts = probe.facts;
    outcome.kindKnown = true;
    outcome.kind = facts.kind;
    outcome.clipSystem = facts.system;

    // The reader counts frames from the first frame of the file, and the file holds dwLength of
    // them: the range must lie within [dwStart, dwLength) and hold a frame.
    const LONGLONG streamStart = facts.start;
    const LONGLONG streamEnd = facts.length;
    // The clip's own extent is recorded before the range is checked, because RangeReason quotes it
    // when the range is refused.
    outcome.clipFirst = facts.start;
    outcome.clipFrames = streamEnd > streamStart ? static_cast<DWORD>(streamEnd - streamStart) : 0;
    // Zeros are resolved in signed 64-bit. With start 5 and length 100, a request of 0 and 0
    // becomes first 5, count 95. A first frame of 120 with count 0 gives count -20, which the test
    // below refuses instead of wrapping to a huge number.
    const LONGLONG first = firstFrame != 0 ? firstFrame : streamStart;
    const LONGLONG count = frameCount != 0 ? LONGLONG{frameCount} : streamEnd - first;
    if (first < streamStart || count <= 0 || first + count > streamEnd) {
        outcome.refusal = AdmissionRefusal::RangeOutsideClip;
        outcome.result = E_FAIL;
        return outcome;
    }

    // The path is copied first because it is the step guarded against running out of memory; on
    // failure the clip's other fields are still untouched. The refusal is built with a null path
    // so that the same copy is not tried again.
    try {
        clip->path = path;
    } catch (const std::bad_alloc&) {
        return AdmissionRefused(AdmissionRefusal::OutOfMemory, E_OUTOFMEMORY, nullptr);
    }
    // The clip gets the resolved range, while the outcome keeps the request as it was made, zeros
    // included.
    clip->firstFrame = static_cast<DWORD>(first);
    clip->frameCount = static_cast<DWORD>(count);
    clip->dvSystem = outcome.clipSystem;
    clip->dvInfo = probe.dvInfo;
    // The size of the frames the reader takes, whatever a type-1 stream header suggests.
    clip->frameSize = facts.frameRule.size;
    clip->frameDuration = FrameDurationOf(facts.scale, facts.rate);
    return outcome;
}

// Checks the clips as a group and changes neither them nor the list. *framesAfter is written only
// when all of them pass, so after a refusal the caller's total stands.
AdmissionOutcome CheckListAdmission(const ProbedClip* clips, size_t count, bool listEmpty, DvSystem listSystem,
                                    ULONGLONG framesBefore, ULONGLONG* framesAfter) noexcept {
    // An empty list takes its system from the first new clip, so count must be at least 1 when
    // listEmpty is true. The remaining clips are then held to that system.
    const DvSystem system = listEmpty ? clips[0].dvSystem : listSystem;
    ULONGLONG frames = framesBefore;
    for (size_t i = 0; i < count; ++i) {
        if (clips[i].dvSystem != system) {
            AdmissionOutcome outcome = AdmissionRefused(AdmissionRefusal::OtherDvSystem, E_FAIL, clips[i].path.c_str());
            outcome.firstFrame = clips[i].firstFrame;
            outcome.frameCount = clips[i].frameCount;
            outcome.clipSystem = clips[i].dvSystem;
            outcome.listSystem = system;
            return outcome;
        }
        frames += clips[i].frameCount;
        // The sum is 64-bit and tested after each clip, so it cannot wrap. With 4,294,967,000
        // frames before, a clip of 294 still fits and one of 295 is refused.
        if (frames > kMostFramesInAList) {
            return AdmissionRefused(AdmissionRefusal::ListFull, E_FAIL, clips[i].path.c_str());
        }
    }
    *framesAfter = frames;
    return AdmissionOutcome{};
}

std::wstring DvSystemName(DvSystem system) { return system == DvSystem::Pal625 ? L"625/50 PAL" : L"525/60 NTSC"; }

// Reads only the outcome, so whoever refuses must fill in the fields its case uses: fileError for
// Unreadable, the range and clip extent for RangeOutsideClip, both systems for OtherDvSystem.
std::wstring AdmissionReasonText(const AdmissionOutcome& outcome) {
    const bool raw = outcome.kindKnown && outcome.kind == DvFileKind::RawDv;
    switch (outcome.refusal) {
    case AdmissionRefusal::None: return std::wstring();
    case AdmissionRefusal::NoPath: return L"no path was given";
    case AdmissionRefusal::PathTooLong: return L"the path is too long for the filter";
    case AdmissionRefusal::PathNotConvertible: return L"the path does not convert from the ANSI code page";
    case AdmissionRefusal::Missing: return L"not found";
    case AdmissionRefusal::Folder: return L"a folder, not a clip file";
    case AdmissionRefusal::NotADiskFile:
        return L"not a file on a disk but a device (such as a serial port or a console)";
    case AdmissionRefusal::Unreadable: return L"cannot be opened: " + HresultText(outcome.fileError);
    case AdmissionRefusal::NotDvFile:
        return std::wstring(L"not a DV file: neither an AVI file nor DV frames; taken are ") + kClipKinds;
    case AdmissionRefusal::Damaged:
        return L"a damaged AVI file: its chunks run past the lists that hold them, or its headers, index "
               L"or frame list are incomplete or name streams it does not declare";
    case AdmissionRefusal::NoDvStream: return NoDvStreamReason(outcome.facts);
    case AdmissionRefusal::NotWholeFrames:
        return raw ? L"a raw DV file whose frames are not 25 Mbit/s SD DV frames of 120,000 or 144,000 bytes"
                   : AviKindName(outcome) +
                         L" whose DV stream's chunks are not whole SD DV frames (of 120,000 or "
                         L"144,000 bytes)";
    case AdmissionRefusal::NoFrame:
        return raw ? L"a raw DV file shorter than one frame"
                   : AviKindName(outcome) + L" whose DV stream holds no frame";
    case AdmissionRefusal::FirstFrameDropped:
        return AviKindName(outcome) +
               L" whose DV stream begins with an empty chunk: a dropped frame with no "
               L"frame before it to show in its place";
    case AdmissionRefusal::NoFrameRate: return L"its stream header gives no frame rate";
    case AdmissionRefusal::OversizedBuffer:
        return L"its stream header claims frames larger than any DV frame (the file looks damaged)";
    case AdmissionRefusal::ReadFailed:
        // The system's error text is added only when fileError holds a failure; otherwise the
        // sentence stops after "cannot be read".
        return L"cannot be read" + (FAILED(outcome.fileError) ? L": " + HresultText(outcome.fileError) : L"");
    case AdmissionRefusal::RangeOutsideClip: return RangeReason(outcome);
    case AdmissionRefusal::OtherDvSystem:
        return L"another DV system (" + DvSystemName(outcome.clipSystem) + L") than the first clip's (" +
               DvSystemName(outcome.listSystem) + L")";
    // The number is kMostFramesInAList written out, so the two must change together.
    case AdmissionRefusal::ListFull: return L"the list would hold more frames than the filter counts (4,294,967,294)";
    case AdmissionRefusal::OutOfMemory: return L"there is not enough memory to admit it";
    case AdmissionRefusal::TypeNotAccepted:
        return L"the filter downstream does not accept the media type of this first clip";
    }
    return std::wstring();
}

std::wstring AdmissionText(const AdmissionOutcome& outcome) {
    // The path is empty when none was given, when it was too long to repeat, or when it could not
    // be copied; the reason then stands alone.
    if (outcome.path.empty()) return AdmissionReasonText(outcome);
    return outcome.path + L": " + AdmissionReasonText(outcome);
}

}  // namespace dvclip
