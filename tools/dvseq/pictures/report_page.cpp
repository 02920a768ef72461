/*
 * Builds the report as one long string, with no state kept between calls. ReportPage totals the
 * clips for the heading, then writes a section per clip: TapeMap draws the SVG bar and SceneRow
 * adds a table row per scene, taking its cells from the small text helpers. AddDamagedFrame
 * belongs to the earlier step, while the frames are scanned; the runs it collects feed the map and
 * the damaged-frame totals. Paths, clip kinds and break descriptions go through Escaped, while the
 * range helpers return ready HTML and are inserted as they are.
 */
#include "dvseq/pictures/report_page.h"

#include "dvseq/inspect/pack_text.h"

#include "base/text_encoding.h"

#include <algorithm>
#include <cstdio>

namespace dvclip {

namespace {

// The tape map's drawing space: the bar spans kMapWidth units for the clip's frames.
constexpr double kMapWidth = 1000;
// In the map's 64-unit height the bar covers y 20 to 46. The scene numbers stand above it on a
// baseline of 12 and the frame numbers below it on a baseline of 60, so a change here has to leave
// room for both.
constexpr double kBarTop = 20;
constexpr double kBarHeight = 26;
constexpr double kLeastLabelSpacing = 24;  // units between two scene numbers above the bar
// kStyle repeats this height as 96px for .no-picture, so the two have to change together.
constexpr unsigned kPictureHeight = 96;    // CSS pixels of each picture in a scene's row

// The result fits element text and attribute values in double quotes; a single quote passes
// unchanged. Working byte by byte does not harm UTF-8, since the four replaced characters are
// ASCII and do not occur inside a multi-byte sequence.
std::string Escaped(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

// Each three bytes give 24 bits, written as four digits of 6 bits; a short last group is filled
// with zero bits and padded with '='. The single byte 77 ("M") gives the digits 19 and 16, so the
// text is "TQ==".
std::string Base64(const std::string& bytes) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // The byte count is rounded up to whole groups of three: 4 bytes take (4 + 2) / 3 * 4 = 8
    // characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t at = 0; at < bytes.size(); at += 3) {
        const size_t left = bytes.size() - at;
        // The cast to uint8_t comes first because char may be signed: a byte from 0x80 up would
        // otherwise be widened as a negative number and spoil the bits of its neighbours.
        const unsigned value = unsigned(std::uint8_t(bytes[at])) << 16 |
                               (left > 1 ? unsigned(std::uint8_t(bytes[at + 1])) << 8 : 0) |
                               (left > 2 ? unsigned(std::uint8_t(bytes[at + 2])) : 0);
        text += kDigits[value >> 18 & 63];
        text += kDigits[value >> 12 & 63];
        text += left > 1 ? kDigits[value >> 6 & 63] : '=';
        text += left > 2 ? kDigits[value & 63] : '=';
    }
    return text;
}

// The format has to take exactly one double, and text beyond 31 characters is cut off. SVG
// coordinates need a point as the decimal sign, which snprintf writes as long as the C locale's
// number format has one.
std::string Number(double value, const char* format = "%.1f") {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// H:MM:SS.ss of frames frames.
std::string DurationText(ULONGLONG frames, DvSystem system) {
    // One frame lasts scale / rate seconds. At 1/25 s, 93,790 frames are 3,751.6 s: 1 hour, 62 %
    // 60 = 2 minutes and 3,751.6 - 3,720 = 31.6 seconds, written "1:02:31.60". The width of 5 in
    // the format counts the point and both decimals, so 5 seconds become "05.00".
    const double seconds = double(frames) * TraitsOf(system).scale / TraitsOf(system).rate;
    const ULONGLONG whole = ULONGLONG(seconds);
    char text[48];
    std::snprintf(text, sizeof text, "%llu:%02llu:%05.2f", whole / 3600, whole / 60 % 60,
                  seconds - double(whole / 60 * 60));
    return text;
}

// A scene without a starting timecode shows "none" even if its end has one. A missing end, or one
// equal to the start, leaves a single value instead of a range. The dash is an HTML entity, so
// passing the result through Escaped would show it as plain text.
std::string TimecodeRange(const ReportScene& scene) {
    if (!scene.start.hasTimecode) return "none";
    const std::string first = TimecodeText(scene.start.timecode);
    const std::string last = scene.end.hasTimecode ? TimecodeText(scene.end.timecode) : first;
    return first == last ? first : first + " &ndash; " + last;
}

// Follows the same rules as TimecodeRange for missing and equal ends. Shortening the second value
// relies on RecordedText starting with a date of ten characters and one separator, which
// substr(11) skips; a change of that format has to be made here too.
std::string RecordedRange(const ReportScene& scene) {
    if (!scene.start.hasRecorded) return "none";
    const std::string first = RecordedText(scene.start.recorded);
    const std::string last = scene.end.hasRecorded ? RecordedText(scene.end.recorded) : first;
    if (first == last) return first;
    // The same day: the second time alone.
    return first + " &ndash; " + (first.compare(0, 10, last, 0, 10) == 0 ? last.substr(11) : last);
}

// Counts that are zero are left out. Two frames with 5 concealed and 1 audio block give "2 frames"
// and below it "blocks: 5 concealed, 1 audio". If no block count is set, the second line is
// dropped. The data-frames attribute holds the bare number, without the wording.
std::string DamageCell(const SceneDamage& damage) {
    if (damage.frames == 0) return "<td class=\"damage-count\" data-frames=\"0\">none</td>";
    std::string blocks;
    const auto add = [&](ULONGLONG count, const char* what) {
        if (count != 0) blocks += (blocks.empty() ? "" : ", ") + std::to_string(count) + " " + what;
    };
    add(damage.concealedBlocks, "concealed");
    add(damage.errorBlocks, "in error");
    add(damage.audioBlocks, "audio");
    add(damage.misplacedBlocks, "out of place");
    return "<td class=\"damage-count damaged\" data-frames=\"" + std::to_string(damage.frames) + "\"><b>" +
           std::to_string(damage.frames) + (damage.frames == 1 ? " frame" : " frames") + "</b>" +
           (blocks.empty() ? "" : "<br>blocks: " + blocks) + "</td>";
}

// The map of one clip: scenes as alternating bands, damaged frames as red marks over them (runs
// closer than one unit merged, and every mark at least one unit wide, so that one damaged frame
// of a long capture still shows), and each scene's start labelled with its number.
std::string TapeMap(const ReportClip& clip, unsigned clipNumber) {
    // At least 1, so that a clip without frames does not divide by zero in the positions below.
    const double frames = std::max<double>(1, clip.frames);
    // Maps a frame number to map units, counted from the start of the range: with firstFrame 100
    // and 500 frames, frame 350 lies at 250 * 1000 / 500 = 500. The subtraction is done in double,
    // so a frame before firstFrame would give a negative position and not a huge unsigned one.
    const auto x = [&](DWORD frame) { return (double(frame) - clip.firstFrame) * kMapWidth / frames; };
    // The view box runs from -4 to 1004, which leaves four units at both ends of the bar for lines
    // and marks on its edges.
    std::string svg = "<svg class=\"map\" viewBox=\"-4 0 1008 64\" role=\"img\" aria-label=\"tape map of clip " +
                      std::to_string(clipNumber) + "\" data-first-frame=\"" + std::to_string(clip.firstFrame) +
                      "\" data-frames=\"" + std::to_string(clip.frames) + "\">\n";
    for (size_t i = 0; i < clip.scenes.size(); ++i) {
        const ReportScene& scene = clip.scenes[i];
        svg += "<rect class=\"scene\" x=\"" + Number(x(scene.firstFrame), "%.2f") + "\" y=\"" + Number(kBarTop) +
               "\" width=\"" + Number(scene.frameCount * kMapWidth / frames, "%.2f") + "\" height=\"" +
               Number(kBarHeight) + "\" fill=\"" + (i % 2 ? "#a9c6e8" : "#d3e3f5") + "\"><title>scene " +
               std::to_string(i + 1) + ": frames " + std::to_string(scene.firstFrame) + " to " +
               std::to_string(scene.firstFrame + scene.frameCount - 1) + "</title></rect>\n";
    }
    // The loop header has no step because the inner loop moves i past each run it merges. In a
    // clip of 100,000 frames one unit is 100 frames, so runs at frames 1000 to 1009 and at 1050
    // are 0.4 units apart and become one mark from 1000 to 1050. This needs the runs in ascending
    // order.
    for (size_t i = 0; i < clip.damage.size();) {
        const DWORD first = clip.damage[i].firstFrame;
        DWORD end = first + clip.damage[i].frameCount;
        // Counts the damaged frames alone, without the gaps bridged by merging: 11 in the case
        // above, although the mark spans 51 frames.
        ULONGLONG damaged = clip.damage[i].frameCount;
        for (++i; i < clip.damage.size() && x(clip.damage[i].firstFrame) - x(end) < 1.0; ++i) {
            end = clip.damage[i].firstFrame + clip.damage[i].frameCount;
            damaged += clip.damage[i].frameCount;
        }
        const double width = std::max(1.0, x(end) - x(first));
        // A mark widened to one unit could stick out past the right end, so it is moved left to
        // end there. Damage in the last of 100,000 frames starts at 999.99 and is drawn from 999
        // to 1000. Vertically the mark extends three units beyond the bar on both sides.
        svg += "<rect class=\"damage\" x=\"" + Number(std::min(x(first), kMapWidth - width), "%.2f") + "\" y=\"" +
               Number(kBarTop - 3) + "\" width=\"" + Number(width, "%.2f") + "\" height=\"" + Number(kBarHeight + 6) +
               "\" fill=\"#d0021b\" data-first-frame=\"" + std::to_string(first) + "\" data-last-frame=\"" +
               std::to_string(end - 1) + "\"><title>" + std::to_string(damaged) + " damaged frames from frame " +
               std::to_string(first) + " to " + std::to_string(end - 1) + "</title></rect>\n";
    }
    // Starts one full spacing left of zero, so that a scene starting at position 0 passes the test
    // below and gets its number.
    double lastLabel = -kLeastLabelSpacing;
    for (size_t i = 0; i < clip.scenes.size(); ++i) {
        const double at = x(clip.scenes[i].firstFrame);
        // The line is written before the spacing test, so a break keeps its line even where its
        // number is dropped. The first scene begins at the edge of the bar and has no break to
        // mark.
        if (i != 0)
            svg += "<line class=\"break\" x1=\"" + Number(at, "%.2f") + "\" x2=\"" + Number(at, "%.2f") + "\" y1=\"" +
                   Number(kBarTop - 6) + "\" y2=\"" + Number(kBarTop + kBarHeight) +
                   "\" stroke=\"#222\" stroke-width=\"1\"/>\n";
        // The distance is measured from the last number drawn, not from the last scene. With
        // starts at 0, 10 and 30 the second number is dropped, and the third is kept because 30 -
        // 0 is at least 24.
        if (at - lastLabel < kLeastLabelSpacing) continue;
        lastLabel = at;
        // The first number is anchored at its left side, since a centred one would reach over the
        // left edge of the map.
        svg += "<text class=\"break-label\" x=\"" + Number(at, "%.2f") + "\" y=\"12\" font-size=\"11\" text-anchor=\"" +
               (i == 0 ? "start" : "middle") + "\">" + std::to_string(i + 1) + "</text>\n";
    }
    // Subtracting (frames != 0) turns the count into the last frame number: 500 frames from 100
    // end at 599. An empty clip repeats its first frame number instead of showing the one before
    // it.
    svg += "<text x=\"0\" y=\"60\" font-size=\"10\">frame " + std::to_string(clip.firstFrame) +
           "</text><text x=\"1000\" y=\"60\" font-size=\"10\" text-anchor=\"end\">frame " +
           std::to_string(clip.firstFrame + clip.frames - (clip.frames != 0)) + "</text>\n</svg>\n";
    return svg;
}

// The width follows from the height and the aspect, rounded to the nearest pixel by adding half
// the divisor: (96 * 4 + 1) / 3 = 128, or (96 * 16 + 4) / 9 = 171 when wide. Setting it in the tag
// stretches the image file to the display shape, whatever its own pixel size. An empty picture
// gets a placeholder of the same width, so the row keeps its layout.
std::string Picture(const std::string& bytes, const std::string& type, const char* which, DWORD frame, bool wide) {
    const unsigned width = (kPictureHeight * (wide ? 16 : 4) + (wide ? 4 : 1)) / (wide ? 9 : 3);
    const std::string size =
        " width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(kPictureHeight) + "\"";
    const std::string label = std::string(which) + " frame, " + std::to_string(frame);
    if (bytes.empty())
        return "<span class=\"no-picture\" style=\"width:" + std::to_string(width) + "px\">no picture</span>";
    return "<img" + size + " alt=\"" + label + "\" title=\"" + label + "\" src=\"data:" + type + ";base64," +
           Base64(bytes) + "\">";
}

std::string SceneRow(const ReportClip& clip, size_t index, unsigned clipNumber, const std::string& pictureType) {
    const ReportScene& scene = clip.scenes[index];
    // Needs a scene of at least one frame; with a count of 0 the unsigned result would name a
    // frame before the scene.
    const DWORD last = scene.firstFrame + scene.frameCount - 1;
    // GatherReportClip picks the frames it draws by the same formula, and these numbers label its
    // pictures, so both places have to change together. A scene of one frame shows that frame
    // three times; in a scene of two, the middle frame is also the last.
    const DWORD frames[3] = {scene.firstFrame, scene.firstFrame + scene.frameCount / 2, last};
    const char* which[3] = {"first", "middle", "last"};
    // An unknown display mode is drawn as 4:3, while the aspect column says "unknown".
    const bool wide = scene.start.hasDisplayMode && scene.start.displayMode == kDvDisplay16x9;
    std::string row = "<tr class=\"scene-row\" id=\"clip" + std::to_string(clipNumber) + "-scene" +
                      std::to_string(index + 1) + "\"><td>" + std::to_string(index + 1) +
                      "</td><td class=\"pictures\">";
    for (int i = 0; i < 3; ++i) row += Picture(scene.pictures[i], pictureType, which[i], frames[i], wide);
    // The break is described by comparing the last values of the scene before with the first
    // values of this one. The first scene has no predecessor, and index - 1 would wrap around
    // there.
    const std::string began = index == 0
                                  ? "start of the clip"
                                  : Escaped(BreakText(scene.breakKinds, clip.scenes[index - 1].end, scene.start));
    row += "</td><td>" + std::to_string(scene.firstFrame) + " &ndash; " + std::to_string(last) + "<br>(" +
           std::to_string(scene.frameCount) + ")</td><td>" + TimecodeRange(scene) + "</td><td>" + RecordedRange(scene) +
           "</td><td>" + DurationText(scene.frameCount, clip.system) + "</td><td>" +
           (scene.start.hasDisplayMode ? DisplayModeText(scene.start.displayMode) : "unknown") + "</td><td>" +
           (scene.start.hasAudio ? AudioText(scene.start.audio) : "none") + "</td>" + DamageCell(scene.damage) +
           "<td>" + began + "</td></tr>\n";
    return row;
}

// The print-color-adjust rules ask the browser to keep background colours on paper, and
// break-inside keeps a scene's row with its pictures on one page. The class names match those
// written by the functions above.
const char kStyle[] =
    "body{font-family:system-ui,sans-serif;margin:1.5em;color:#111;background:#fff;"
    "-webkit-print-color-adjust:exact;print-color-adjust:exact}\n"
    "h1{font-size:1.4em;margin:0 0 .3em}h2{font-size:1.1em;margin:2em 0 .3em;overflow-wrap:anywhere}\n"
    ".map{display:block;width:100%;height:auto;max-height:9em;margin:.4em 0 1em}\n"
    "table{border-collapse:collapse;width:100%}\n"
    "th,td{border-bottom:1px solid #ccc;padding:4px 6px;text-align:left;vertical-align:top;font-size:.85em}\n"
    "th{background:#eee}tr{break-inside:avoid;page-break-inside:avoid}\n"
    "td.pictures{white-space:nowrap}td.pictures img,.no-picture{margin-right:3px;background:#666;vertical-align:top}\n"
    ".no-picture{display:inline-block;height:96px;color:#fff;font-size:.8em;text-align:center}\n"
    ".damaged{color:#b00000}.legend{font-size:.85em;color:#444}\n"
    "@media print{body{margin:0}h2{break-after:avoid}td.pictures img{width:auto;height:64px}}\n";

}  // namespace

// Frames 5, 6 and 9 give the runs {5, 2} and {9, 1}. A frame passed twice would start a second run
// over the first, breaking the order and the lack of overlap that TapeMap relies on, so each
// damaged frame is to be passed once.
void AddDamagedFrame(std::vector<DamagedRun>* runs, DWORD frame) {
    if (!runs->empty() && runs->back().firstFrame + runs->back().frameCount == frame) {
        ++runs->back().frameCount;
        return;
    }
    runs->push_back({frame, 1});
}

std::string ReportPage(const std::vector<ReportClip>& clips, const std::string& pictureType, double gapSeconds) {
    // The totals are summed in a pass of their own because the title and heading come before the
    // clips' sections.
    ULONGLONG scenes = 0, damaged = 0;
    for (const ReportClip& clip : clips) {
        scenes += clip.scenes.size();
        for (const DamagedRun& run : clip.damage) damaged += run.frameCount;
    }
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>DV report: " +
                       std::to_string(clips.size()) + (clips.size() == 1 ? " clip, " : " clips, ") +
                       std::to_string(scenes) + " scenes</title>\n<style>\n" + kStyle + "</style></head><body>\n";
    page += "<h1>" + std::to_string(clips.size()) + (clips.size() == 1 ? " clip, " : " clips, ") +
            std::to_string(scenes) + (scenes == 1 ? " scene" : " scenes") + ", " + std::to_string(damaged) +
            " damaged frames</h1>\n";
    // "%g" writes the gap without trailing zeros: 2 appears as "2" and 0.5 as "0.5".
    page +=
        "<p class=\"legend\">Each bar is a clip's frames: its scenes in alternating blue, damaged frames in red, "
        "each scene's start marked and numbered. A scene ends where the timecode breaks, the recording time "
        "jumps by more than " +
        Number(gapSeconds, "%g") +
        " s, a recording starts, or the system, aspect or sound changes. Damage is what the frames' own blocks "
        "mark: video blocks the deck concealed or left in error, audio blocks with error samples or without "
        "their packs, blocks out of their place.</p>\n";
    for (size_t c = 0; c < clips.size(); ++c) {
        const ReportClip& clip = clips[c];
        // Clips are numbered from 1. The number goes into the section's id and into the ids of its
        // rows, as in "clip2-scene1", which keeps ids unique across clips.
        const unsigned number = static_cast<unsigned>(c + 1);
        ULONGLONG clipDamaged = 0;
        for (const DamagedRun& run : clip.damage) clipDamaged += run.frameCount;
        // The path is converted to UTF-8, the character set the page declares, before it is
        // escaped, since a file name may contain "&".
        page += "<section class=\"clip\" id=\"clip" + std::to_string(number) + "\">\n<h2>" + std::to_string(number) +
                ". " + Escaped(Utf8FromWide(clip.path)) + "</h2>\n<p>" + Escaped(clip.kind) +
                (clip.kind == "raw" ? " DV" : " DV AVI");
        // The system is named only if DV was seen. The duration further down has the same
        // condition, because the length of a frame depends on the system.
        if (clip.sawDv) page += ", " + SystemText(clip.system);
        page += "; frames " + std::to_string(clip.firstFrame) + " to " +
                std::to_string(clip.firstFrame + clip.frames - (clip.frames != 0)) + " (" +
                std::to_string(clip.frames) + " frames" +
                (clip.sawDv ? ", " + DurationText(clip.frames, clip.system) : std::string()) + "); " +
                std::to_string(clip.scenes.size()) + (clip.scenes.size() == 1 ? " scene; " : " scenes; ") +
                std::to_string(clipDamaged) + " damaged frames</p>\n";
        page += TapeMap(clip, number);
        page +=
            "<table><thead><tr><th>#</th><th>first, middle, last frame</th><th>frames</th><th>timecode</th>"
            "<th>recorded</th><th>duration</th><th>aspect</th><th>sound</th><th>damage</th><th>began with</th>"
            "</tr></thead><tbody>\n";
        for (size_t s = 0; s < clip.scenes.size(); ++s) page += SceneRow(clip, s, number, pictureType);
        page += "</tbody></table>\n</section>\n";
    }
    return page + "</body></html>\n";
}

}  // namespace dvclip
