// The packs of real DV frames, as ffmpeg's DV writer sets them (timecode from -timecode, the
// recording date and time from creation_time, 16:9, 32 kHz), read back; and frames whose blocks
// are damaged or blank, which must neither stop the parser nor be taken for data.
#include "avi/dv_frame_packs.h"

#include "tests/support/dv_avi_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

using namespace dvclip;

namespace {

using dvtest::FramesOfDataFile;

constexpr size_t kBlock = 80;
constexpr size_t kSequence = 150 * kBlock;

DvFramePacks PacksOf(const std::vector<BYTE>& frame) {
    DvFramePacks packs;
    EXPECT_TRUE(ReadDvFramePacks(frame.data(), frame.size(), &packs));
    return packs;
}

std::string Timecode(const DvTimecode& t) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u%c%02u", unsigned(t.hours), unsigned(t.minutes),
                  unsigned(t.seconds), t.dropFrame ? ';' : ':', unsigned(t.frames));
    return text;
}

std::string Recorded(const DvRecordingDateTime& r) {
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", unsigned(r.year), unsigned(r.month),
                  unsigned(r.day), unsigned(r.hours), unsigned(r.minutes), unsigned(r.seconds));
    return text;
}

struct RealFrameCase {
    const char* file;
    DvSystem system;
    size_t frame;
    DvSystem expectedSystem;
    const char* timecode;
    const char* recorded;
    std::uint8_t displayMode;
    DvAudioFormat audio;
};

void PrintTo(const RealFrameCase& c, std::ostream* os) { *os << c.file << " frame " << c.frame; }

class RealFrames : public testing::TestWithParam<RealFrameCase> {};

// The values ffmpeg was asked for (and ffprobe reports: 16:9, 32000 Hz, two channels), read
// from the frames; the timecode counts on per frame, across a day's end and a dropped number.
TEST_P(RealFrames, CarryTheValuesTheirWriterWasGiven) {
    const RealFrameCase& c = GetParam();
    const std::vector<std::vector<BYTE>> frames = FramesOfDataFile(c.file, c.system);
    ASSERT_GT(frames.size(), c.frame) << c.file;
    const DvFramePacks packs = PacksOf(frames[c.frame]);
    EXPECT_EQ(c.expectedSystem, packs.system);
    ASSERT_TRUE(packs.hasTimecode);
    EXPECT_EQ(c.timecode, Timecode(packs.timecode));
    ASSERT_TRUE(packs.hasRecorded);
    EXPECT_EQ(c.recorded, Recorded(packs.recorded));
    ASSERT_TRUE(packs.hasDisplayMode);
    EXPECT_EQ(c.displayMode, packs.displayMode);
    EXPECT_FALSE(packs.recordingStart);
    ASSERT_TRUE(packs.hasAudio);
    EXPECT_EQ(c.audio.sampleRate, packs.audio.sampleRate);
    EXPECT_EQ(c.audio.channels, packs.audio.channels);
    EXPECT_EQ(c.audio.bits, packs.audio.bits);
}

const DvAudioFormat k48kStereo = {48000, 2, 16};
const DvAudioFormat k32kStereo = {32000, 2, 16};

