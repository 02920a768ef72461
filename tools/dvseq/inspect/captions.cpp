/*
 * Turns a slice of caption entries into SRT or WebVTT text and works out caption file names.
 * CaptionText groups neighbouring frames into cues, and TimeText derives each time from a frame
 * number counted from the start of the slice, so every file begins at zero.
 */
#include "dvseq/inspect/captions.h"

#include "dvseq/inspect/pack_text.h"

#include <cstdio>
#include <cwctype>

namespace dvclip {

namespace {

// Only the path is lowered, so the extension must be passed in lower case.
bool EndsWith(const std::wstring& path, const wchar_t* extension) {
    const std::wstring wanted(extension);
    if (path.size() < wanted.size()) return false;
    for (size_t i = 0; i < wanted.size(); ++i)
        if (std::towlower(path[path.size() - wanted.size() + i]) != wanted[i]) return false;
    return true;
}

// "00:01:02,480" (SRT) or "00:01:02.480" (WebVTT): the time of a frame from the file's start.
std::string TimeText(size_t frame, DvSystem system, CaptionFormat format) {
    // Computed from the frame number each time, so rounding errors do not add up. Adding half the
    // rate rounds to the nearest millisecond: frame 2 of 525/60 gives (2002000 + 15000) / 30000 =
    // 67.
    const unsigned long long ms =
        (static_cast<unsigned long long>(frame) * TraitsOf(system).scale * 1000 + TraitsOf(system).rate / 2) /
        TraitsOf(system).rate;
    char text[32];
    std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu%c%03llu", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                  format == CaptionFormat::Srt ? ',' : '.', ms % 1000);
    return text;
}

// The recorder's clock tick that a caption stands for.
bool SameSecond(const CaptionFrame& a, const CaptionFrame& b) {
    // Two frames without a date count as the same second; one with and one without do not.
    if (a.hasRecorded != b.hasRecorded) return false;
    return !a.hasRecorded || DvRecordedSeconds(a.recorded) == DvRecordedSeconds(b.recorded);
}

std::string CueText(const CaptionFrame& frame) {
    return (frame.hasRecorded ? RecordedText(frame.recorded) : std::string("no recording date")) + "\n" +
           (frame.hasTimecode ? TimecodeText(frame.timecode) : std::string("no timecode")) + "\n";
}

}  // namespace

bool CaptionFormatOf(const std::wstring& path, CaptionFormat* format) {
    if (EndsWith(path, L".srt")) {
        *format = CaptionFormat::Srt;
        return true;
    }
    if (EndsWith(path, L".vtt")) {
        *format = CaptionFormat::Vtt;
        return true;
    }
    return false;
}

std::string CaptionText(const std::vector<CaptionFrame>& frames, size_t first, size_t count, DvSystem system,
                        CaptionFormat format) {
    std::string text = format == CaptionFormat::Vtt ? "WEBVTT\n\n" : "";
    // At most a second of frames to a caption: 25, or 30 at 30000/1001.
    const size_t second = (TraitsOf(system).rate + TraitsOf(system).scale - 1) / TraitsOf(system).scale;
    unsigned number = 0;
    for (size_t start = 0; start < count;) {
        size_t end = start + 1;
        // The bound is tested first, which keeps the lookup inside the slice. A frame that carries
        // a break is left for the next cue, which it opens. Without breaks or dates, 40 frames of
        // 625/50 become two cues, 0 to 1.000 s and 1.000 to 1.600 s.
        while (end < count && end - start < second && !frames[first + end].breakHere &&
               SameSecond(frames[first + start], frames[first + end]))
            ++end;
        // SRT cues are numbered from 1; WebVTT cues go without a number.
        if (format == CaptionFormat::Srt) text += std::to_string(++number) + "\n";
        text += TimeText(start, system, format) + " --> " + TimeText(end, system, format) + "\n" +
                CueText(frames[first + start]) + "\n";
        // The next cue starts on the frame where this one ended, so the cues leave no gap.
        start = end;
    }
    return text;
}

// Folder and extension come from the captions path, the name from the part: C:\subs\run.srt and
// D:\out\tape2.avi give C:\subs\tape2.srt.
std::wstring CaptionPathOfPart(const std::wstring& captionsPath, const std::wstring& partPath) {
    const size_t folderEnd = captionsPath.find_last_of(L"\\/");
    const std::wstring folder = folderEnd == std::wstring::npos ? L"" : captionsPath.substr(0, folderEnd + 1);
    // A dot ahead of the last separator belongs to a folder name and is not taken for an
    // extension.
    const size_t dot = captionsPath.find_last_of(L'.');
    const std::wstring extension = dot == std::wstring::npos || (folderEnd != std::wstring::npos && dot < folderEnd)
                                       ? L""
                                       : captionsPath.substr(dot);
    const size_t nameStart = partPath.find_last_of(L"\\/");
    std::wstring name = nameStart == std::wstring::npos ? partPath : partPath.substr(nameStart + 1);
    const size_t partDot = name.find_last_of(L'.');
    if (partDot != std::wstring::npos) name.resize(partDot);
    return folder + name + extension;
}

}  // namespace dvclip
