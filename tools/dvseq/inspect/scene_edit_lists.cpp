/*
 * Renders scenes as an edit decision list or as comma-separated rows, and picks the list format
 * from a word or a file extension. Times are worked out as frame numbers and turned back into
 * timecode text at the end, so adding a scene's length stays plain arithmetic even with drop-frame
 * timecode. The two outputs differ in their end time: the edit list gives the frame after the
 * scene, the table its last frame.
 */
#include "dvseq/inspect/scene_edit_lists.h"

#include "dvseq/inspect/pack_text.h"

#include "avi/dv_named_range.h"
#include "base/text_encoding.h"

#include <cctype>
#include <cstdio>

namespace dvclip {

namespace {

// The record timeline of an edit list starts at one hour, as editors' timelines do.
constexpr std::uint32_t kRecordStartHours = 1;

std::string Lower(std::string text) {
    // tolower is undefined for negative values, which a plain char can hold for UTF-8 bytes, hence
    // the cast.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The timecode of the scene's first frame, and its frame number in the count; a scene without
// timecode counts from 00:00:00:00 at the clip's first frame.
std::uint64_t SourceStart(const Scene& scene, bool* dropFrame) {
    *dropFrame = scene.start.hasTimecode && scene.start.timecode.dropFrame;
    // At 25 frames a second, a timecode of 00:00:10:00 gives 250. A scene without timecode that
    // begins at file frame 300 gives 300, counted as non-drop.
    return scene.start.hasTimecode ? DvTimecodeFrameNumber(scene.start.timecode, scene.start.system)
                                   : std::uint64_t{scene.firstFrame};
}

std::string FileName(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return Utf8FromWide(slash == std::wstring::npos ? path : path.substr(slash + 1));
}

// A quote inside a quoted field is doubled, so 5" tape becomes "5"" tape". Text without special
// characters passes unchanged.
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

double Seconds(const Scene& scene) {
    // The count becomes a double first, so the division keeps its fraction: 40 frames at 25 a
    // second give 1.6.
    return double(scene.frameCount) * TraitsOf(scene.start.system).scale / TraitsOf(scene.start.system).rate;
}

}  // namespace

// For an unknown word *format is left as it was.
bool SceneListFormatOf(const std::string& name, SceneListFormat* format) {
    const std::string word = Lower(name);
    if (word == "dvcut")
        *format = SceneListFormat::CutList;
    else if (word == "edl")
        *format = SceneListFormat::Edl;
    else if (word == "csv")
        *format = SceneListFormat::Csv;
    else
        return false;
    return true;
}

SceneListFormat SceneListFormatOfPath(const std::wstring& path) {
    const size_t dot = path.find_last_of(L'.');
    const size_t slash = path.find_last_of(L"\\/");
    SceneListFormat format = SceneListFormat::CutList;
    // The dot must come after the last slash, or a folder such as cuts.edl would set the format of
    // a file in it that has no extension.
    if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash) &&
        SceneListFormatOf(Utf8FromWide(path.substr(dot + 1)), &format))
        return format;
    return SceneListFormat::CutList;
}

std::string EdlText(const std::vector<Scene>& scenes, const std::string& title) {
    // One system formats every time in the list, so the scenes must share it. ScanScenes fails
    // when clips differ.
    const DvSystem system = scenes.empty() ? DvSystem::Pal625 : scenes.front().start.system;
    bool drop = false;
    // Called just for the drop-frame flag. An empty list stays non-drop and gets the two header
    // lines alone.
    if (!scenes.empty()) SourceStart(scenes.front(), &drop);
    std::string text = "TITLE: " + title + "\n";
    text += drop ? "FCM: DROP FRAME\n" : "FCM: NON-DROP FRAME\n";
    DvTimecode recordStart;
    recordStart.hours = kRecordStartHours;
    recordStart.dropFrame = drop;
    std::uint64_t record = DvTimecodeFrameNumber(recordStart, system);
    for (size_t i = 0; i < scenes.size(); ++i) {
        const Scene& scene = scenes[i];
        bool sceneDrop = false;
        const std::uint64_t source = SourceStart(scene, &sceneDrop);
        // Source times follow each scene's own drop-frame flag, record times that of the first
        // scene, as the header line announces.
        const auto timecode = [&](std::uint64_t number, bool dropFrame) {
            return DvTimecodeText(DvTimecodeOfFrameNumber(number, dropFrame, system));
        };
        char event[160];
        // Event numbers keep to three digits, so scene 1000 is written 000. Out times are
        // exclusive: at 25 frames a second, a first scene of 50 frames is recorded from
        // 01:00:00:00 to 01:00:02:00, where the next begins.
        std::snprintf(event, sizeof event, "\n%03u  %-8s %-5s %-8s %s %s %s %s\n", unsigned(i + 1) % 1000, "AX",
                      scene.start.hasAudio ? "AA/V" : "V", "C", timecode(source, sceneDrop).c_str(),
                      timecode(source + scene.frameCount, sceneDrop).c_str(), timecode(record, drop).c_str(),
                      timecode(record + scene.frameCount, drop).c_str());
        text += event;
        text += "* FROM CLIP NAME: " + FileName(scene.path) + "\n";
        // Unlike the event's out time, this range includes its last frame: 50 frames from 100 are
        // 100-149. A scene must hold at least one frame, which ScenesOf ensures.
        text += "* SOURCE FILE: " + Utf8FromWide(scene.path) + " FRAMES " + std::to_string(scene.firstFrame) + "-" +
                std::to_string(scene.firstFrame + scene.frameCount - 1) + "\n";
        if (!scene.start.hasTimecode) text += "* NO TIMECODE: SOURCE TIMES COUNT THE CLIP'S FRAMES\n";
        if (scene.start.hasRecorded) text += "* RECORDED: " + RecordedText(scene.start.recorded) + "\n";
        record += scene.frameCount;
    }
    return text;
}

std::string CsvText(const std::vector<Scene>& scenes) {
    std::string text = "scene,file,first_frame,frame_count,seconds,timecode_in,timecode_out,recorded,aspect,audio\r\n";
    for (size_t i = 0; i < scenes.size(); ++i) {
        const Scene& scene = scenes[i];
        const DvFramePacks& packs = scene.start;
        std::string in, out;
        if (packs.hasTimecode) {
            in = DvTimecodeText(packs.timecode);
            // The last frame itself, hence the minus one: at 25 frames a second, 50 frames from
            // 00:00:10:00 run from 250 to 299, which is 00:00:11:24.
            const std::uint64_t last = DvTimecodeFrameNumber(packs.timecode, packs.system) + scene.frameCount - 1;
            out = DvTimecodeText(DvTimecodeOfFrameNumber(last, packs.timecode.dropFrame, packs.system));
        }
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f", Seconds(scene));
        const std::string fields[] = {
            std::to_string(i + 1),
            Utf8FromWide(scene.path),
            std::to_string(scene.firstFrame),
            std::to_string(scene.frameCount),
            seconds,
            in,
            out,
            packs.hasRecorded ? RecordedText(packs.recorded) : std::string(),
            packs.hasDisplayMode ? DisplayModeText(packs.displayMode) : std::string(),
            packs.hasAudio ? AudioText(packs.audio) : std::string(),
        };
        std::string row;
        // The scene number is never empty, so the test holds back the comma for the first field
        // alone. Missing values still get theirs, which keeps the columns in line.
        for (const std::string& field : fields) row += (row.empty() ? "" : ",") + CsvField(field);
        text += row + "\r\n";
    }
    return text;
}

}  // namespace dvclip