INSTANTIATE_TEST_SUITE_P(
    Ffmpeg, RealFrames,
    testing::Values(RealFrameCase{"pal-dated.dv", DvSystem::Pal625, 0, DvSystem::Pal625, "10:20:30:00",
                                  "2004-07-15 14:30:00", kDvDisplay4x3, k48kStereo},
                    RealFrameCase{"pal-dated.dv", DvSystem::Pal625, 4, DvSystem::Pal625, "10:20:30:04",
                                  "2004-07-15 14:30:00", kDvDisplay4x3, k48kStereo},
                    RealFrameCase{"pal-wide-32k.dv", DvSystem::Pal625, 0, DvSystem::Pal625, "23:59:59:24",
                                  "2026-12-31 23:59:59", kDvDisplay16x9, k32kStereo},
                    RealFrameCase{"pal-wide-32k.dv", DvSystem::Pal625, 1, DvSystem::Pal625, "00:00:00:00",
                                  "2026-12-31 23:59:59", kDvDisplay16x9, k32kStereo},
                    // Without creation_time the writer records the start of 1970.
                    RealFrameCase{"pal.dv", DvSystem::Pal625, 0, DvSystem::Pal625, "00:00:00:00", "1970-01-01 00:00:00",
                                  kDvDisplay4x3, k48kStereo},
                    RealFrameCase{"ntsc-drop.dv", DvSystem::Ntsc525, 1, DvSystem::Ntsc525, "01:02:59;29",
                                  "1970-01-01 00:00:00", kDvDisplay4x3, k48kStereo},
                    RealFrameCase{"ntsc-drop.dv", DvSystem::Ntsc525, 2, DvSystem::Ntsc525, "01:03:00;02",
                                  "1970-01-01 00:00:00", kDvDisplay4x3, k48kStereo}));

// A frame of the dated PAL file, to damage.
std::vector<BYTE> DatedFrame() {
    const std::vector<std::vector<BYTE>> frames = FramesOfDataFile("pal-dated.dv", DvSystem::Pal625);
    return frames.empty() ? std::vector<BYTE>() : frames[0];
}

BYTE* Block(std::vector<BYTE>& frame, size_t sequence, size_t block) {
    return frame.data() + sequence * kSequence + block * kBlock;
}

// Every block of the section in every sequence: subcode 1-2, VAUX 3-5, audio 6, 22, ..., 134.
std::vector<size_t> BlocksOf(int section) {
    switch (section) {
    case 1: return {1, 2};
    case 2: return {3, 4, 5};
    default: return {6, 22, 38, 54, 70, 86, 102, 118, 134};
    }
}

// Overwrites every pack with the given id inside the blocks of a section in sequences [from,
// to) with `pack` (5 bytes, its id included); to 0: to the end of the frame.
void RewritePacks(std::vector<BYTE>& frame, int section, size_t from, std::uint8_t id, const BYTE* pack,
                  size_t to = 0) {
    const size_t end = to != 0 ? to : frame.size() / kSequence;
    for (size_t sequence = from; sequence < end; ++sequence)
        for (size_t number : BlocksOf(section)) {
            BYTE* block = Block(frame, sequence, number);
            const size_t first = section == 1 ? 6 : 3;
            const size_t step = section == 1 ? 8 : 5;
            const size_t count = section == 1 ? 6 : section == 2 ? 15 : 1;
            for (size_t i = 0; i < count; ++i)
                if (block[first + i * step] == id) std::memcpy(block + first + i * step, pack, 5);
        }
}

TEST(DamagedFrames, PacksOfBlocksWhoseIdsDisagreeAreNotTaken) {
    std::vector<BYTE> frame = DatedFrame();
    ASSERT_FALSE(frame.empty());
    // Another date in every VAUX block, another timecode in the first sequence's subcode.
    const BYTE otherDate[] = {0x62, 0xFF, 0x01, 0x01, 0x99};
    const BYTE otherTimecode[] = {0x13, 0x05, 0x05, 0x05, 0x05};
    RewritePacks(frame, 2, 0, 0x62, otherDate);
    RewritePacks(frame, 1, 0, 0x13, otherTimecode, 1);
    const DvFramePacks rewritten = PacksOf(frame);
    EXPECT_EQ("1999-01-01 14:30:00", Recorded(rewritten.recorded));
    EXPECT_EQ("05:05:05:05", Timecode(rewritten.timecode));

    // The same blocks under IDs that name another block, sequence or section: their packs are
    // not taken, and the frame's other copies are (the AAUX date, the next sequence's timecode).
    for (size_t sequence = 0; sequence < 12; ++sequence)
        for (size_t number : {3, 4, 5}) {
            BYTE* id = Block(frame, sequence, number);
            switch (sequence % 3) {
            case 0: id[2] ^= 0x04; break;  // another block number
            case 1: id[1] ^= 0x30; break;  // another sequence
            case 2: id[0] = 0x76; break;   // the audio section's type
            }
        }
    for (size_t number : {1, 2}) Block(frame, 0, number)[2] = 7;
    const DvFramePacks packs = PacksOf(frame);
    EXPECT_EQ("2004-07-15 14:30:00", Recorded(packs.recorded));
    EXPECT_EQ("10:20:30:00", Timecode(packs.timecode));
    EXPECT_FALSE(packs.hasDisplayMode) << "the video control pack stands in VAUX blocks only";
}

