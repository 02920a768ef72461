// The damage of a clip's frames, frame by frame (avi/dv_frame_damage.h) summed up for a report:
// how many frames carry each kind, the worst frame, and the runs of damaged frames in the
// clip's own frame numbers; and the text and JSON of --info and --frames that tell it.
#pragma once

#include "dvseq/console/json_writer.h"

#include "avi/dv_frame_damage.h"
#include "avi/dv_frame_packs.h"

#include "base/platform.h"

#include <string>
#include <vector>

namespace dvclip {

struct FrameRun {
    ULONGLONG first = 0;
    ULONGLONG count = 0;
};

// Adds frame, which follows every frame added before, to runs: the last run made longer, or a
// run of its own.
void AddFrameToRuns(ULONGLONG frame, std::vector<FrameRun>* runs);
// "12, 40-49", for a person.
std::string FrameRunsText(const std::vector<FrameRun>& runs);
// [[12, 1], [40, 10]]: each run's first frame and count.
void WriteFrameRunsJson(JsonWriter* json, const std::vector<FrameRun>& runs);

struct ClipDamage {
    ULONGLONG frames = 0;            // frames with any damage
    ULONGLONG concealedFrames = 0;   // with video the deck concealed
    ULONGLONG videoErrorFrames = 0;  // with video it did not
    ULONGLONG audioErrorFrames = 0;  // with error samples or blank audio packs
    ULONGLONG incoherentFrames = 0;  // with blocks out of place, or not DV at all
    ULONGLONG notDvFrames = 0;
    ULONGLONG videoConcealedBlocks = 0;
    ULONGLONG videoErrorBlocks = 0;
    ULONGLONG damagedBlocks = 0;  // every damaged block of every frame; a frame not DV counts whole
    ULONGLONG worstFrame = 0;     // the frame with the most damaged blocks (the first of them)
    DWORD worstBlocks = 0;
    std::vector<FrameRun> runs;  // damaged frames, in order, consecutive ones joined

    // Takes frame `frame` (the clip's number) of frameSize bytes, scanned.
    void Take(ULONGLONG frame, const DvFrameDamage& damage, DWORD frameSize);
};

// The damaged blocks of a frame for comparing frames: every block when it is not DV.
DWORD DamagedBlocksOf(const DvFrameDamage& damage, DWORD frameSize);

// --info: "  damage:     ..." lines, or one line saying there is none.
std::string ClipDamageText(const ClipDamage& damage);
// --info --json: the clip's "damage" member.
void WriteClipDamageJson(JsonWriter* json, const ClipDamage& damage);

// --frames: one frame that has damage or begins a new scene. breakKinds: DvBreakKind bits.
struct FrameReport {
    ULONGLONG frame = 0;
    const BYTE* bytes = nullptr;  // the frame itself, valid during the call
    DWORD size = 0;
    const DvFramePacks* packs = nullptr;  // null when the frame is not DV
    DvFrameDamage damage;
    unsigned breakKinds = 0;
};
std::string FrameReportText(const FrameReport& report);
// clip: the clip's place in the run, from 1.
void WriteFrameReportJson(JsonWriter* json, std::int64_t clip, const FrameReport& report);

}  // namespace dvclip
