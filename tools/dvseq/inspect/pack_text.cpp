/*
 * Puts the values found in DV frames into words, for people and for JSON. Small formatters each
 * handle one value, and the break text joins them into before and after pairs. A break's kinds
 * travel as bits in one number, so several can be set at once, and both the names and the text
 * come out in a fixed order whatever caused the break.
 */
#include "dvseq/inspect/pack_text.h"

#include "avi/dv_named_range.h"

#include <cstdio>

namespace dvclip {

namespace {

struct BreakKindName {
    DvBreakKind kind;
    const char* name;
};
// The order here is the order of the names in the output. A bit without an entry is left out
// silently, so a new kind needs a row here and a branch in BreakText.
const BreakKindName kBreakKindNames[] = {
    {kDvBreakTimecode, "timecode"}, {kDvBreakRecorded, "recorded"}, {kDvBreakRecordingStart, "recording_start"},
    {kDvBreakSystem, "system"},     {kDvBreakDisplay, "aspect"},    {kDvBreakAudio, "audio"},
};

std::string Change(const char* what, const std::string& before, const std::string& after) {
    return std::string(what) + " (" + before + " -> " + after + ")";
}

}  // namespace

std::string TimecodeText(const DvTimecode& timecode) { return DvTimecodeText(timecode); }

// The fields are printed as they stand, with no check that they form a real date. The usual 19
// characters fit with room to spare, and snprintf would cut a longer text.
std::string RecordedText(const DvRecordingDateTime& recorded, char separator) {
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u%c%02u:%02u:%02u", unsigned(recorded.year),
                  unsigned(recorded.month), unsigned(recorded.day), separator, unsigned(recorded.hours),
                  unsigned(recorded.minutes), unsigned(recorded.seconds));
    return text;
}

std::string DisplayModeText(std::uint8_t displayMode) {
    switch (displayMode) {
    case kDvDisplay4x3: return "4:3";
    case 1: return "14:9 letterbox";
    case kDvDisplay16x9: return "16:9";
    case 3: return "16:9 letterbox";
    }
    // A code without a name is still shown by its number, such as "display mode 5".
    return "display mode " + std::to_string(displayMode);
}

std::string SampleRateText(std::uint32_t sampleRate) {
    char text[24];
    // Whole kilohertz are printed without a decimal: 48000 gives "48 kHz", while 44100 leaves a
    // remainder of 100 and gives "44.1 kHz".
    if (sampleRate % 1000 == 0)
        std::snprintf(text, sizeof text, "%u kHz", unsigned(sampleRate / 1000));
    else
        std::snprintf(text, sizeof text, "%.1f kHz", sampleRate / 1000.0);
    return text;
}

std::string AudioText(const DvAudioFormat& audio) {
    return SampleRateText(audio.sampleRate) + ", " + std::to_string(audio.channels) +
           (audio.channels == 1 ? " channel, " : " channels, ") + std::to_string(audio.bits) + "-bit";
}

std::string SystemText(DvSystem system) { return system == DvSystem::Pal625 ? "625/50 PAL" : "525/60 NTSC"; }

std::vector<std::string> BreakKindNames(unsigned kinds) {
    std::vector<std::string> names;
    for (const BreakKindName& kind : kBreakKindNames)
        if (kinds & kind.kind) names.push_back(kind.name);
    return names;
}

// With no kinds set this still writes an empty array, so a key written before it has its value.
void WriteBreakKindsJson(JsonWriter* json, unsigned kinds) {
    json->BeginArray();
    for (const std::string& name : BreakKindNames(kinds)) json->String(name);
    json->EndArray();
}

// Each set bit reads its value from both sides without looking at the has flags, so the caller
// must set a bit only where both values mean something. A recording start has no values to compare
// and is named alone. No bits give an empty string.
std::string BreakText(unsigned kinds, const DvFramePacks& before, const DvFramePacks& after) {
    std::vector<std::string> parts;
    if (kinds & kDvBreakTimecode)
        parts.push_back(Change("timecode jump", TimecodeText(before.timecode), TimecodeText(after.timecode)));
    if (kinds & kDvBreakRecorded)
        parts.push_back(
            Change("recording date/time jump", RecordedText(before.recorded), RecordedText(after.recorded)));
    if (kinds & kDvBreakRecordingStart) parts.push_back("start-of-recording mark");
    if (kinds & kDvBreakSystem) parts.push_back(Change("system", SystemText(before.system), SystemText(after.system)));
    if (kinds & kDvBreakDisplay)
        parts.push_back(Change("aspect", DisplayModeText(before.displayMode), DisplayModeText(after.displayMode)));
    if (kinds & kDvBreakAudio) parts.push_back(Change("audio", AudioText(before.audio), AudioText(after.audio)));
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
    return text;
}

}  // namespace dvclip