struct BlankCase {
    const char* name;
    int section;
    std::uint8_t id;
    BYTE pack[5];
    // What is then not found (or found changed).
    bool timecode;
    bool recorded;
    bool display;
    bool audio;
};

void PrintTo(const BlankCase& c, std::ostream* os) { *os << c.name; }

class BlankOrDamagedPacks : public testing::TestWithParam<BlankCase> {};

// A pack of "no information" (all 0xFF) or with a field out of range, in every place the frame
// carries it, reads as absent: never as data.
TEST_P(BlankOrDamagedPacks, ReadAsAbsent) {
    const BlankCase& c = GetParam();
    std::vector<BYTE> frame = DatedFrame();
    ASSERT_FALSE(frame.empty());
    RewritePacks(frame, c.section, 0, c.id, c.pack);
    if (c.id == 0x62) RewritePacks(frame, 3, 0, 0x52, c.pack);  // the AAUX copy of the date as well
    const DvFramePacks packs = PacksOf(frame);
    EXPECT_EQ(!c.timecode, packs.hasTimecode);
    EXPECT_EQ(!c.recorded, packs.hasRecorded);
    EXPECT_EQ(!c.display, packs.hasDisplayMode);
    EXPECT_EQ(!c.audio, packs.hasAudio);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlankOrDamagedPacks,
    testing::Values(
        BlankCase{"blank_timecode", 1, 0x13, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, true, false, false, false},
        BlankCase{"timecode_units_not_a_digit", 1, 0x13, {0x13, 0x0A, 0x00, 0x00, 0x00}, true, false, false, false},
        BlankCase{"timecode_frame_25_of_pal", 1, 0x13, {0x13, 0x25, 0x00, 0x00, 0x00}, true, false, false, false},
        BlankCase{"timecode_hour_24", 1, 0x13, {0x13, 0x00, 0x00, 0x00, 0x24}, true, false, false, false},
        BlankCase{"date_month_13", 2, 0x62, {0x62, 0xFF, 0x15, 0x13, 0x04}, false, true, false, false},
        BlankCase{"date_day_0", 2, 0x62, {0x62, 0xFF, 0x00, 0x07, 0x04}, false, true, false, false},
        BlankCase{"audio_rate_reserved", 3, 0x50, {0x50, 0xD8, 0x00, 0xE0, 0xB8}, false, false, false, true},
        BlankCase{"audio_quantisation_reserved", 3, 0x50, {0x50, 0xD8, 0x00, 0xE0, 0x87}, false, false, false, true}));

TEST(DamagedFrames, TheRecordingStartMarkIsAClearedBit) {
    std::vector<BYTE> frame = DatedFrame();
    ASSERT_FALSE(frame.empty());
    // ffmpeg writes REC ST 1 (not a start point): 61 3f c8 fc ff.
    const BYTE marked[] = {0x61, 0x3F, 0x48, 0xFC, 0xFF};
    RewritePacks(frame, 2, 0, 0x61, marked);
    const DvFramePacks packs = PacksOf(frame);
    EXPECT_TRUE(packs.recordingStart);
    EXPECT_EQ(kDvDisplay4x3, packs.displayMode);
}

