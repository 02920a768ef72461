/*
 * Cuts scanned clips into scenes at the breaks the scan found and formats a scene as a cut-list
 * line. Scanning goes through the ranges in order, takes the DV system from the first clip that
 * showed DV, and holds later clips to it. A failing clip does not stop the loop, so one run
 * reports the trouble with every clip.
 */
#include "dvseq/inspect/scene_list.h"

#include "dvseq/console/console_messages.h"
#include "dvseq/inspect/pack_text.h"

#include "base/text_encoding.h"

namespace dvclip {

std::vector<Scene> ScenesOf(const ClipDetails& details) {
    std::vector<Scene> scenes;
    // Summed in 64 bits, as first frame plus count could overflow a DWORD.
    const ULONGLONG end = ULONGLONG(details.range.firstFrame) + details.framesRead;
    ULONGLONG start = details.range.firstFrame;
    DvFramePacks packs = details.first;
    // Closes the scene that began at start, so it must run before start and packs move to the next
    // one. A range from frame 100 with 300 frames read and a break at 250 gives 150 frames from
    // 100 and 150 from 250. A break on the very first frame adds no empty scene.
    auto add = [&](ULONGLONG until) {
        if (until > start) scenes.push_back({details.range.path, DWORD(start), DWORD(until - start), packs});
    };
    for (const ClipBreak& split : details.breaks) {
        add(split.frame);
        start = split.frame;
        packs = split.after;
    }
    add(end);
    return scenes;
}

std::string SceneLine(const Scene& scene, unsigned number) {
    std::string comment = "# scene " + std::to_string(number);
    comment += scene.start.hasRecorded ? ", recorded " + RecordedText(scene.start.recorded) : ", no recording date";
    comment += scene.start.hasTimecode ? ", timecode " + TimecodeText(scene.start.timecode) : ", no timecode";
    // In UTF-8, as dvseq reads a cut list.
    return "\"" + Utf8FromWide(scene.path) + "\" " + std::to_string(scene.firstFrame) + " " +
           std::to_string(scene.frameCount) + "    " + comment;
}

// Scenes of good clips are appended even when another clip fails, so on false the caller should
// discard the list.
bool ScanScenes(const std::vector<ClipRequest>& ranges, double gapSeconds, std::vector<Scene>* scenes) {
    bool good = true;
    bool haveSystem = false;
    DvSystem system = DvSystem::Pal625;
    for (size_t i = 0; i < ranges.size(); ++i) {
        const ClipRequest& range = ranges[i];
        ClipDetails details;
        std::string failure;
        if (!ScanClip(range, gapSeconds, &details, &failure)) {
            ReportError(range.origin + ": " + Utf8FromWide(range.path) + ": " + failure);
            good = false;
            continue;
        }
        // A clip in which no DV was seen neither sets the system nor is compared with it.
        if (details.sawDv && haveSystem && details.first.system != system) {
            ReportError(range.origin + ": " + Utf8FromWide(range.path) + ": another DV system (" +
                        SystemText(details.first.system) + ") than the first clip's (" + SystemText(system) + ")");
            good = false;
            continue;
        }
        if (details.sawDv && !haveSystem) {
            haveSystem = true;
            system = details.first.system;
        }
        // A short file is only warned of: the scenes are built from framesRead, not from the
        // requested count.
        if (details.framesRead < range.frameCount)
            ReportWarning(ClipName(i, range.path) + " ends after " + std::to_string(details.framesRead) + " of its " +
                          std::to_string(range.frameCount) + " frames; its scenes hold the whole ones");
        for (Scene& scene : ScenesOf(details)) scenes->push_back(scene);
    }
    return good;
}

}  // namespace dvclip
