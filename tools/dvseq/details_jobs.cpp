/*
 * Runs the two jobs that report on clips instead of writing DV. Both resolve the requests into
 * ranges, scan them, build the complete output in memory and only then print or save it, so a
 * failed scan leaves no partial result. Messages and paths are converted to UTF-8 on the way out.
 */
#include "details_jobs.h"

#include "clip_report.h"
#include "console_messages.h"
#include "console_text.h"
#include "output_guard.h"
#include "output_set.h"
#include "scene_edit_lists.h"
#include "scene_list.h"
#include "whole_file.h"
#include "windows_path.h"

#include "base/text_encoding.h"

#include <cstdio>

namespace dvclip {

namespace {

void Print(const std::string& text) { WriteText(stdout, text); }

}  // namespace

bool WriteTextFile(const std::wstring& path, const std::string& text, std::string* failure) {
    return WriteWholeFile(path, text, failure);
}

int RunInfoJob(const Options& options, const std::vector<ClipRequest>& requests) {
    std::vector<ClipRange> ranges;
    if (!ResolveClipRanges(requests, &ranges)) return kExitFailure;
    // Sized up front so that clips[i] belongs to ranges[i]; the first failed scan ends the job
    // before anything is printed.
    std::vector<ClipDetails> clips(ranges.size());
    for (size_t i = 0; i < ranges.size(); ++i) {
        std::string failure;
        if (!ScanClip(ranges[i], options.gapSeconds, &clips[i], &failure)) {
            ReportError(ranges[i].origin + ": " + Utf8FromWide(ranges[i].path) + ": " + failure);
            return kExitFailure;
        }
    }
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
        return kExitSuccess;
    }
    std::string text;
    // The extra newline goes between clips, not before the first.
    for (const ClipDetails& clip : clips) text += (text.empty() ? "" : "\n") + ClipDetailsText(clip);
    Print(text);
    return kExitSuccess;
}

int RunSceneListJob(const Options& options, const std::vector<ClipRequest>& requests) {
    std::wstring listPath;
    std::string failure;
    // Resolved before the scan, so a bad -o path fails without reading any clip. listPath stays
    // empty when no output was given, which later selects the console.
    if (!options.output.empty() && !ResolvePath(options.output, L"", &listPath, &failure)) {
        ReportError("-o " + Utf8FromWide(options.output) + ": " + failure);
        return kExitFailure;
    }
    std::vector<ClipRange> ranges;
    std::vector<Scene> scenes;
    if (!ResolveClipRanges(requests, &ranges) ||
        !ScanScenes(ranges, options.gapSeconds, &scenes)) {
        ReportError("nothing was written");
        return kExitFailure;
    }
    std::string text;
    if (options.sceneFormat == SceneListFormat::Edl) {
        text = EdlText(scenes, listPath.empty() ? std::string("dvseq scenes") : Utf8FromWide(listPath));
    } else if (options.sceneFormat == SceneListFormat::Csv) {
        text = CsvText(scenes);
    } else {
        char gap[32];
        std::snprintf(gap, sizeof gap, "%g", options.gapSeconds);
        // The leading '#' makes this header a comment to ParseCutList, so the list can be read
        // back as input.
        text = "# " + std::to_string(scenes.size()) + " scenes of " + std::to_string(ranges.size()) +
               (ranges.size() == 1 ? " clip" : " clips") + ", written by dvseq --scenes --gap=" + gap + "\n";
        for (size_t i = 0; i < scenes.size(); ++i) text += SceneLine(scenes[i], static_cast<unsigned>(i + 1)) + "\n";
    }
    if (listPath.empty()) {
        Print(text);
        return kExitSuccess;
    }
    // Checks the pending path as well as the final one against the inputs, and must come before
    // the write, which could otherwise replace a file the job reads from.
    if (!OutputsSpareInputs({listPath, PendingPath(listPath)}, InputsOf(options, requests))) {
        ReportError("nothing was written");
        return kExitFailure;
    }
    if (!WriteWholeFile(listPath, text, &failure)) {
        ReportError(failure);
        return kExitFailure;
    }
    // This confirmation goes to stdout, which is free here because the list itself went to a file.
    if (!options.quiet)
        Print("wrote " + std::to_string(scenes.size()) + " scenes of " + std::to_string(ranges.size()) +
              (ranges.size() == 1 ? " clip" : " clips") + " to " + Utf8FromWide(listPath) + "\n");
    return kExitSuccess;
}

}  // namespace dvclip
