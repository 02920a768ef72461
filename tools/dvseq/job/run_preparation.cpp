#include "dvseq/job/run_preparation.h"

#include "dvseq/clips/clip_frame_reader.h"
#include "dvseq/clips/clip_range.h"
#include "dvseq/console/console_messages.h"
#include "dvseq/inspect/clip_scan.h"
#include "dvseq/inspect/frame_read_failure.h"
#include "dvseq/inspect/pack_text.h"
#include "dvseq/inspect/scene_list.h"
#include "dvseq/output/output_set.h"

#include "base/text_encoding.h"
#include "engine/dv_stream_probe.h"

#include <cwchar>
#include <map>
#include <set>

namespace dvclip {

namespace {

// --salvage: every range cut to its whole DV frames before the first frame that the file does
// not hold whole or that is no DV frame at all, with a word on each loss. The frames are read
// one by one: a frame of zeros or garbage can stand anywhere.
void Salvage(ClipFrameReader& frames, std::vector<ClipRequest>* ranges, double gapSeconds) {
    std::vector<ClipRequest> kept;
    const std::vector<DWORD> wholeFrames = WholeFramesOfRanges(frames, *ranges);
    for (size_t i = 0; i < ranges->size(); ++i) {
        ClipRequest range = (*ranges)[i];
        ClipDetails details;
        std::string failure;
        if (!ScanClip(range, gapSeconds, &details, &failure)) details.framesRead = wholeFrames[i];
        DWORD good = details.framesRead;
        std::string where =
            "ends after " + std::to_string(good) + " of " + std::to_string(range.frameCount) + " frames";
        if (!details.notDv.empty() && details.notDv.front().first - range.firstFrame < good) {
            good = static_cast<DWORD>(details.notDv.front().first - range.firstFrame);
            where = "holds no DV frame at frame " + std::to_string(details.notDv.front().first) + ", after " +
                    std::to_string(good) + " of " + std::to_string(range.frameCount) + " frames";
        }
        if (good < range.frameCount) {
            const ULONGLONG lostFrom = ULONGLONG(range.firstFrame) + good;
            const ULONGLONG lostTo = ULONGLONG(range.firstFrame) + range.frameCount - 1;
            ReportWarning("salvage: " + ClipName(i, range.path) + " " + where + ": " +
                          std::to_string(range.frameCount - good) + " frames lost, frames " + std::to_string(lostFrom) +
                          " to " + std::to_string(lostTo) + (good == 0 ? "; the clip is left out" : ""));
            range.frameCount = good;
        }
        if (range.frameCount != 0) kept.push_back(range);
    }
    ranges->swap(kept);
}

// Without --salvage a clip cut short is refused, whatever the run writes: the stream would end
// early and take every output with it, after all the playing.
bool AllWhole(ClipFrameReader& reader, const std::vector<ClipRequest>& ranges) {
    bool whole = true;
    const std::vector<DWORD> wholeFrames = WholeFramesOfRanges(reader, ranges);
    for (size_t i = 0; i < ranges.size(); ++i) {
        const ClipRequest& range = ranges[i];
        const DWORD frames = wholeFrames[i];
        if (frames == range.frameCount) continue;
        ReportError(ClipName(i, range.path) + " is cut short: its file holds " + std::to_string(frames) + " of the " +
                    std::to_string(range.frameCount) + " frames asked for (frames " +
                    std::to_string(ULONGLONG(range.firstFrame) + frames) + " to " +
                    std::to_string(ULONGLONG(range.firstFrame) + range.frameCount - 1) +
                    " are missing: " + FrameReadFailure(range.path, range.firstFrame + frames, E_FAIL) +
                    "); --salvage writes the whole ones");
        whole = false;
    }
    return whole;
}

// What a decoder relies on in the first and the last frame of each range, read once per range
// through one open reader per file; false for a frame that cannot be read or is no DV frame.
struct RangeEnds {
    bool known = false;
    DvFramePacks first, last;
};

RangeEnds EndsOf(ClipFrameReader& frames, const ClipRequest& range) {
    RangeEnds ends;
    std::vector<BYTE> bytes;
    if (FAILED(frames.Read(range.path, range.firstFrame, &bytes)) ||
        !ReadDvFramePacks(bytes.data(), bytes.size(), &ends.first))
        return ends;
    ends.last = ends.first;
    if (range.frameCount > 1 && (FAILED(frames.Read(range.path, range.firstFrame + range.frameCount - 1, &bytes)) ||
                                 !ReadDvFramePacks(bytes.data(), bytes.size(), &ends.last)))
        return ends;
    ends.known = true;
    return ends;
}

// A range that goes on with the next frame of the same file: the stream goes on there as the
// file does, so that is no join (a scene list's ranges of one capture meet that way).
bool Continues(const ClipRequest& from, const ClipRequest& to) {
    return ULONGLONG(from.firstFrame) + from.frameCount == to.firstFrame && from.path == to.path;
}

// Warns once per join of consecutive clips whose last and first frames differ in what a
// decoder relies on; false when strict refuses such a join. Each range's ends are read once, and
// only where a join needs them.
bool CheckJoins(ClipFrameReader& frames, const std::vector<ClipRequest>& ranges, bool strict) {
    size_t refused = 0;
    RangeEnds to;
    bool toRead = false;
    for (size_t i = 0; i + 1 < ranges.size(); ++i) {
        if (Continues(ranges[i], ranges[i + 1])) {
            toRead = false;
            continue;
        }
        const RangeEnds from = toRead ? to : EndsOf(frames, ranges[i]);
        to = EndsOf(frames, ranges[i + 1]);
        toRead = true;
        if (!from.known || !to.known) continue;
        const std::string changes = JoinChanges(from.last, to.first);
        if (changes.empty()) continue;
        const std::string text = "the join of " + ClipName(i, ranges[i].path) + " and " +
                                 ClipName(i + 1, ranges[i + 1].path) + " changes " + changes +
                                 "; a decoder keeps the first clip's format";
        if (strict) {
            ReportError(text);
            ++refused;
        } else {
            ReportWarning(text);
        }
    }
    if (refused != 0)
        ReportError("--strict refuses " + std::to_string(refused) + (refused == 1 ? " such join" : " such joins"));
    return refused == 0;
}

// --split-mb: as many frames in each part as its whole file can hold within the size; 0, with
// the reason reported, when not one fits.
ULONGLONG FramesPerPart(const Options& options, DWORD frameSize) {
    const ULONGLONG perPart =
        FramesThatFit(RunOutputFormat(options), ULONGLONG(options.splitMegabytes) << 20, frameSize);
    if (perPart == 0)
        ReportError("a part of " + std::to_string(options.splitMegabytes) + " MiB holds no frame of " +
                    std::to_string(frameSize) + " bytes");
    return perPart;
}

bool PlanPartsBySize(const Options& options, const std::vector<ClipRequest>& ranges, RunPlan* plan) {
    const ULONGLONG perPart = FramesPerPart(options, plan->frameSize);
    if (perPart == 0) return false;
    ULONGLONG frames = 0;
    for (const ClipRequest& range : ranges) frames += range.frameCount;
    for (; frames > perPart; frames -= perPart) plan->partFrames.push_back(perPart);
    if (frames != 0) plan->partFrames.push_back(frames);
    return true;
}

// --split-scenes: an output per scene, or with --split-mb per piece of a scene that fits in a
// part; with --name-by-date each is named by the recording date and time of its scene.
bool PlanScenes(const Options& options, const std::wstring& outputPath, const std::vector<ClipRequest>& ranges,
                RunPlan* plan) {
    std::vector<Scene> scenes;
    if (!ScanScenes(ranges, options.gapSeconds, &scenes)) return false;
    ULONGLONG perPart = 0;
    if (options.splitMegabytes != 0 && (perPart = FramesPerPart(options, plan->frameSize)) == 0) return false;
    std::vector<std::wstring> names;
    for (size_t i = 0; i < scenes.size(); ++i) {
        const Scene& scene = scenes[i];
        for (DWORD done = 0; done < scene.frameCount;) {
            const DWORD left = scene.frameCount - done;
            const DWORD frames = perPart != 0 && perPart < left ? static_cast<DWORD>(perPart) : left;
            plan->clips.push_back(
                ClipOfFrames(scene.path, scene.firstFrame + done, frames, "scene " + std::to_string(i + 1)));
            plan->partFrames.push_back(frames);
            names.push_back(DateName(scene.start, plan->partFrames.size()));
            done += frames;
        }
    }
    if (options.nameByDate) plan->partNames = UniquePartNames(outputPath, names);
    return true;
}

// A type-2 AVI carries its sound in a stream beside the DV frames, which the clip reader puts
// into the frames where DV can carry it. Where it cannot, the frames play silent: say so by
// name, since nothing else in the output would.
// Each file is probed once, however many of its ranges the run has: a long cut list of one file
// would otherwise pay a whole probe per range.
void WarnOfSoundLeftBeside(ClipFrameReader& frames, const std::vector<ClipRequest>& ranges) {
    std::map<std::wstring, bool> soundBeside;  // by path: a type-2 AVI with a stream beside its frames
    for (size_t i = 0; i < ranges.size(); ++i) {
        auto known = soundBeside.find(ranges[i].path);
        if (known == soundBeside.end()) {
            DvStreamProbe probe;
            const bool beside = SUCCEEDED(ProbeDvStream(ranges[i].path.c_str(), &probe)) &&
                                probe.facts.kind == DvFileKind::Type2Avi && probe.facts.streamCount >= 2;
            known = soundBeside.emplace(ranges[i].path, beside).first;
        }
        if (!known->second) continue;
        std::vector<BYTE> bytes;
        DvFramePacks packs;
        if (FAILED(frames.Read(ranges[i].path, ranges[i].firstFrame, &bytes)) ||
            !ReadDvFramePacks(bytes.data(), bytes.size(), &packs) || packs.hasAudio)
            continue;
        ReportWarning(ClipName(i, ranges[i].path) +
                      " is a type-2 DV AVI whose frames carry no sound, and the sound stream beside them is not "
                      "one that DV frames can carry: its frames are written silent");
    }
}

// A file name in lower case, as the file system compares names: É and é name the same file.
std::wstring Lowered(const std::wstring& text) {
    std::wstring lowered = text;
    if (!lowered.empty()) CharLowerBuffW(&lowered[0], static_cast<DWORD>(lowered.size()));
    return lowered;
}

std::wstring StemOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/:");
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos && dot != 0) name.erase(dot);
    return name;
}

}  // namespace

