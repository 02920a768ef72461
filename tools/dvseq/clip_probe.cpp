/*
 * Turns a refused clip file into a sentence for the user, by looking at the file afresh and
 * setting what it finds beside the filter's answer. ProbeClip settles a missing path, a folder or
 * an unopenable file by itself and leaves stream facts for the rest. ExplainRefusal then goes from
 * the file to its stream, the requested range and the DV system, and answers with the first cause
 * that fits. Each check relies on the ones before it, so their order matters.
 */
#include "clip_probe.h"

#include "error_text.h"
#include "windows_path.h"

#include <cstdio>

namespace dvclip {

namespace {

constexpr DWORD kPal625Signature = 0x00200000;
constexpr DWORD kNtsc525Signature = 0x00000000;

std::string FourCcText(FOURCC code) {
    std::string text = "'";
    for (int shift = 0; shift < 32; shift += 8) {
        char c = static_cast<char>((code >> shift) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text + "'";
}

std::string NoDvStreamReason(const DvFileFacts& facts) {
    if (facts.streamCount == 0) return "an AVI file without streams";
    const AviStreamInfo& first = facts.firstStream;
    std::string reason = "an AVI file without a DV stream: its first stream is " + FourCcText(first.type) +
                         " with handler " + FourCcText(first.handler);
    // With this handler the names alone would not tell why the stream is not taken, so the size of
    // its format is added.
    if (first.handler == kDvsdHandler)
        reason += " and a format of " + std::to_string(first.formatSize) + " bytes, not a 32-byte DVINFO";
    return reason + "; taken are " + kClipKinds;
}

}  // namespace

const char kClipKinds[] =
    "type-1 DV AVI (one interleaved 'dvsd' stream), type-2 DV AVI (a DV video stream, its sound in a stream "
    "of its own) and raw DV (.dv, .dif)";

ClipProbe ProbeClip(const std::wstring& path) {
    ClipProbe probe;
    // The attributes come first because they tell a missing path and a folder from a file that is
    // there but will not open; the stream probe runs only on what is left.
    const DWORD attributes = GetFileAttributesW(FileApiPath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // Read at once, since a later Win32 call may overwrite the thread's error code.
        const DWORD error = GetLastError();
        probe.verdict = (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
                            ? ClipProbe::Verdict::NotFound
                            : ClipProbe::Verdict::Unreadable;
        probe.openError = HRESULT_FROM_WIN32(error);
        return probe;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        probe.verdict = ClipProbe::Verdict::Folder;
        return probe;
    }
    ProbeDvStream(path.c_str(), &probe.stream);
    if (FAILED(probe.stream.openError)) {
        probe.verdict = ClipProbe::Verdict::Unreadable;
        probe.openError = probe.stream.openError;
        return probe;
    }
    probe.verdict = ClipProbe::Verdict::Examined;
    return probe;
}


std::string DvSystemName(const DVINFO& info) {
    const DWORD signature = info.dwDVAAuxSrc & kDvSystemSignatureMask;
    if (signature == kPal625Signature) return "625/50 PAL";
    if (signature == kNtsc525Signature) return "525/60 NTSC";
    // A masked value of 0x00210000 would print as 0x21. The shift leaves at most four hex digits,
    // so the text fits the buffer.
    char text[48];
    std::snprintf(text, sizeof text, "DV signal type 0x%02lX", static_cast<unsigned long>(signature >> 16));
    return text;
}

std::string RangeOutsideClip(const ClipProbe& probe, DWORD firstFrame, DWORD frameCount) {
    // The stream's frames are [start, start + length); a first frame of 0 means start, a count
    // of 0 the rest of the stream.
    const DvFileFacts& facts = probe.stream.facts;
    // The sums are made in 64 bits, because start + length and first + count can pass the range of
    // a DWORD.
    const ULONGLONG streamEnd = ULONGLONG(facts.start) + facts.length;
    const ULONGLONG first = firstFrame != 0 ? firstFrame : facts.start;
    // For the rest of the stream, the end is compared first, as the unsigned subtraction would
    // otherwise wrap to a huge count. A start at or past the end gives 0, which the next test
    // turns into a refusal.
    const ULONGLONG count = frameCount != 0 ? frameCount : (streamEnd > first ? streamEnd - first : 0);
    // In a stream of frames 0 to 99, first 40 with count 60 ends at 100 and fits; count 70 ends at
    // 110 and is reported as frames 40 to 109.
    if (first >= facts.start && count != 0 && first + count <= streamEnd) return std::string();
    const std::string asked = frameCount != 0
                                  ? "frames " + std::to_string(first) + " to " + std::to_string(first + count - 1)
                                  : "frames from " + std::to_string(first) + " on";
    // An empty stream is answered here because streamEnd - 1 below would wrap when start is 0 too.
    if (facts.length == 0) return asked + " lie outside the clip, which holds no frames";
    return asked + " lie outside the clip, whose frames are " + std::to_string(facts.start) + " to " +
           std::to_string(streamEnd - 1) + " (" + std::to_string(facts.length) + " frames)";
}

std::string ExplainRefusal(const ClipProbe& probe, DWORD firstFrame, DWORD frameCount, HRESULT addResult,
                           const ClipProbe* firstAdmitted) {
    if (addResult == E_INVALIDARG) return "the path is too long for the filter";
    switch (probe.verdict) {
    case ClipProbe::Verdict::NotFound:
        return "not found";
    case ClipProbe::Verdict::Unreadable:
        return "cannot be opened: " + ErrorText(probe.openError);
    case ClipProbe::Verdict::Folder:
        return "a folder, not a clip file";
    case ClipProbe::Verdict::Examined:
        break;
    }

    // The stream facts are used only from here on: the other verdicts come from a file that was
    // not probed or could not be opened.
    const DvFileFacts& facts = probe.stream.facts;
    const bool raw = facts.kind == DvFileKind::RawDv;
    switch (probe.stream.verdict) {
    case DvFileVerdict::NotRecognised:
        return std::string("not a DV file: neither an AVI file nor DV frames; taken are ") + kClipKinds;
    case DvFileVerdict::Damaged:
        return "a damaged AVI file: its chunks run past the lists that hold them, or its headers, index "
               "or frame list are incomplete or name streams it does not declare";
    case DvFileVerdict::NoDvStream:
        return NoDvStreamReason(facts);
    case DvFileVerdict::NotWholeFrames:
        return raw ? "a raw DV file whose frames are not 25 Mbit/s SD DV frames of 120,000 or 144,000 bytes"
                   : "a type-2 DV AVI whose DV stream's chunks are not whole SD DV frames (of 120,000 or 144,000 "
                     "bytes)";
    case DvFileVerdict::NoFrame:
        return raw ? "a raw DV file shorter than one frame" : "a type-2 DV AVI whose DV stream holds no frame";
    case DvFileVerdict::NoFrameRate:
        return "its stream header gives no frame rate";
    case DvFileVerdict::OversizedBuffer:
        return "its stream header claims frames larger than any DV frame (the file looks damaged)";
    case DvFileVerdict::ReadFailed:
        return "cannot be read";
    case DvFileVerdict::Taken:
        break;
    }
    if (facts.length == 0) return "the clip holds no frames";

    const std::string outside = RangeOutsideClip(probe, firstFrame, frameCount);
    if (!outside.empty()) return outside;

    const DVINFO& info = probe.stream.dvInfo;
    // With no clip admitted yet there is no system to differ from. Only the masked bits are
    // compared, so differences elsewhere in the AAUX packs do not count.
    if (firstAdmitted != nullptr &&
        (info.dwDVAAuxSrc & kDvSystemSignatureMask) != (firstAdmitted->stream.dvInfo.dwDVAAuxSrc & kDvSystemSignatureMask))
        return "another DV system (" + DvSystemName(info) + ") than the first clip's (" +
               DvSystemName(firstAdmitted->stream.dvInfo) + ")";

    // Every header the probe reads is sound: what the filter saw and the probe did not is in the
    // file's frames further on.
    return "refused by the filter (" + ErrorText(addResult) + "): the file looks damaged or incomplete";
}

}  // namespace dvclip
