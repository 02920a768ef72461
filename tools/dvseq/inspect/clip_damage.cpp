/*
 * Sums the damage of single frames into totals for a clip, and words both the totals and single
 * frames as text or JSON. Take folds one scanned frame after another into a ClipDamage, and the
 * run helpers join neighbouring frame numbers, so frames must come in rising order. ClipDamageText
 * and WriteClipDamageJson read the totals once the last frame is in. FrameReportText and
 * WriteFrameReportJson work from one FrameReport alone and need no totals.
 */
#include "dvseq/inspect/clip_damage.h"

#include "dvseq/inspect/pack_text.h"

#include "avi/avi_format.h"

#include <cstdio>

namespace dvclip {

namespace {

// One takes the singular and everything else the plural, zero included: "1 block", "0 blocks".
std::string Count(ULONGLONG count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Indexed by STA value, so 10 gives 'A'; the text lists and the JSON keys share it.
const char* kStaDigits = "0123456789ABCDEF";

// "3 concealed (STA 2: 2, STA A: 1)": the video blocks of a kind, by STA value.
std::string VideoBlocksText(const DvFrameDamage& damage, bool concealed) {
    // The loop starts at 1, so blocks with STA 0 are not listed. DvStaIsConcealed puts each other
    // value in one of two kinds, so a call with true and a call with false do not name the same
    // value.
    std::string values;
    for (unsigned sta = 1; sta < 16; ++sta) {
        if (DvStaIsConcealed(sta) != concealed || damage.videoBlocksBySta[sta] == 0) continue;
        values += (values.empty() ? "" : ", ") + std::string("STA ") + kStaDigits[sta] + ": " +
                  std::to_string(damage.videoBlocksBySta[sta]);
    }
    return values;
}

}  // namespace

// A frame that is not DV has no blocks to judge one by one, so its whole size counts: 144000 bytes
// in blocks of 80 make 1800 damaged blocks, which lets it rank against DV frames.
DWORD DamagedBlocksOf(const DvFrameDamage& damage, DWORD frameSize) {
    return damage.dv ? damage.DamagedBlocks() : frameSize / kDifBlockSize;
}

void ClipDamage::Take(ULONGLONG frame, const DvFrameDamage& damage, DWORD frameSize) {
    // Frames without damage leave before anything is counted, so the totals and the runs hold
    // damaged frames only.
    if (!damage.Any()) return;
    ++frames;
    const DWORD blocks = DamagedBlocksOf(damage, frameSize);
    damagedBlocks += blocks;
    if (!damage.dv) {
        // Such a frame counts under both, so notDvFrames is a part of incoherentFrames and must
        // not be added to it.
        ++notDvFrames;
        ++incoherentFrames;
    } else {
        // Each comparison adds 0 or 1. One frame can carry several kinds, so these counts may add
        // up to more than frames.
        concealedFrames += damage.videoConcealedBlocks != 0;
        videoErrorFrames += damage.videoErrorBlocks != 0;
        audioErrorFrames += damage.AudioDamaged();
        incoherentFrames += damage.misplacedBlocks != 0;
        videoConcealedBlocks += damage.videoConcealedBlocks;
        videoErrorBlocks += damage.videoErrorBlocks;
    }
    // The strict comparison keeps the earlier frame on a tie.
    if (blocks > worstBlocks) {
        worstBlocks = blocks;
        worstFrame = frame;
    }
    AddFrameToRuns(frame, &runs);
}

void AddFrameToRuns(ULONGLONG frame, std::vector<FrameRun>* runs) {
    // first + count is the number just after the run: {40, 9} covers 40 to 48, so 49 makes it {40,
    // 10}, while 51 starts {51, 1}. Only the last run is looked at, so a number out of order
    // starts a run of its own.
    if (!runs->empty() && runs->back().first + runs->back().count == frame)
        ++runs->back().count;
    else
        runs->push_back({frame, 1});
}

std::string FrameRunsText(const std::vector<FrameRun>& runs) {
    std::string text;
    for (const FrameRun& run : runs)
        text += (text.empty() ? "" : ", ") + std::to_string(run.first) +
                (run.count == 1 ? "" : "-" + std::to_string(run.first + run.count - 1));
    return text;
}

// The second number is a count, whereas FrameRunsText prints the last frame of the run.
void WriteFrameRunsJson(JsonWriter* json, const std::vector<FrameRun>& runs) {
    json->BeginArray();
    for (const FrameRun& run : runs) {
        json->BeginArray();
        json->Number(std::int64_t(run.first));
        json->Number(std::int64_t(run.count));
        json->EndArray();
    }
    json->EndArray();
}

std::string ClipDamageText(const ClipDamage& damage) {
    // Leaving here also keeps worstFrame, still 0 without damage, from being printed as if frame 0
    // were the worst.
    if (damage.frames == 0) return "  damage:     none in the frames\n";
    std::string text = "  damage:     " + Count(damage.frames, "frame", "frames") + " (" +
                       Count(damage.damagedBlocks, "block", "blocks") + "), the worst frame " +
                       std::to_string(damage.worstFrame) + " (" + Count(damage.worstBlocks, "block", "blocks") + ")\n";
    text += "    video concealed:     " + Count(damage.concealedFrames, "frame", "frames") + ", " +
            Count(damage.videoConcealedBlocks, "block", "blocks") + "\n";
    text += "    video not concealed: " + Count(damage.videoErrorFrames, "frame", "frames") + ", " +
            Count(damage.videoErrorBlocks, "block", "blocks") + "\n";
    text += "    audio errors:        " + Count(damage.audioErrorFrames, "frame", "frames") + "\n";
    text += "    incoherent:          " + Count(damage.incoherentFrames, "frame", "frames");
    if (damage.notDvFrames != 0) text += " (" + std::to_string(damage.notDvFrames) + " not DV at all)";
    return text + "\n    damaged frames:      " + FrameRunsText(damage.runs) + "\n";
}

void WriteClipDamageJson(JsonWriter* json, const ClipDamage& damage) {
    json->BeginObject();
    json->Key("frames");
    json->Number(std::int64_t(damage.frames));
    json->Key("video_concealed_frames");
    json->Number(std::int64_t(damage.concealedFrames));
    json->Key("video_error_frames");
    json->Number(std::int64_t(damage.videoErrorFrames));
    json->Key("video_concealed_blocks");
    json->Number(std::int64_t(damage.videoConcealedBlocks));
    json->Key("video_error_blocks");
    json->Number(std::int64_t(damage.videoErrorBlocks));
    json->Key("audio_error_frames");
    json->Number(std::int64_t(damage.audioErrorFrames));
    json->Key("incoherent_frames");
    json->Number(std::int64_t(damage.incoherentFrames));
    json->Key("not_dv_frames");
    json->Number(std::int64_t(damage.notDvFrames));
    json->Key("damaged_blocks");
    json->Number(std::int64_t(damage.damagedBlocks));
    json->Key("worst_frame");
    // 0 is a real frame number, so a clip without damage writes null here, while
    // worst_frame_blocks stays 0.
    damage.frames != 0 ? json->Number(std::int64_t(damage.worstFrame)) : json->Null();
    json->Key("worst_frame_blocks");
    json->Number(std::int64_t(damage.worstBlocks));
    json->Key("ranges");
    WriteFrameRunsJson(json, damage.runs);
    json->EndObject();
}

std::string FrameReportText(const FrameReport& report) {
    std::string text = "frame " + std::to_string(report.frame) + ":";
    // Without packs the line ends here, so the damage counts and breaks of such a frame show only
    // in the JSON.
    if (report.packs == nullptr) return text + " not DV\n";
    const DvFramePacks& packs = *report.packs;
    text += " timecode " + (packs.hasTimecode ? TimecodeText(packs.timecode) : std::string("none"));
    text += ", recorded " + (packs.hasRecorded ? RecordedText(packs.recorded) : std::string("none"));
    const DvFrameDamage& d = report.damage;
    if (d.videoConcealedBlocks != 0)
        text += ", video concealed " + std::to_string(d.videoConcealedBlocks) + " (" + VideoBlocksText(d, true) + ")";
    if (d.videoErrorBlocks != 0)
        text += ", video not concealed " + std::to_string(d.videoErrorBlocks) + " (" + VideoBlocksText(d, false) + ")";
    if (d.audioErrorSamples != 0)
        text += ", audio error samples " + std::to_string(d.audioErrorSamples) + " in " +
                Count(d.audioErrorBlocks, "block", "blocks");
    if (d.audioNoPackBlocks != 0) text += ", audio blocks without packs " + std::to_string(d.audioNoPackBlocks);
    if (d.misplacedBlocks != 0)
        text += ", blocks out of place " + std::to_string(d.misplacedBlocks) + " (" + std::to_string(d.blankBlocks) +
                " blank)";
    if (report.breakKinds != 0) {
        std::string names;
        for (const std::string& name : BreakKindNames(report.breakKinds)) names += (names.empty() ? "" : ", ") + name;
        text += ", break: " + names;
    }
    return text + "\n";
}

// Every member is written whatever its value, unlike the text, which leaves out zero counts, so a
// script finds the same keys for each frame.
void WriteFrameReportJson(JsonWriter* json, std::int64_t clip, const FrameReport& report) {
    const DvFrameDamage& d = report.damage;
    json->BeginObject();
    json->Key("clip");
    json->Number(clip);
    json->Key("frame");
    json->Number(std::int64_t(report.frame));
    json->Key("dv");
    json->Bool(report.packs != nullptr);
    json->Key("timecode");
    // The null test must come first, since packs is null for a frame that is not DV.
    report.packs != nullptr&& report.packs->hasTimecode ? json->String(TimecodeText(report.packs->timecode))
                                                        : json->Null();
    json->Key("recorded");
    report.packs != nullptr&& report.packs->hasRecorded ? json->String(RecordedText(report.packs->recorded, 'T'))
                                                        : json->Null();
    json->Key("video_concealed_blocks");
    json->Number(std::int64_t(d.videoConcealedBlocks));
    json->Key("video_error_blocks");
    json->Number(std::int64_t(d.videoErrorBlocks));
    json->Key("video_blocks_by_sta");
    json->BeginObject();
    // Concealed and unconcealed values share this object, keyed by one hexadecimal digit. Zero
    // counts are left out, so the object can be empty.
    for (unsigned sta = 1; sta < 16; ++sta) {
        if (d.videoBlocksBySta[sta] == 0) continue;
        json->Key(std::string(1, kStaDigits[sta]));
        json->Number(std::int64_t(d.videoBlocksBySta[sta]));
    }
    json->EndObject();
    json->Key("audio_error_samples");
    json->Number(std::int64_t(d.audioErrorSamples));
    json->Key("audio_error_blocks");
    json->Number(std::int64_t(d.audioErrorBlocks));
    json->Key("audio_no_pack_blocks");
    json->Number(std::int64_t(d.audioNoPackBlocks));
    json->Key("misplaced_blocks");
    json->Number(std::int64_t(d.misplacedBlocks));
    json->Key("blank_blocks");
    json->Number(std::int64_t(d.blankBlocks));
    json->Key("breaks");
    WriteBreakKindsJson(json, report.breakKinds);
    json->EndObject();
}

}  // namespace dvclip
