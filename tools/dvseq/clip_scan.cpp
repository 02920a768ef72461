/*
 * Reads a clip's frames in order and gathers what they tell: the breaks between them, their
 * damage, and the first and last packs. ScanClip does this in one pass with a single reader and
 * can hand a report on each frame to a visitor. ReadFrameAt opens a reader for just one frame,
 * which WholeFramesOf builds on to search for the place where a short file ends.
 */
#include "clip_scan.h"

#include "error_text.h"
#include "windows_path.h"

#include "base/unique_resource.h"
#include "engine/clip_engine.h"
#include "engine/clip_reader.h"
#include "engine/dv_stream_probe.h"

#include <cstring>

namespace dvclip {

namespace {

// The reader opened on frame `first` of the clip.
HRESULT OpenAt(ClipReader* reader, const std::wstring& path, DWORD first, ClipFormat* format) {
    return reader->Open(path.c_str(), first, ClipEngine::kDefaultFrameSize, format);
}

std::string KindName(DvFileKind kind) {
    switch (kind) {
    case DvFileKind::Type1Avi: return "type-1";
    case DvFileKind::Type2Avi: return "type-2";
    case DvFileKind::RawDv: return "raw";
    }
    return "raw";
}

bool FrameIsWhole(const std::wstring& path, DWORD frame) {
    std::vector<BYTE> bytes;
    return ReadFrameAt(path, frame, &bytes);
}

}  // namespace

bool ScanClip(const ClipRange& range, double gapSeconds, ClipDetails* details, std::string* failure,
              const FrameVisitor& visit) {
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
        *failure = "cannot read its frames: " + ErrorText(hr);
        return false;
    }
    details->frameSize = format.frameSize;
    std::vector<BYTE> buffer(format.frameSize);
    DvBreakFinder finder(gapSeconds);
    DvFramePacks packs;
    FrameReport report;
    for (DWORD n = 0; n < range.frameCount; ++n) {
        hr = reader.ReadFrame(buffer.data());
        if (FAILED(hr)) {
            // A clip file that ends early has said all it can; any other failure says nothing.
            if (hr == E_FAIL) break;
            *failure = "cannot read frame " + std::to_string(range.firstFrame + n) + ": " + ErrorText(hr);
            return false;
        }
        // Counted after the read, so when a short file ends the loop early, framesRead stays below
        // range.frameCount although the scan succeeds.
        ++details->framesRead;
        const bool isDv = ReadDvFramePacks(buffer.data(), buffer.size(), &packs);
        // Copied before Take moves the finder on, because a break records the packs on both sides
        // of it.
        const DvFramePacks before = finder.Last();
        const unsigned kinds = finder.Take(isDv ? &packs : nullptr);
        // Widened before the addition, so that a high first frame cannot wrap.
        const ULONGLONG frame = ULONGLONG(range.firstFrame) + n;
        if (kinds != 0) details->breaks.push_back({frame, kinds, before, finder.Last()});
        ScanDvFrameDamage(buffer.data(), buffer.size(), &report.damage);
        details->damage.Take(frame, report.damage, format.frameSize);
        // The report, and the packs it points to, are overwritten by the next frame; a visitor has
        // to copy what it wants to keep.
        if (visit) {
            report.frame = frame;
            report.packs = isDv ? &packs : nullptr;
            report.breakKinds = kinds;
            visit(report);
        }
    }
    details->sawDv = finder.SawFrame();
    details->first = finder.First();
    details->last = finder.Last();
    return true;
}

bool ReadFrameAt(const std::wstring& path, DWORD frame, std::vector<BYTE>* bytes) {
    ClipReader reader;
    ClipFormat format;
    if (FAILED(OpenAt(&reader, path, frame, &format))) return false;
    // The vector is resized before the read, so its contents count only when the answer is true.
    bytes->resize(format.frameSize);
    return SUCCEEDED(reader.ReadFrame(bytes->data()));
}

DWORD WholeFramesOf(const ClipRange& range) {
    // One read of the last frame settles a complete file. A count of 0 is tested first, since
    // subtracting 1 from it would wrap.
    if (range.frameCount == 0 || FrameIsWhole(range.path, range.firstFrame + range.frameCount - 1))
        return range.frameCount;
    // Frames before `whole` are there, frame `missing` is not: the file ends somewhere between.
    DWORD whole = 0, missing = range.frameCount - 1;
    // Halving relies on no frame being readable after the first missing one. With 10 frames asked
    // for and 6 there, the bounds start at 0 and 9; the middles 4, 7, 6 and 5 move them to 5 and
    // 9, 5 and 7, 5 and 6, then 6 and 6, and the answer is 6.
    while (whole < missing) {
        const DWORD middle = whole + (missing - whole) / 2;
        if (FrameIsWhole(range.path, range.firstFrame + middle))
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