OutputFormat RunOutputFormat(const Options& options) {
    OutputFormat format = OutputFormat::DvAvi;
    OutputFormatOf(options.output, &format);
    return format == OutputFormat::DvAvi && options.aviType == 2 ? OutputFormat::DvAviType2 : format;
}

std::string JoinChanges(const DvFramePacks& before, const DvFramePacks& after) {
    std::vector<std::string> changes;
    if (before.hasAudio != after.hasAudio)
        changes.push_back(before.hasAudio ? "the sound (frames with sound to frames without)"
                                          : "the sound (frames without sound to frames with)");
    if (before.hasAudio && after.hasAudio) {
        if (before.audio.sampleRate != after.audio.sampleRate)
            changes.push_back("the audio rate (" + SampleRateText(before.audio.sampleRate) + " to " +
                              SampleRateText(after.audio.sampleRate) + ")");
        if (before.audio.channels != after.audio.channels)
            changes.push_back("the audio channels (" + std::to_string(before.audio.channels) + " to " +
                              std::to_string(after.audio.channels) + ")");
        if (before.audio.bits != after.audio.bits)
            changes.push_back("the audio sample size (" + std::to_string(before.audio.bits) + "-bit to " +
                              std::to_string(after.audio.bits) + "-bit)");
    }
    if (before.hasDisplayMode && after.hasDisplayMode && before.displayMode != after.displayMode)
        changes.push_back("the aspect ratio (" + DisplayModeText(before.displayMode) + " to " +
                          DisplayModeText(after.displayMode) + ")");
    std::string text;
    for (size_t i = 0; i < changes.size(); ++i)
        text += (i == 0 ? "" : i + 1 == changes.size() ? " and " : ", ") + changes[i];
    return text;
}

