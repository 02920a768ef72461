// Reads what the frames of a clip say about themselves, through the engine's clip reader (the
// reader the filter plays with, so the frames are the very ones a run would write).
#pragma once

#include "dvseq/clips/clip_frame_reader.h"
#include "dvseq/clips/clip_range.h"
#include "dvseq/inspect/clip_damage.h"

#include "avi/avi_sound_stream.h"
#include "avi/dv_break_finder.h"
#include "avi/dv_frame_packs.h"

#include <functional>
#include <string>
#include <vector>

namespace dvclip {

// Where a range stops being one recording: frame is the clip's own frame number.
struct ClipBreak {
    ULONGLONG frame = 0;
    unsigned kinds = 0;   // DvBreakKind bits
    DvFramePacks before;  // the last known values before the frame
    DvFramePacks after;   // the values from the frame on
};

struct ClipDetails {
    ClipRequest range;
    std::string kind;  // "type-1", "type-2" or "raw"
    // Where the frames' sound comes from, and a type-2 file's sound stream (avi_sound_stream.h).
    SoundOrigin soundOrigin = SoundOrigin::None;
    AviSoundStream soundStream;
    DWORD frameSize = 0;
    DWORD framesRead = 0;   // whole frames read; fewer than range.frameCount when the file ends early
    std::string endReason;  // then why, in the file's own terms
    bool sawDv = false;     // some frame was a DV frame; first and last tell what the frames said
    DvFramePacks first;     // the first known value of each field
    DvFramePacks last;      // the last known value of each field
    std::vector<ClipBreak> breaks;
    ClipDamage damage;  // what the frames' own marks tell of the tape's damage
    // The frames that are no DV frame at all (zeros or garbage, as a crash or a power cut
    // leaves at the end of a capture), in the clip's own frame numbers.
    std::vector<FrameRun> notDv;
    // The frames their writer dropped (empty chunks of the DV stream), each read as the frame
    // before it.
    std::vector<FrameRun> dropped;
};

// Called with every frame read, in order: its number, packs, damage and breaks.
using FrameVisitor = std::function<void(const FrameReport&)>;

// Reads the range frame by frame. A file that ends before the range does is no failure: it
// shows in framesRead. False, with the reason, when the clip cannot be opened or read.
bool ScanClip(const ClipRequest& range, double gapSeconds, ClipDetails* details, std::string* failure,
              const FrameVisitor& visit = nullptr);

// How many frames of the range, from its first on, the file holds whole. Looks at a frame with
// each step of a bisection, so a long capture costs a few dozen reads.
DWORD WholeFramesOf(ClipFrameReader& frames, const ClipRequest& range);

// WholeFramesOf for every range, with one look for each file however many ranges of it there are:
// the frames a file holds whole from the first frame any range asks of it up to the last.
std::vector<DWORD> WholeFramesOfRanges(ClipFrameReader& frames, const std::vector<ClipRequest>& ranges);

// The kind of clip file, from its first bytes: "type-1" (one interleaved DV stream), "type-2"
// (DV video with the sound in a stream of its own) or "raw" (no AVI headers: DV frames).
std::string ClipFileKind(const std::wstring& path);

}  // namespace dvclip
