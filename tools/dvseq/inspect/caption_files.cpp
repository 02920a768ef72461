/*
 * Reads the clips of a run again, builds one caption entry per frame in play order, then cuts that
 * list by the frame counts of the parts and writes a caption file for each slice. The entries must
 * add up to the frames of the parts before the first file is written, since a slice is found only
 * by counting.
 */
#include "dvseq/inspect/caption_files.h"

#include "dvseq/clips/clip_range.h"
#include "dvseq/inspect/captions.h"
#include "dvseq/inspect/clip_scan.h"
#include "dvseq/inspect/details_jobs.h"

#include "avi/dv_break_finder.h"

#include "base/text_encoding.h"

namespace dvclip {

std::wstring CaptionFileOf(const std::wstring& captionsPath, const std::wstring& outputPath, bool split) {
    return split ? CaptionPathOfPart(captionsPath, outputPath) : captionsPath;
}

bool WriteRunCaptions(const std::wstring& captionsPath, const std::vector<ClipRequest>& clips, double gapSeconds,
                      const std::vector<std::wstring>& partPaths, const std::vector<ULONGLONG>& partFrames, bool split,
                      std::vector<std::wstring>* written, std::string* failure) {
    // CaptionFormatOf leaves the format alone when it knows no extension, so such a path gets SRT.
    CaptionFormat format = CaptionFormat::Srt;
    CaptionFormatOf(captionsPath, &format);
    std::vector<ClipRequest> ranges;
    if (!ResolveClipRanges(clips, &ranges)) {
        *failure = "captions: the clips cannot be read again";
        return false;
    }
    // One finder over the whole output, so that a join that changes the recording is a break.
    DvBreakFinder finder(gapSeconds);
    // Lives outside the loop: the entries of all clips form one list, indexed by output frame.
    std::vector<CaptionFrame> frames;
    for (const ClipRequest& range : ranges) {
        ClipDetails details;
        const FrameVisitor visit = [&](const FrameReport& report) {
            const unsigned kinds = finder.Take(report.packs);
            const DvFramePacks& known = finder.Last();
            CaptionFrame frame;
            frame.hasRecorded = known.hasRecorded;
            frame.recorded = known.recorded;
            frame.hasTimecode = known.hasTimecode;
            frame.timecode = known.timecode;
            frame.breakHere = kinds != 0;
            frames.push_back(frame);
        };
        if (!ScanClip(range, gapSeconds, &details, failure, visit)) {
            *failure = "captions: " + Utf8FromWide(range.path) + ": " + *failure;
            return false;
        }
    }
    ULONGLONG total = 0;
    for (ULONGLONG count : partFrames) total += count;
    // With parts of 100 and 50 frames the list must hold 150 entries; one missing entry would
    // shift the captions after it.
    if (total != frames.size()) {
        *failure = "captions: the clips read again hold " + std::to_string(frames.size()) + " frames, the output " +
                   std::to_string(total);
        return false;
    }
    // The first frame's system sets the timing of every part.
    const DvSystem system = finder.First().system;
    size_t first = 0;
    for (size_t part = 0; part < partPaths.size() && part < partFrames.size(); ++part) {
        const std::wstring path = CaptionFileOf(captionsPath, partPaths[part], split);
        const size_t count = static_cast<size_t>(partFrames[part]);
        // A failure here leaves the files of earlier parts on disk, and they stay listed in
        // written.
        if (!WriteTextFile(path, CaptionText(frames, first, count, system, format), failure)) return false;
        written->push_back(path);
        first += count;
    }
    return true;
}

}  // namespace dvclip