std::vector<std::wstring> UniquePartNames(const std::wstring& outputPath, const std::vector<std::wstring>& names) {
    const std::wstring numbered = PartPath(outputPath, 1);  // "OUT-001.EXT": the number's place
    const size_t at = numbered.rfind(L"-001");
    // Every name given so far, as the file system compares them: "a-2" of a clip named so must
    // not meet the second "a" numbered -2.
    std::set<std::wstring> taken;
    std::vector<std::wstring> paths;
    for (const std::wstring& stem : names) {
        std::wstring name = stem;
        for (unsigned times = 2; !taken.insert(Lowered(name)).second; ++times)
            name = stem + L"-" + std::to_wstring(times);
        paths.push_back(numbered.substr(0, at + 1) + name + numbered.substr(at + 4));
    }
    return paths;
}

std::vector<std::wstring> NamesByClip(const std::wstring& outputPath, const std::vector<std::wstring>& clipPaths) {
    std::vector<std::wstring> stems;
    for (const std::wstring& clip : clipPaths) stems.push_back(StemOf(clip));
    return UniquePartNames(outputPath, stems);
}

std::wstring DateName(const DvFramePacks& packs, size_t partNumber) {
    if (!packs.hasRecorded) {
        wchar_t number[16];
        swprintf(number, 16, L"%03u", static_cast<unsigned>(partNumber));
        return number;
    }
    const DvRecordingDateTime& r = packs.recorded;
    wchar_t name[32];
    swprintf(name, 32, L"%04u.%02u.%02u_%02u-%02u-%02u", unsigned(r.year), unsigned(r.month), unsigned(r.day),
             unsigned(r.hours), unsigned(r.minutes), unsigned(r.seconds));
    return name;
}

