/*
 * Two runs that report on clips without writing DV. Each resolves requests to frame ranges, scans
 * them and builds its whole text in memory before printing or writing it. The details run goes on
 * past a clip that fails and still shows the others, while the scene run gives up its whole list
 * when any range or scan fails. Both say how it went through their exit code.
 */
#include "dvseq/inspect/details_jobs.h"

#include "dvseq/clips/windows_path.h"
#include "dvseq/console/console_messages.h"
#include "dvseq/console/console_text.h"
#include "dvseq/inspect/clip_report.h"
#include "dvseq/inspect/scene_edit_lists.h"
#include "dvseq/inspect/scene_list.h"
#include "dvseq/output/output_guard.h"
#include "dvseq/output/whole_file.h"

#include "base/text_encoding.h"

#include <cstdio>

namespace dvclip {

namespace {

void Print(const std::string& text) { WriteText(stdout, text); }

// "1 scene of 1 clip", "5 scenes of 2 clips".
std::string ScenesOfClips(size_t scenes, size_t clips) {
    return std::to_string(scenes) + (scenes == 1 ? " scene of " : " scenes of ") + std::to_string(clips) +
           (clips == 1 ? " clip" : " clips");
}

}  // namespace

bool WriteTextFile(const std::wstring& path, const std::string& text, std::string* failure) {
    return WriteWholeFile(path, text, failure);
}

int RunInfoJob(const Options& options, const std::vector<ClipRequest>& requests) {
    // Every clip that can be read is told of, even when another cannot: the run fails at the end.
    std::vector<ClipRequest> ranges;
    // A false result is not the end of the run: it is remembered for the exit code, and the ranges
    // that were filled in are still scanned.
    bool good = ResolveClipRanges(requests, &ranges);
    std::vector<ClipDetails> clips;
    for (const ClipRequest& range : ranges) {
        ClipDetails details;
        std::string failure;
        if (!ScanClip(range, options.gapSeconds, &details, &failure)) {
            ReportError(range.origin + ": " + Utf8FromWide(range.path) + ": " + failure);
            good = false;
            continue;
        }
        clips.push_back(details);
    }
    // Settled before the output format is chosen, so JSON and text report a failure alike. A clip
    // that failed is simply absent from the array, and the JSON is still a complete document.
    const int exitCode = good ? kExitSuccess : kExitFailure;
    if (options.json) {
        JsonWriter json;
        json.BeginObject();
        json.Key("gap");
        json.Number(options.gapSeconds);
        json.Key("clips");
        json.BeginArray();
        for (const ClipDetails& clip : clips) WriteClipDetailsJson(&json, clip);
        json.EndArray();
        json.EndObject();
        Print(json.Text());
        return exitCode;
    }
    std::string text;
    // The separating newline goes in front of a clip once the text holds something, so none
    // precedes the first clip and none is added after the last.
    for (const ClipDetails& clip : clips) text += (text.empty() ? "" : "\n") + ClipDetailsText(clip);
    Print(text);
    return exitCode;
}

int RunSceneListJob(const Options& options, const GatheredClips& gathered) {
    std::wstring listPath;
    std::string failure;
    // Resolved ahead of the scan, so a bad -o ends the run before any clip is read. Without -o the
    // path stays empty, which below means the console.
    if (!options.output.empty() && !ResolvePath(options.output, L"", &listPath, &failure)) {
        ReportError("-o " + Utf8FromWide(options.output) + ": " + failure);
        return kExitFailure;
    }
    std::vector<ClipRequest> ranges;
    std::vector<Scene> scenes;
    // The scan runs only when every range resolved. Whatever scenes a failed scan had gathered are
    // dropped here.
    if (!ResolveClipRanges(gathered.clips, &ranges) || !ScanScenes(ranges, options.gapSeconds, &scenes)) {
        ReportError("nothing was written");
        return kExitFailure;
    }
    std::string text;
    if (options.sceneFormat == SceneListFormat::Edl) {
        text = EdlText(scenes, listPath.empty() ? std::string("dvseq scenes") : Utf8FromWide(listPath));
    } else if (options.sceneFormat == SceneListFormat::Csv) {
        text = CsvText(scenes);
    } else {
        // %g drops trailing zeros: a gap of 0.5 gives "0.5" and 2.0 gives "2". Its six significant
        // digits fit the buffer easily.
        char gap[32];
        std::snprintf(gap, sizeof gap, "%g", options.gapSeconds);
        text = "# " + ScenesOfClips(scenes.size(), ranges.size()) + ", written by dvseq --scenes --gap=" + gap + "\n";
        for (size_t i = 0; i < scenes.size(); ++i) text += SceneLine(scenes[i], static_cast<unsigned>(i + 1)) + "\n";
    }
    if (listPath.empty()) {
        Print(text);
        return kExitSuccess;
    }
    // Has to come before the write, as an input clip that shares a file with the output would
    // otherwise be overwritten.
    if (!OutputsSpareInputs(FilesOfWholeFile(listPath), InputsOf(gathered))) {
        ReportError("nothing was written");
        return kExitFailure;
    }
    if (!WriteWholeFile(listPath, text, &failure)) {
        ReportError(failure);
        return kExitFailure;
    }
    if (!options.quiet)
        Print("wrote " + ScenesOfClips(scenes.size(), ranges.size()) + " to " + Utf8FromWide(listPath) + "\n");
    return kExitSuccess;
}

}  // namespace dvclip
