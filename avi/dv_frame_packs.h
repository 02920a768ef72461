// What a DV frame (SD, 25 Mbit/s) says about itself in its packs: the timecode of the subcode
// area, the recording date and time, the display (aspect) mode and the recording-start mark of
// the VAUX area, and the audio format of the AAUX area. Platform-independent, so it also builds
// natively for the fuzzer.
//
// A frame is 10 (525/60) or 12 (625/50) DIF sequences of 150 blocks of 80 bytes. In every
// sequence, block 0 is the header, blocks 1-2 subcode (six sync blocks of 8 bytes from byte 3,
// each ending in a 5-byte pack), blocks 3-5 VAUX (15 packs of 5 bytes from byte 3), and every
// 16th block from block 6 an audio block with one AAUX pack at bytes 3-7. Recorders repeat each
// pack many times over the frame, so a pack is taken from the first place where it is whole:
// a block is trusted only when its 3-byte ID names the section, sequence and block number it
// stands at, and a pack only when its fields are in range (0xFF, "no information", and the
// bytes of a damaged block never are). The first half of the sequences carries the first audio
// channel block, the second half the second.
#pragma once

#include "avi/dv_system.h"

#include <cstddef>
#include <cstdint>

namespace dvclip {

struct DvTimecode {
    std::uint8_t hours = 0;
    std::uint8_t minutes = 0;
    std::uint8_t seconds = 0;
    std::uint8_t frames = 0;
    bool dropFrame = false;
};

// The recorder's clock when the frame was recorded; the date's two-digit year is taken as
// 1970-2069 (a writer given no date records 1970-01-01).
struct DvRecordingDateTime {
    std::uint16_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    std::uint8_t hours = 0;
    std::uint8_t minutes = 0;
    std::uint8_t seconds = 0;
};

struct DvAudioFormat {
    std::uint32_t sampleRate = 0;  // 48000, 44100 or 32000
    std::uint8_t channels = 0;
    std::uint8_t bits = 0;  // 16, 12 or 20
};

bool operator==(const DvAudioFormat& a, const DvAudioFormat& b);
inline bool operator!=(const DvAudioFormat& a, const DvAudioFormat& b) { return !(a == b); }

// The display mode field (DISP) of the VAUX source control pack.
constexpr std::uint8_t kDvDisplay4x3 = 0;
constexpr std::uint8_t kDvDisplay16x9 = 2;

struct DvFramePacks {
    DvSystem system = DvSystem::Pal625;
    bool hasTimecode = false;
    DvTimecode timecode;
    // Both the date (pack 0x62, or AAUX 0x52) and the time (0x63, or 0x53) were found.
    bool hasRecorded = false;
    DvRecordingDateTime recorded;
    bool hasDisplayMode = false;
    std::uint8_t displayMode = 0;  // kDvDisplay4x3, kDvDisplay16x9, or another DISP value
    // The VAUX source control pack marks the frame as a recording's start point (REC ST 0).
    bool recordingStart = false;
    bool hasAudio = false;
    DvAudioFormat audio;
};

// Reads the packs of the frame of size bytes into *packs. False, with *packs untouched, when the
// bytes are not a DV frame of a system (DvSystemOfFrame). A frame whose packs are all damaged or blank
// reads true with nothing found.
bool ReadDvFramePacks(const std::uint8_t* frame, std::size_t size, DvFramePacks* packs);

// The number of timecode frames from 00:00:00:00 to the timecode: 25 a second for 625/50, 30 a
// second for 525/60, less the numbers a drop-frame count skips. Consecutive frames of one
// recording differ by 1, modulo DvTimecodeFramesPerDay.
std::uint32_t DvTimecodeFrameNumber(const DvTimecode& timecode, DvSystem system);
std::uint32_t DvTimecodeFramesPerDay(bool dropFrame, DvSystem system);

// Seconds from 1970-01-01 00:00:00 to the recorded date and time, on the recorder's clock.
std::int64_t DvRecordedSeconds(const DvRecordingDateTime& recorded);

}  // namespace dvclip
