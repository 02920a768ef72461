/*
 * Turns a filled ClipDetails into a block of text lines or one JSON object. Both forms only read
 * the details, so the scan that fills them must be over. They draw on the same first and last
 * known values, break list and frame runs, and leave the damage totals to ClipDamageText and
 * WriteClipDamageJson. When no frame was DV the text stops early, while the JSON keeps all its
 * members and writes null for what is unknown.
 */
#include "dvseq/inspect/clip_report.h"

#include "base/text_encoding.h"

#include "dvseq/inspect/pack_text.h"

#include "base/platform.h"

#include <cstdio>

namespace dvclip {

namespace {

// Any system other than Pal625 is reported as 525/60.
const char* SystemCode(DvSystem system) { return system == DvSystem::Pal625 ? "625/50" : "525/60"; }

void Line(std::string* text, const char* label, const std::string& value) {
    // Two spaces, the label padded to 11 and one more space make 14 characters, so values line up
    // in one column; ClipDamageText spaces its own "damage:" line by hand to match. Only the label
    // goes through the fixed buffer, so a value may be of any length.
    char head[24];
    std::snprintf(head, sizeof head, "  %-11s ", label);
    *text += head + value + "\n";
}

// "first to last", or the one value when they agree, or "none" when the frames carry none.
std::string Span(bool known, const std::string& first, const std::string& last) {
    // Callers build both strings before the call even when nothing is known, and this line then
    // ignores them. The comparison is of the finished text, so two values that print alike show
    // once.
    if (!known) return "none in the frames";
    return first == last ? first : first + " to " + last;
}

// "48 kHz, 2 channels, 16-bit PCM", or the format tag of a compressed stream.
std::string SoundStreamText(const AviSoundStream& stream) {
    // The stream's numbers are put into a DvAudioFormat so that AudioText words them just as it
    // words the audio found in the frames.
    DvAudioFormat format;
    format.sampleRate = stream.samplesPerSecond;
    format.channels = static_cast<std::uint8_t>(stream.channels);
    format.bits = static_cast<std::uint8_t>(stream.bitsPerSample);
    char tag[40];
    std::snprintf(tag, sizeof tag, "sound of format 0x%04X", unsigned(stream.formatTag));
    // The tag stands in front only for a stream that is not PCM: a tag of 85 reads "sound of
    // format 0x0055, " and then the rate, channels and bits.
    return stream.pcm ? AudioText(format) + " PCM" : std::string(tag) + ", " + AudioText(format);
}

std::string SoundText(const ClipDetails& details) {
    switch (details.soundOrigin) {
    case SoundOrigin::Frames: return "in the frames";
    case SoundOrigin::Stream:
        return "from the AVI's sound stream (" + SoundStreamText(details.soundStream) + "), written into the frames";
    case SoundOrigin::NotCarried:
        return "none: the AVI's sound stream (" + SoundStreamText(details.soundStream) +
               ") is of a kind DV frames cannot carry (16-bit PCM of 2 channels at 48, 44.1 or 32 kHz)";
    // None leaves the switch for the shared return below, which also answers for a value outside
    // the enumeration.
    case SoundOrigin::None: break;
    }
    return "none";
}

// NotCarried falls under "none" together with None. A script tells a stream that was left out by
// sound_stream, which is then an object with "carried" false.
const char* SoundOriginName(SoundOrigin origin) {
    switch (origin) {
    case SoundOrigin::Frames: return "frames";
    case SoundOrigin::Stream: return "stream";
    default: return "none";
    }
}

void WriteSoundStreamJson(JsonWriter* json, const ClipDetails& details) {
    if (!details.soundStream.present) {
        json->Null();
        return;
    }
    const AviSoundStream& stream = details.soundStream;
    json->BeginObject();
    json->Key("format_tag");
    json->Number(std::int64_t(stream.formatTag));
    json->Key("pcm");
    json->Bool(stream.pcm);
    json->Key("sample_rate");
    json->Number(std::int64_t(stream.samplesPerSecond));
    json->Key("channels");
    json->Number(std::int64_t(stream.channels));
    json->Key("bits");
    json->Number(std::int64_t(stream.bitsPerSample));
    json->Key("carried");
    // True only when the stream's sound is the sound the frames get, so a PCM stream can still
    // have false here.
    json->Bool(details.soundOrigin == SoundOrigin::Stream);
    json->EndObject();
}

// Serves the clip's own "audio" member and the states on both sides of a break, so a change here
// shows in all of them.
void WriteAudioJson(JsonWriter* json, const DvFramePacks& packs) {
    if (!packs.hasAudio) {
        json->Null();
        return;
    }
    json->BeginObject();
    json->Key("sample_rate");
    json->Number(std::int64_t(packs.audio.sampleRate));
    json->Key("channels");
    json->Number(std::int64_t(packs.audio.channels));
    json->Key("bits");
    json->Number(std::int64_t(packs.audio.bits));
    json->EndObject();
}

// The values a break is between: timecode, recorded, aspect, audio (null when unknown).
void WriteStateJson(JsonWriter* json, const DvFramePacks& packs) {
    json->BeginObject();
    json->Key("system");
    // The system has no flag of its own in the packs, so unlike the members below it is written
    // without a null case.
    json->String(SystemCode(packs.system));
    json->Key("timecode");
    packs.hasTimecode ? json->String(TimecodeText(packs.timecode)) : json->Null();
    json->Key("recorded");
    packs.hasRecorded ? json->String(RecordedText(packs.recorded, 'T')) : json->Null();
    json->Key("aspect");
    packs.hasDisplayMode ? json->String(DisplayModeText(packs.displayMode)) : json->Null();
    json->Key("audio");
    WriteAudioJson(json, packs);
    json->EndObject();
}

}  // namespace

double DurationSeconds(ULONGLONG frames, DvSystem system) {
    // The cast comes first, so the product and the division are done in floating point and no
    // fraction is lost. With a rate of 25 and a scale of 1, 1560 frames last 62.4 seconds.
    return double(frames) * TraitsOf(system).scale / TraitsOf(system).rate;
}

std::string DurationText(ULONGLONG frames, DvSystem system) {
    const double seconds = DurationSeconds(frames, system);
    // Hours and minutes come from the whole seconds, and the last field keeps the fraction. For
    // 3725.5 seconds whole is 3725: 3725 / 3600 is 1, 3725 / 60 % 60 is 2, and 3725.5 - 3720
    // leaves 5.50, giving "01:02:05.50".
    const ULONGLONG whole = ULONGLONG(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%02llu:%02llu:%05.2f", whole / 3600, whole / 60 % 60,
                  seconds - double(whole - whole % 60));
    return text;
}

std::string ClipDetailsText(const ClipDetails& details) {
    const ClipRequest& range = details.range;
    const DvFramePacks& first = details.first;
    const DvFramePacks& last = details.last;
    std::string text = Utf8FromWide(range.path) + "\n";
    Line(&text, "kind:", details.kind == "raw" ? "raw DV" : details.kind + " DV AVI");
    // The last frame is inclusive: 50 frames from 100 read "100 to 149 (50 frames". The sum is
    // widened first so that two DWORDs cannot wrap. The bracket stays open because the two uses
    // below close it differently, one with a remark and one with the duration.
    const std::string frames = std::to_string(range.firstFrame) + " to " +
                               std::to_string(ULONGLONG(range.firstFrame) + range.frameCount - 1) + " (" +
                               std::to_string(range.frameCount) + " frames";
    // Everything after this rests on what DV frames said; without one, first.system would be no
    // more than a default.
    if (!details.sawDv) {
        Line(&text, "frames:", frames + "), none of them a DV frame");
        return text;
    }
    char system[96];
    std::snprintf(system, sizeof system, "%s, %lu bytes a frame", SystemText(first.system).c_str(),
                  static_cast<unsigned long>(details.frameSize));
    Line(&text, "system:", system);
    Line(&text, "aspect:", first.hasDisplayMode ? DisplayModeText(first.displayMode) : "not in the frames");
    Line(&text, "audio:", first.hasAudio ? AudioText(first.audio) : "not in the frames");
    Line(&text, "sound:", SoundText(details));
    Line(&text, "frames:", frames + ", " + DurationText(range.frameCount, first.system) + ")");
    // framesRead is a count, so adding it to the first frame gives the first missing one: with 50
    // frames asked from 100 and 30 read, frames 130 to 149 are missing. The "frames:" line above
    // still tells the range as asked for.
    if (details.framesRead < range.frameCount)
        Line(&text, "damage:",
             "the file ends after " + std::to_string(details.framesRead) + " whole frames: frames " +
                 std::to_string(ULONGLONG(range.firstFrame) + details.framesRead) + " to " +
                 std::to_string(ULONGLONG(range.firstFrame) + range.frameCount - 1) + " are missing (" +
                 details.endReason + ")");
    if (!details.notDv.empty()) {
        // This number hides the string of the same name inside the block only. It sums the frames
        // of the runs, not the runs.
        ULONGLONG frames = 0;
        for (const FrameRun& run : details.notDv) frames += run.count;
        Line(&text, "not DV:",
             std::to_string(frames) + (frames == 1 ? " frame, " : " frames, ") + FrameRunsText(details.notDv));
    }
    if (!details.dropped.empty()) {
        ULONGLONG frames = 0;
        for (const FrameRun& run : details.dropped) frames += run.count;
        Line(&text, "dropped:",
             std::to_string(frames) + (frames == 1 ? " frame, " : " frames, ") + FrameRunsText(details.dropped) +
                 " (empty chunks, each played as the frame before it)");
    }
    Line(&text, "timecode:", Span(first.hasTimecode, TimecodeText(first.timecode), TimecodeText(last.timecode)));
    Line(&text, "recorded:", Span(first.hasRecorded, RecordedText(first.recorded), RecordedText(last.recorded)));
    Line(&text, "breaks:", details.breaks.empty() ? "none" : std::to_string(details.breaks.size()));
    for (const ClipBreak& split : details.breaks)
        text += "    frame " + std::to_string(split.frame) + ": " + BreakText(split.kinds, split.before, split.after) +
                "\n";
    // The damage totals bring their own label, so a clip whose file ends early has two "damage:"
    // entries: the missing frames above and the marks in the frames here.
    return text + ClipDamageText(details.damage);
}

// Each Key must be followed by exactly one value, so every conditional below has a null branch
// rather than leaving the member out.
void WriteClipDetailsJson(JsonWriter* json, const ClipDetails& details) {
    const ClipRequest& range = details.range;
    const DvFramePacks& first = details.first;
    const DvFramePacks& last = details.last;
    json->BeginObject();
    json->Key("path");
    json->String(Utf8FromWide(range.path));
    json->Key("kind");
    json->String(details.kind);
    json->Key("dv");
    json->Bool(details.sawDv);
    json->Key("system");
    // system, frame_rate and duration depend on sawDv, since they all come from first.system,
    // which says nothing until a DV frame was read.
    details.sawDv ? json->String(SystemCode(first.system)) : json->Null();
    json->Key("frame_size");
    json->Number(std::int64_t(details.frameSize));
    json->Key("frame_rate");
    if (details.sawDv) {
        // Rate and scale are written as a pair because their quotient may have no exact decimal
        // form, as with 30000 / 1001.
        json->BeginArray();
        json->Number(std::int64_t(TraitsOf(first.system).rate));
        json->Number(std::int64_t(TraitsOf(first.system).scale));
        json->EndArray();
    } else {
        json->Null();
    }
    json->Key("aspect");
    first.hasDisplayMode ? json->String(DisplayModeText(first.displayMode)) : json->Null();
    json->Key("audio");
    WriteAudioJson(json, first);
    json->Key("sound");
    json->String(SoundOriginName(details.soundOrigin));
    json->Key("sound_stream");
    WriteSoundStreamJson(json, details);
    json->Key("first_frame");
    json->Number(std::int64_t(range.firstFrame));
    json->Key("frames");
    // This is the number asked for and whole_frames the number read. A smaller whole_frames is how
    // a script learns that the file ended early, as endReason is not written.
    json->Number(std::int64_t(range.frameCount));
    json->Key("whole_frames");
    json->Number(std::int64_t(details.framesRead));
    json->Key("not_dv");
    WriteFrameRunsJson(json, details.notDv);
    json->Key("dropped");
    WriteFrameRunsJson(json, details.dropped);
    json->Key("duration");
    // In seconds, and taken from the frames asked for, not from whole_frames.
    details.sawDv ? json->Number(DurationSeconds(range.frameCount, first.system)) : json->Null();
    json->Key("first_timecode");
    first.hasTimecode ? json->String(TimecodeText(first.timecode)) : json->Null();
    json->Key("last_timecode");
    last.hasTimecode ? json->String(TimecodeText(last.timecode)) : json->Null();
    json->Key("first_recorded");
    first.hasRecorded ? json->String(RecordedText(first.recorded, 'T')) : json->Null();
    json->Key("last_recorded");
    last.hasRecorded ? json->String(RecordedText(last.recorded, 'T')) : json->Null();
    json->Key("breaks");
    json->BeginArray();
    for (const ClipBreak& split : details.breaks) {
        json->BeginObject();
        json->Key("frame");
        json->Number(std::int64_t(split.frame));
        json->Key("changes");
        WriteBreakKindsJson(json, split.kinds);
        json->Key("before");
        WriteStateJson(json, split.before);
        json->Key("after");
        WriteStateJson(json, split.after);
        json->EndObject();
    }
    json->EndArray();
    json->Key("damage");
    WriteClipDamageJson(json, details.damage);
    json->EndObject();
}

}  // namespace dvclip
