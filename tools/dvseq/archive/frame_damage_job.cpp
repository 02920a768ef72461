/*
 * Turns the frames that a scan visits into report lines on stdout. ScanClip hands each frame to a
 * visitor, which appends to one buffer shared by all the ranges; the buffer is written out when it
 * grows large, at a failure and at the end. The first range that fails ends the run.
 */
#include "dvseq/archive/frame_damage_job.h"

#include "dvseq/clips/clip_range.h"
#include "dvseq/console/console_messages.h"
#include "dvseq/console/console_text.h"
#include "dvseq/console/json_writer.h"
#include "dvseq/inspect/clip_scan.h"

#include "base/text_encoding.h"

namespace dvclip {

namespace {

// Lines gather here and go out in pieces of this size, so that a long capture's report neither
// waits for its end nor pays a console write a frame.
constexpr size_t kFlushBytes = 64 * 1024;

}  // namespace

int RunFrameDamageJob(const Options& options, const std::vector<ClipRequest>& requests) {
    std::vector<ClipRequest> ranges;
    if (!ResolveClipRanges(requests, &ranges)) return kExitFailure;
    std::string pending;
    for (size_t i = 0; i < ranges.size(); ++i) {
        // JSON objects carry the clip number instead, so this line must stay out of their stream.
        if (!options.json && ranges.size() > 1) pending += "# " + Utf8FromWide(ranges[i].path) + "\n";
        const std::int64_t clip = std::int64_t(i + 1);
        const FrameVisitor visit = [&](const FrameReport& report) {
            if (!report.damage.Any() && report.breakKinds == 0) return;
            if (options.json) {
                JsonWriter json(true);
                WriteFrameReportJson(&json, clip, report);
                pending += json.Text();
            } else {
                pending += FrameReportText(report);
            }
            // Checked only after a whole report is appended, so a line is never split between two
            // writes.
            if (pending.size() >= kFlushBytes) {
                WriteText(stdout, pending);
                pending.clear();
            }
        };
        ClipDetails details;
        std::string failure;
        if (!ScanClip(ranges[i], options.gapSeconds, &details, &failure, visit)) {
            // The lines gathered so far go out before the error, so what was found ahead of the
            // failure is not lost.
            WriteText(stdout, pending);
            ReportError(ranges[i].origin + ": " + Utf8FromWide(ranges[i].path) + ": " + failure);
            return kExitFailure;
        }
    }
    WriteText(stdout, pending);
    return kExitSuccess;
}

}  // namespace dvclip