TEST(DamagedFrames, ChannelsCountTheChannelBlocksThatCarrySound) {
    std::vector<BYTE> frame = DatedFrame();
    ASSERT_FALSE(frame.empty());
    // The second half's source pack says "no information" in AUDIO MODE: one channel left.
    const BYTE silent[] = {0x50, 0xD8, 0x0F, 0xE0, 0x80};
    RewritePacks(frame, 3, 6, 0x50, silent);
    EXPECT_EQ(1u, PacksOf(frame).audio.channels);
}

TEST(NotDvFrames, AreRefusedWithoutBeingRead) {
    std::vector<BYTE> frame = DatedFrame();
    ASSERT_FALSE(frame.empty());
    DvFramePacks packs;
    packs.hasTimecode = true;
    EXPECT_FALSE(ReadDvFramePacks(frame.data(), frame.size() - 1, &packs)) << "a torn frame";
    EXPECT_FALSE(ReadDvFramePacks(frame.data(), 120000, &packs)) << "a PAL header in an NTSC-sized buffer";
    EXPECT_FALSE(ReadDvFramePacks(frame.data(), 10, &packs));
    EXPECT_FALSE(ReadDvFramePacks(nullptr, 0, &packs));
    frame[0] = 0x3F;  // a subcode block first
    EXPECT_FALSE(ReadDvFramePacks(frame.data(), frame.size(), &packs));
    EXPECT_TRUE(packs.hasTimecode) << "untouched on refusal";

    // Zeros with a header block's ID read as an NTSC frame that says nothing.
    const std::vector<BYTE> zeros(120000, 0);
    ASSERT_TRUE(ReadDvFramePacks(zeros.data(), zeros.size(), &packs));
    EXPECT_EQ(DvSystem::Ntsc525, packs.system);
    EXPECT_FALSE(packs.hasTimecode || packs.hasRecorded || packs.hasDisplayMode || packs.hasAudio);
}

TEST(TimecodeNumbers, CountFramesWithDroppedNumbersLeftOut) {
    const DvTimecode lastOfMinute = {1, 2, 59, 29, true};
    const DvTimecode firstOfNext = {1, 3, 0, 2, true};
    const DvTimecode tenthMinute = {1, 10, 0, 0, true};
    const DvTimecode beforeTenth = {1, 9, 59, 29, true};
    EXPECT_EQ(DvTimecodeFrameNumber(lastOfMinute, DvSystem::Ntsc525) + 1,
              DvTimecodeFrameNumber(firstOfNext, DvSystem::Ntsc525));
    EXPECT_EQ(DvTimecodeFrameNumber(beforeTenth, DvSystem::Ntsc525) + 1,
              DvTimecodeFrameNumber(tenthMinute, DvSystem::Ntsc525));
    const DvTimecode endOfDay = {23, 59, 59, 29, true};
    EXPECT_EQ(DvTimecodeFramesPerDay(true, DvSystem::Ntsc525), DvTimecodeFrameNumber(endOfDay, DvSystem::Ntsc525) + 1);
    const DvTimecode palEnd = {23, 59, 59, 24, false};
    EXPECT_EQ(DvTimecodeFramesPerDay(false, DvSystem::Pal625), DvTimecodeFrameNumber(palEnd, DvSystem::Pal625) + 1);
}

TEST(RecordedSeconds, CountFromTheStartOf1970) {
    EXPECT_EQ(0, DvRecordedSeconds({1970, 1, 1, 0, 0, 0}));
    EXPECT_EQ(1089901800, DvRecordedSeconds({2004, 7, 15, 14, 30, 0}));
    // Across a leap day and a year's end, one second apart.
    EXPECT_EQ(DvRecordedSeconds({2024, 2, 29, 23, 59, 59}) + 1, DvRecordedSeconds({2024, 3, 1, 0, 0, 0}));
    EXPECT_EQ(DvRecordedSeconds({2026, 12, 31, 23, 59, 59}) + 1, DvRecordedSeconds({2027, 1, 1, 0, 0, 0}));
}

}  // namespace
