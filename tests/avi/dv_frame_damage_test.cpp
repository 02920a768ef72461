// The damage scan on real DV frames (ffmpeg's, which carry none) with the format's own marks
// planted at known blocks: STA nibbles, error samples, blank pack slots, blocks out of place,
// zeroed and 0xFF blocks, and frames that are not DV at all.
#include "avi/dv_frame_damage.h"

#include "tests/support/dv_avi_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <set>
#include <vector>

using namespace dvclip;

namespace {

constexpr size_t kBlock = 80;
constexpr size_t kSequenceBlocks = 150;

// Block index in the frame of video block v (0-134) of DIF sequence s.
size_t VideoBlock(size_t s, size_t v) { return s * kSequenceBlocks + 7 + v + v / 15; }
// Block index of audio block a (0-8) of sequence s.
size_t AudioBlock(size_t s, size_t a) { return s * kSequenceBlocks + 6 + a * 16; }
BYTE* At(std::vector<BYTE>& frame, size_t block) { return frame.data() + block * kBlock; }

void SetSta(std::vector<BYTE>& frame, size_t block, BYTE sta) {
    BYTE* b = At(frame, block);
    b[3] = BYTE((sta << 4) | (b[3] & 0x0F));
}

// 16-bit sample n (0-35) of an audio block set to the error code, most significant byte first.
void SetErrorSample(std::vector<BYTE>& frame, size_t block, size_t n) {
    At(frame, block)[8 + 2 * n] = 0x80;
    At(frame, block)[9 + 2 * n] = 0x00;
}

struct DamageCase {
    const char* name;
    std::function<void(std::vector<BYTE>&)> plant;
    DvFrameDamage expected;  // dv is true unless stated
    std::set<size_t> damagedBlocks;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

DvFrameDamage Counts(std::uint32_t concealed, std::uint32_t errors, std::uint32_t samples, std::uint32_t sampleBlocks,
                     std::uint32_t noPack, std::uint32_t misplaced, std::uint32_t blank) {
    DvFrameDamage d;
    d.dv = true;
    d.videoConcealedBlocks = concealed;
    d.videoErrorBlocks = errors;
    d.audioErrorSamples = samples;
    d.audioErrorBlocks = sampleBlocks;
    d.audioNoPackBlocks = noPack;
    d.misplacedBlocks = misplaced;
    d.blankBlocks = blank;
    return d;
}

const DamageCase kCases[] = {
    {"clean", [](std::vector<BYTE>&) {}, Counts(0, 0, 0, 0, 0, 0, 0), {}},
    {"concealed STA 2, 4, 6, A, C, E",
     [](std::vector<BYTE>& f) {
         const BYTE stas[] = {0x2, 0x4, 0x6, 0xA, 0xC, 0xE};
         for (size_t i = 0; i < 6; ++i) SetSta(f, VideoBlock(1, i * 20), stas[i]);
     },
     Counts(6, 0, 0, 0, 0, 0, 0),
     {VideoBlock(1, 0), VideoBlock(1, 20), VideoBlock(1, 40), VideoBlock(1, 60), VideoBlock(1, 80),
      VideoBlock(1, 100)}},
    {"not concealed STA F, 1, 7, 8",
     [](std::vector<BYTE>& f) {
         SetSta(f, VideoBlock(0, 0), 0xF);
         SetSta(f, VideoBlock(0, 134), 0x1);
         SetSta(f, VideoBlock(9, 14), 0x7);
         SetSta(f, VideoBlock(9, 15), 0x8);
     },
     Counts(0, 4, 0, 0, 0, 0, 0),
     {VideoBlock(0, 0), VideoBlock(0, 134), VideoBlock(9, 14), VideoBlock(9, 15)}},
    {"error samples in two audio blocks",
     [](std::vector<BYTE>& f) {
         SetErrorSample(f, AudioBlock(0, 0), 0);
         SetErrorSample(f, AudioBlock(0, 0), 35);
         SetErrorSample(f, AudioBlock(7, 8), 17);
     },
     Counts(0, 0, 3, 2, 0, 0, 0),
     {AudioBlock(0, 0), AudioBlock(7, 8)}},
    {"blank pack in a main slot, not in a spare one",
     [](std::vector<BYTE>& f) {
         // Sequence 0 (even) carries its packs in audio blocks 3-6, sequence 1 (odd) in 0-3.
         for (size_t i = 3; i < 8; ++i) At(f, AudioBlock(0, 6))[i] = 0xFF;
         for (size_t i = 3; i < 8; ++i) At(f, AudioBlock(1, 0))[i] = 0xFF;
         for (size_t i = 3; i < 8; ++i) At(f, AudioBlock(1, 4))[i] = 0xFF;  // a spare slot
     },
     Counts(0, 0, 0, 0, 2, 0, 0),
     {AudioBlock(0, 6), AudioBlock(1, 0)}},
    {"blocks out of place, zeroed and 0xFF",
     [](std::vector<BYTE>& f) {
         At(f, VideoBlock(2, 5))[2] = 99;                        // another block number
         At(f, 4 * kSequenceBlocks + 1)[1] = 0x57;               // a subcode block naming sequence 5
         std::fill_n(At(f, VideoBlock(3, 3)), kBlock, BYTE(0));  // its STA would read 0
         std::fill_n(At(f, AudioBlock(11, 2)), kBlock, BYTE(0xFF));
     },
     Counts(0, 0, 0, 0, 0, 4, 2),
     {VideoBlock(2, 5), 4 * kSequenceBlocks + 1, VideoBlock(3, 3), AudioBlock(11, 2)}},
};

class DamageScan : public testing::TestWithParam<DamageCase> {};

TEST_P(DamageScan, CountsAndLocatesWhatWasPlanted) {
    const std::vector<std::vector<BYTE>> frames = dvtest::FramesOfDataFile("pal-dated.dv", DvSystem::Pal625);
    ASSERT_FALSE(frames.empty());
    std::vector<BYTE> frame = frames[0];
    GetParam().plant(frame);
    DvFrameDamage damage;
    std::vector<std::uint8_t> flags(kDvMaxFrameBlocks, 7);
    ASSERT_TRUE(ScanDvFrameDamage(frame.data(), frame.size(), &damage, flags.data()));
    const DvFrameDamage& e = GetParam().expected;
    EXPECT_EQ(damage.videoConcealedBlocks, e.videoConcealedBlocks);
    EXPECT_EQ(damage.videoErrorBlocks, e.videoErrorBlocks);
    EXPECT_EQ(damage.audioErrorSamples, e.audioErrorSamples);
    EXPECT_EQ(damage.audioErrorBlocks, e.audioErrorBlocks);
    EXPECT_EQ(damage.audioNoPackBlocks, e.audioNoPackBlocks);
    EXPECT_EQ(damage.misplacedBlocks, e.misplacedBlocks);
    EXPECT_EQ(damage.blankBlocks, e.blankBlocks);
    EXPECT_EQ(damage.DamagedBlocks(), GetParam().damagedBlocks.size());
    std::set<size_t> flagged;
    for (size_t i = 0; i < kDvMaxFrameBlocks; ++i) {
        ASSERT_LE(flags[i], 1u) << "block " << i << " not written";
        if (flags[i]) flagged.insert(i);
    }
    EXPECT_EQ(flagged, GetParam().damagedBlocks);
}

INSTANTIATE_TEST_SUITE_P(PlantedMarks, DamageScan, testing::ValuesIn(kCases));

// The STA histogram keeps each value apart, so a report can tell them by kind.
TEST(DamageScan, KeepsVideoBlocksByStaValue) {
    std::vector<BYTE> frame = dvtest::FramesOfDataFile("ntsc.dv", DvSystem::Ntsc525).at(0);
    SetSta(frame, VideoBlock(0, 1), 0x2);
    SetSta(frame, VideoBlock(4, 1), 0x2);
    SetSta(frame, VideoBlock(9, 1), 0xF);
    DvFrameDamage damage;
    ASSERT_TRUE(ScanDvFrameDamage(frame.data(), frame.size(), &damage));
    EXPECT_EQ(damage.videoBlocksBySta[0x2], 2u);
    EXPECT_EQ(damage.videoBlocksBySta[0xF], 1u);
    EXPECT_EQ(damage.videoBlocksBySta[0x0], 10u * 135 - 3);
    EXPECT_EQ(damage.videoConcealedBlocks, 2u);
    EXPECT_EQ(damage.videoErrorBlocks, 1u);
}

// At 12 bits two samples share three bytes; the error code is 0x800 in either of them.
TEST(DamageScan, ReadsTwelveBitErrorSamples) {
    std::vector<BYTE> frame = dvtest::FramesOfDataFile("pal-dated.dv", DvSystem::Pal625).at(0);
    for (size_t s = 0; s < 12; ++s)
        for (size_t a = 0; a < 9; ++a) {
            BYTE* block = At(frame, AudioBlock(s, a));
            if (block[3] == 0x50) block[7] = BYTE((block[7] & 0xF8) | 1);  // quantisation: 12-bit
            std::fill_n(block + 8, 72, BYTE(0));
        }
    BYTE* samples = At(frame, AudioBlock(5, 2)) + 8;
    samples[0] = 0x80;   // the first sample of the first pair: 0x80 and a low nibble of 0
    samples[4] = 0x80;   // the second of the second pair...
    samples[5] = 0x01;   // ...whose low nibble is 1: 0x801, a sample
    samples[70] = 0x80;  // the second of the last pair
    DvFrameDamage damage;
    ASSERT_TRUE(ScanDvFrameDamage(frame.data(), frame.size(), &damage));
    EXPECT_EQ(damage.audioErrorSamples, 2u);
    EXPECT_EQ(damage.audioErrorBlocks, 1u);
}

// Bytes that are no DV frame: every block of their size is damaged.
TEST(DamageScan, TellsFramesThatAreNotDv) {
    const std::vector<BYTE> real = dvtest::FramesOfDataFile("pal-dated.dv", DvSystem::Pal625).at(0);
    struct {
        const char* name;
        std::vector<BYTE> bytes;
    } cases[] = {
        {"zeros", std::vector<BYTE>(144000, 0)},
        {"0xFF", std::vector<BYTE>(144000, 0xFF)},
        {"a PAL frame cut to NTSC size", std::vector<BYTE>(real.begin(), real.begin() + 120000)},
        {"a header block out of place", real},
        {"too short for a block", std::vector<BYTE>(real.begin(), real.begin() + 10)},
    };
    cases[3].bytes[2] = 1;
    for (const auto& c : cases) {
        DvFrameDamage damage;
        std::vector<std::uint8_t> flags(kDvMaxFrameBlocks, 0);
        EXPECT_FALSE(ScanDvFrameDamage(c.bytes.data(), c.bytes.size(), &damage, flags.data())) << c.name;
        EXPECT_FALSE(damage.dv) << c.name;
        EXPECT_TRUE(damage.Any()) << c.name;
        EXPECT_EQ(damage.DamagedBlocks(), 0u) << c.name;
        size_t flagged = 0;
        for (std::uint8_t flag : flags) flagged += flag;
        EXPECT_EQ(flagged, c.bytes.size() / kBlock) << c.name;
    }
}

}  // namespace
