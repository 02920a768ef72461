/*
 * Reads a range of a clip frame by frame and gathers what the frames tell, and finds how much of a
 * file can be read at all. ScanClip probes the file, opens a reader on the first frame, then
 * passes each frame through the pack reader, the break finder and the damage scan before handing
 * it to the visitor. WholeFramesOf finds the end of the whole frames by bisection, and
 * WholeFramesOfRanges shares one such search among the ranges of a file.
 */
#include "dvseq/inspect/clip_scan.h"

#include "dvseq/console/error_text.h"
#include "dvseq/inspect/frame_read_failure.h"

#include "base/unique_resource.h"
#include "engine/clip_engine.h"
#include "engine/clip_reader.h"
#include "engine/dv_stream_probe.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

namespace dvclip {

namespace {

// The reader opened on frame `first` of the clip.
HRESULT OpenAt(ClipReader* reader, const std::wstring& path, DWORD first, ClipFormat* format) {
    return reader->Open(path.c_str(), first, format);
}

std::string KindName(DvFileKind kind) {
    switch (kind) {
    case DvFileKind::Type1Avi: return "type-1";
    case DvFileKind::Type2Avi: return "type-2";
    case DvFileKind::RawDv: return "raw";
    }
    return "raw";
}

// The bytes are thrown away; only success counts. Any failed read, whatever its cause, makes the
// frame count as not whole.
bool FrameIsWhole(ClipFrameReader& frames, const std::wstring& path, DWORD frame) {
    std::vector<BYTE> bytes;
    return SUCCEEDED(frames.Read(path, frame, &bytes));
}

}  // namespace

bool ScanClip(const ClipRequest& range, double gapSeconds, ClipDetails* details, std::string* failure,
              const FrameVisitor& visit) {
    // The counts, runs and breaks below are added to, not reset, so details must come in fresh.
    // After a false return it may be partly filled.
    details->range = range;
    DvStreamProbe probe;
    ProbeDvStream(range.path.c_str(), &probe);
    details->kind = KindName(probe.facts.kind);
    details->soundOrigin = SoundOriginOf(probe.facts);
    details->soundStream = probe.facts.soundStream;
    ClipReader reader;
    ClipFormat format;
    HRESULT hr = OpenAt(&reader, range.path, range.firstFrame, &format);
    if (FAILED(hr)) {
        *failure = "cannot read frame " + std::to_string(range.firstFrame) + ": " +
                   FrameReadFailure(range.path, range.firstFrame, hr);
        return false;
    }
    details->frameSize = format.frameSize;
    // One buffer serves all frames, so a visitor that wants to keep a frame must copy it.
    std::vector<BYTE> buffer(format.frameSize);
    DvBreakFinder finder(gapSeconds);
    DvFramePacks packs;
    FrameReport report;
    for (DWORD n = 0; n < range.frameCount; ++n) {
        hr = reader.ReadFrame(buffer.data());
        // E_FAIL alone is taken as the end of the file: the loop stops and the scan still succeeds
        // with the frames it has. Any other error fails the whole scan.
        if (FAILED(hr)) {
            // A clip file that ends early has said all it can, and why it ends is told with it.
            if (hr == E_FAIL) {
                details->endReason = ReadFailureText(reader, hr);
                break;
            }
            *failure = "cannot read frame " + std::to_string(range.firstFrame + n) + ": " + ReadFailureText(reader, hr);
            return false;
        }
        ++details->framesRead;
        const bool isDv = ReadDvFramePacks(buffer.data(), buffer.size(), &packs);
        // Copied before Take, which moves the finder's last known values on to this frame;
        // afterwards the values before a break would be gone.
        const DvFramePacks before = finder.Last();
        // A frame that is not DV is passed as null rather than skipped, so the finder is called
        // once for each frame read.
        const unsigned kinds = finder.Take(isDv ? &packs : nullptr);
        const ULONGLONG frame = ULONGLONG(range.firstFrame) + n;
        if (kinds != 0) details->breaks.push_back({frame, kinds, before, finder.Last()});
        if (!isDv) AddFrameToRuns(frame, &details->notDv);
        if (reader.LastFrameRepeated()) AddFrameToRuns(frame, &details->dropped);
        ScanDvFrameDamage(buffer.data(), buffer.size(), &report.damage);
        details->damage.Take(frame, report.damage, format.frameSize);
        if (visit) {
            report.frame = frame;
            report.bytes = buffer.data();
            report.size = format.frameSize;
            report.packs = isDv ? &packs : nullptr;
            report.breakKinds = kinds;
            visit(report);
        }
    }
    // Set after the loop, so a file that ended early gets them too.
    details->sawDv = finder.SawFrame();
    details->first = finder.First();
    details->last = finder.Last();
    return true;
}

std::vector<DWORD> WholeFramesOfRanges(ClipFrameReader& frames, const std::vector<ClipRequest>& ranges) {
    // Each file's span: from the first frame any range of it asks for to the end of the last.
    std::map<std::wstring, std::pair<ULONGLONG, ULONGLONG>> spans;
    for (const ClipRequest& range : ranges) {
        // Ranges of one file are merged into one span: 50 frames from 100 and 20 from 300 give 100
        // to 320, end excluded. Gaps between the ranges fall inside the span.
        const ULONGLONG end = ULONGLONG(range.firstFrame) + range.frameCount;
        auto found = spans.emplace(range.path, std::make_pair(ULONGLONG(range.firstFrame), end));
        if (found.second) continue;
        found.first->second.first = std::min(found.first->second.first, ULONGLONG(range.firstFrame));
        found.first->second.second = std::max(found.first->second.second, end);
    }
    // Where each file's whole frames end, within its span.
    std::map<std::wstring, ULONGLONG> wholeEnds;
    for (const auto& span : spans) {
        const ClipRequest all = ClipOfFrames(span.first, static_cast<DWORD>(span.second.first),
                                             static_cast<DWORD>(span.second.second - span.second.first));
        wholeEnds[span.first] = span.second.first + WholeFramesOf(frames, all);
    }
    std::vector<DWORD> whole;
    for (const ClipRequest& range : ranges) {
        const ULONGLONG wholeEnd = wholeEnds[range.path];
        // If the span from 100 to 320 holds 210 whole frames, wholeEnd is 310: the range from 100
        // gets its full 50, the one from 300 gets 10, and one starting at or past 310 would get 0.
        // Results keep the order of ranges.
        const ULONGLONG before = wholeEnd > range.firstFrame ? wholeEnd - range.firstFrame : 0;
        whole.push_back(static_cast<DWORD>(std::min<ULONGLONG>(before, range.frameCount)));
    }
    return whole;
}

DWORD WholeFramesOf(ClipFrameReader& frames, const ClipRequest& range) {
    // The last frame is tried first, so a complete range costs a single read. This and the
    // bisection rely on the whole frames coming first, with none after a missing one.
    if (range.frameCount == 0 || FrameIsWhole(frames, range.path, range.firstFrame + range.frameCount - 1))
        return range.frameCount;
    // Frames before `whole` are there, frame `missing` is not: the file ends somewhere between.
    DWORD whole = 0, missing = range.frameCount - 1;
    while (whole < missing) {
        // With 8 frames of which 5 are whole, frame 7 is missing, then 3 is there, 5 is not and 4
        // is, which ends at 5. middle stays below missing, so each step narrows the gap.
        const DWORD middle = whole + (missing - whole) / 2;
        if (FrameIsWhole(frames, range.path, range.firstFrame + middle))
            whole = middle + 1;
        else
            missing = middle;
    }
    return whole;
}

std::string ClipFileKind(const std::wstring& path) {
    DvStreamProbe probe;
    ProbeDvStream(path.c_str(), &probe);
    return KindName(probe.facts.kind);
}

}  // namespace dvclip
