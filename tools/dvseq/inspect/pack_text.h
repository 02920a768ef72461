// What DV frames say about themselves (avi/dv_frame_packs.h), in the words dvseq prints and
// writes: timecodes as HH:MM:SS:FF (HH:MM:SS;FF when drop-frame), recording times as
// YYYY-MM-DD HH:MM:SS, "4:3"/"16:9", "48 kHz, 2 channels, 16-bit".
#pragma once

#include "dvseq/console/json_writer.h"

#include "avi/dv_break_finder.h"
#include "avi/dv_frame_packs.h"

#include <string>
#include <vector>

namespace dvclip {

std::string TimecodeText(const DvTimecode& timecode);
// separator between the date and the time: ' ' for people, 'T' for ISO 8601 in JSON.
std::string RecordedText(const DvRecordingDateTime& recorded, char separator = ' ');
std::string DisplayModeText(std::uint8_t displayMode);
std::string AudioText(const DvAudioFormat& audio);
std::string SystemText(DvSystem system);
// "48 kHz", "44.1 kHz", "32 kHz".
std::string SampleRateText(std::uint32_t sampleRate);

// The kinds of a break (DvBreakKind bits) as names: "timecode", "recorded", "recording_start",
// "system", "aspect", "audio" - the words of --json.
std::vector<std::string> BreakKindNames(unsigned kinds);
// The same names as one JSON array.
void WriteBreakKindsJson(JsonWriter* json, unsigned kinds);

// The kinds of a break in words for people, with the values before and after it:
// "timecode jump (10:20:30:19 -> 11:00:00:00), recording date/time jump (...)".
std::string BreakText(unsigned kinds, const DvFramePacks& before, const DvFramePacks& after);

}  // namespace dvclip