bool PlanRun(const Options& options, const std::wstring& outputPath, const std::vector<ClipRequest>& requests,
             RunPlan* plan) {
    std::vector<ClipRequest> ranges;
    if (!ResolveClipRanges(requests, &ranges, options.salvage)) return false;
    ClipFrameReader frames;
    if (options.salvage)
        Salvage(frames, &ranges, options.gapSeconds);
    else if (!AllWhole(frames, ranges))
        return false;
    if (ranges.empty()) {
        ReportError("no clip holds a whole frame");
        return false;
    }
    WarnOfSoundLeftBeside(frames, ranges);
    std::vector<BYTE> firstFrame;
    if (SUCCEEDED(frames.Read(ranges.front().path, ranges.front().firstFrame, &firstFrame)))
        plan->frameSize = static_cast<DWORD>(firstFrame.size());
    if ((options.splitScenes || options.splitClips || options.splitMegabytes != 0) && plan->frameSize == 0) {
        ReportError(ClipName(0, ranges.front().path) + ": its first frame cannot be read");
        return false;
    }

    if (options.splitScenes) return PlanScenes(options, outputPath, ranges, plan);
    plan->clips = ranges;
    if (options.splitClips) {
        // Each clip is an output of its own: nothing is joined.
        std::vector<std::wstring> paths;
        for (const ClipRequest& range : ranges) {
            plan->partFrames.push_back(range.frameCount);
            paths.push_back(range.path);
        }
        if (options.nameByClip) plan->partNames = NamesByClip(outputPath, paths);
        return true;
    }
    if (options.splitMegabytes != 0 && !PlanPartsBySize(options, ranges, plan)) return false;
    return CheckJoins(frames, ranges, options.strict);
}

}  // namespace dvclip
