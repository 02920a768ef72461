/*
 * Runs the three jobs that end in a single file: one frame as a PNG, a contact sheet as a PNG, and
 * a report page. Each job first resolves the output path and checks it against the inputs, then
 * resolves the clip ranges, gathers its content in memory, and writes the file last. A failure
 * before that last step therefore leaves the disk as it was. Problems are reported where they
 * occur, and the jobs return only an exit code.
 */
#include "dvseq/pictures/picture_jobs.h"

#include "dvseq/clips/clip_frame_reader.h"
#include "dvseq/clips/clip_range.h"
#include "dvseq/clips/windows_path.h"
#include "dvseq/console/console_messages.h"
#include "dvseq/console/console_text.h"
#include "dvseq/console/error_text.h"
#include "dvseq/inspect/scene_list.h"
#include "dvseq/output/output_guard.h"
#include "dvseq/output/whole_file.h"
#include "dvseq/pictures/contact_sheet.h"
#include "dvseq/pictures/frame_picture.h"
#include "dvseq/pictures/image_encoder.h"
#include "dvseq/pictures/report_page.h"
#include "dvseq/pictures/report_scan.h"

#include "base/text_encoding.h"

namespace dvclip {

namespace {

// The output's absolute path; false, with the error reported, when -o cannot name one or names
// a file the run reads.
bool OutputPathOf(const Options& options, const GatheredClips& gathered, std::wstring* path) {
    std::string failure;
    if (!ResolvePath(options.output, L"", path, &failure)) {
        ReportError(Utf8FromWide(options.output) + ": " + failure);
        return false;
    }
    // The check covers the pending name as well as the final one, since writing the file may
    // replace either.
    return OutputsSpareInputs(FilesOfWholeFile(*path), InputsOf(gathered));
}

// Encodes fully in memory before touching the disk, so an encoder failure creates no file. Both
// kinds of failure are reported here, and callers just return.
bool WritePng(const std::wstring& path, const RgbImage& image) {
    std::string png, failure;
    const HRESULT hr = EncodePng(image, &png);
    if (FAILED(hr)) {
        ReportError("cannot encode " + Utf8FromWide(path) + " as PNG: " + ErrorText(hr));
        return false;
    }
    if (!WriteWholeFile(path, png, &failure)) {
        ReportError(failure);
        return false;
    }
    return true;
}

std::string Size(const RgbImage& image) { return std::to_string(image.Width()) + "x" + std::to_string(image.Height()); }

}  // namespace

int RunPictureJob(const Options& options, const GatheredClips& gathered) {
    std::wstring outputPath;
    std::vector<ClipRequest> ranges;
    // The conditions run left to right and stop at the first failure, so no clip range is resolved
    // when the output path is refused. The job draws one frame, so anything but exactly one range
    // is refused too.
    if (!OutputPathOf(options, gathered, &outputPath) || !ResolveClipRanges(gathered.clips, &ranges) ||
        ranges.size() != 1) {
        ReportError("nothing was written");
        return kExitFailure;
    }
    const ClipRequest& range = ranges.front();
    ClipFrameReader frames;
    RgbImage picture;
    // Only the first frame of the range is drawn; its length plays no part.
    if (!DrawClipFrame(frames, range.path, range.firstFrame, options.pictureScale, &picture)) {
        ReportError(Utf8FromWide(range.path) + ": frame " + std::to_string(range.firstFrame) +
                    " cannot be read or is not a DV frame; nothing was written");
        return kExitFailure;
    }
    if (!WritePng(outputPath, picture)) return kExitFailure;
    if (!options.quiet)
        WriteText(stdout, "wrote frame " + std::to_string(range.firstFrame) + " of " + Utf8FromWide(range.path) + " (" +
                              Size(picture) + ") to " + Utf8FromWide(outputPath) + "\n");
    return kExitSuccess;
}

int RunContactSheetJob(const Options& options, const GatheredClips& gathered) {
    std::wstring outputPath;
    std::vector<ClipRequest> ranges;
    std::vector<Scene> scenes;
    // The path check comes before the scene scan, so an unusable output name is found before the
    // clips are scanned.
    if (!OutputPathOf(options, gathered, &outputPath) || !ResolveClipRanges(gathered.clips, &ranges) ||
        !ScanScenes(ranges, options.gapSeconds, &scenes)) {
        ReportError("nothing was written");
        return kExitFailure;
    }
    ClipFrameReader frames;
    // One picture slot per scene keeps the indices of the two vectors equal, as DrawContactSheet
    // requires. A slot whose frame cannot be drawn stays empty and becomes a grey box.
    std::vector<RgbImage> pictures(scenes.size());
    // A scene without a picture costs a warning, not the sheet. Scale 2 makes a 4:3 picture of 72
    // sample rows 192x144, the same size the sheet assumes when no scene has a picture.
    for (size_t i = 0; i < scenes.size(); ++i)
        if (!DrawClipFrame(frames, scenes[i].path, scenes[i].firstFrame, 2, &pictures[i]))
            ReportWarning("scene " + std::to_string(i + 1) + " (" + Utf8FromWide(scenes[i].path) + " frame " +
                          std::to_string(scenes[i].firstFrame) + ") has no picture: its first frame is not DV");
    const RgbImage sheet = DrawContactSheet(scenes, pictures);
    if (!WritePng(outputPath, sheet)) return kExitFailure;
    if (!options.quiet)
        WriteText(stdout, "wrote a contact sheet of " + std::to_string(scenes.size()) + " scenes of " +
                              std::to_string(ranges.size()) + (ranges.size() == 1 ? " clip" : " clips") + " (" +
                              Size(sheet) + ") to " + Utf8FromWide(outputPath) + "\n");
    return kExitSuccess;
}

int RunReportJob(const Options& options, const GatheredClips& gathered) {
    std::wstring outputPath;
    std::vector<ClipRequest> ranges;
    if (!OutputPathOf(options, gathered, &outputPath) || !ResolveClipRanges(gathered.clips, &ranges)) {
        ReportError("nothing was written");
        return kExitFailure;
    }
    ClipFrameReader frames;
    // Sized up front so that clips[i] belongs to ranges[i], which the length check below relies
    // on.
    std::vector<ReportClip> clips(ranges.size());
    size_t scenes = 0;
    for (size_t i = 0; i < ranges.size(); ++i) {
        std::string failure;
        // Unlike a missing picture on the contact sheet, a clip that cannot be gathered ends the
        // whole job. Nothing has been written by then, because the page is built after the loop.
        if (!GatherReportClip(frames, ranges[i], options.gapSeconds, &clips[i], &failure)) {
            ReportError(ranges[i].origin + ": " + Utf8FromWide(ranges[i].path) + ": " + failure +
                        "; nothing was written");
            return kExitFailure;
        }
        // A clip shorter than its range is still reported: if 240 of 250 frames were gathered, the
        // run warns and goes on with the 240.
        if (clips[i].frames < ranges[i].frameCount)
            ReportWarning(ClipName(i, ranges[i].path) + " ends after " + std::to_string(clips[i].frames) + " of its " +
                          std::to_string(ranges[i].frameCount) + " frames; the report shows the whole ones");
        scenes += clips[i].scenes.size();
    }
    // The page is one string holding the whole report, so its size is also the byte count given in
    // the closing message.
    const std::string page = ReportPage(clips, kReportPictureType, options.gapSeconds);
    std::string failure;
    if (!WriteWholeFile(outputPath, page, &failure)) {
        ReportError(failure);
        return kExitFailure;
    }
    if (!options.quiet)
        WriteText(stdout, "wrote a report of " + std::to_string(scenes) + " scenes of " +
                              std::to_string(ranges.size()) + (ranges.size() == 1 ? " clip" : " clips") + " (" +
                              std::to_string(page.size()) + " bytes) to " + Utf8FromWide(outputPath) + "\n");
    return kExitSuccess;
}

}  // namespace dvclip
