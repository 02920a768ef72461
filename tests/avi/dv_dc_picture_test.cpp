// The 1/8 picture of a DV frame from its DC coefficients, checked on frames that ffmpeg's DV
// writer encoded from ramps (every sample's value tells where it stands, so a macroblock put in
// the wrong place shows as a value off its ramp), and on real frames whose blocks are damaged.
#include "avi/dv_dc_picture.h"

#include "tests/support/dv_avi_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

using namespace dvclip;

namespace {

using dvtest::FramesOfDataFile;

constexpr size_t kBlock = 80;
constexpr size_t kSequence = 150 * kBlock;
// The ramps' encoding and the DC's half-step leave each sample within this of its ramp.
constexpr double kTolerance = 2.0;

struct RampCase {
    const char* file;
    DvSystem system;
    unsigned height;
    // The chroma plane's size, and the chroma block that covers luma sample (column, row) of the
    // 1/8 picture as (first chroma column, first chroma line, columns, lines).
    unsigned chromaWidth;
    unsigned chromaHeight;
    std::function<void(unsigned, unsigned, unsigned*, unsigned*, unsigned*, unsigned*)> chromaBlock;
};

void PrintTo(const RampCase& c, std::ostream* os) { *os << c.file; }

// 4:2:0: a 16x16 macroblock, one 8x8 chroma block over 2x2 samples of the 1/8 picture.
void PalChromaBlock(unsigned column, unsigned row, unsigned* x, unsigned* y, unsigned* w, unsigned* h) {
    *x = column / 2 * 8;
    *y = row / 2 * 8;
    *w = 8;
    *h = 8;
}

// 4:1:1: a 32x8 macroblock, one chroma block 8 chroma columns wide over 4x1 samples; the right-most
// 16 pixels are 16x16 macroblocks, whose chroma block is 4 chroma columns by 16 lines.
void NtscChromaBlock(unsigned column, unsigned row, unsigned* x, unsigned* y, unsigned* w, unsigned* h) {
    if (column >= 88) {
        *x = 176;
        *y = row / 2 * 16;
        *w = 4;
        *h = 16;
        return;
    }
    *x = column / 4 * 8;
    *y = row * 8;
    *w = 8;
    *h = 8;
}

const RampCase kRampCases[] = {
    {"pal-ramps.dv", DvSystem::Pal625, 72, 360, 288, PalChromaBlock},
    {"ntsc-ramps.dv", DvSystem::Ntsc525, 60, 180, 480, NtscChromaBlock},
};

class Ramps : public testing::TestWithParam<RampCase> {
protected:
    DvDcPicture PictureOf(size_t frame) {
        const std::vector<std::vector<BYTE>> frames = FramesOfDataFile(GetParam().file, GetParam().system);
        DvDcPicture picture;
        if (frames.size() <= frame) {
            ADD_FAILURE() << GetParam().file << " holds " << frames.size() << " frames";
            return picture;
        }
        EXPECT_TRUE(ReadDvDcPicture(frames[frame].data(), frames[frame].size(), &picture));
        EXPECT_EQ(90u, picture.width);
        EXPECT_EQ(GetParam().height, picture.height);
        EXPECT_EQ(0u, picture.greyMacroblocks);
        return picture;
    }
};

// Frame 0 grows brighter to the right, frame 1 downwards: each sample is the mean of its 8x8
// block, 16 + (the block's middle) x 219 / the picture's size.
TEST_P(Ramps, EveryLumaBlockStandsWhereItsRampSaysAndIsItsMean) {
    const RampCase& c = GetParam();
    const DvDcPicture across = PictureOf(0);
    const DvDcPicture down = PictureOf(1);
    ASSERT_EQ(90u * c.height, across.luma.size());
    ASSERT_EQ(90u * c.height, down.luma.size());
    for (unsigned row = 0; row < c.height; ++row) {
        for (unsigned column = 0; column < 90; ++column) {
            const unsigned at = row * 90 + column;
            EXPECT_NEAR(16 + (column * 8 + 3.5) * 219 / 720, across.luma[at], kTolerance) << column << "," << row;
            EXPECT_NEAR(16 + (row * 8 + 3.5) * 219 / (c.height * 8), down.luma[at], kTolerance) << column << "," << row;
        }
    }
}

// Frame 2: blue-difference grows to the right, red-difference downwards, over the chroma plane;
// each chroma sample is the mean of the chroma block that covers it (which also tells Cr from Cb).
TEST_P(Ramps, EveryChromaBlockCoversItsMacroblockAndIsItsMean) {
    const RampCase& c = GetParam();
    const DvDcPicture picture = PictureOf(2);
    ASSERT_EQ(90u * c.height, picture.cb.size());
    ASSERT_EQ(90u * c.height, picture.cr.size());
    for (unsigned row = 0; row < c.height; ++row) {
        for (unsigned column = 0; column < 90; ++column) {
            unsigned x, y, w, h;
            c.chromaBlock(column, row, &x, &y, &w, &h);
            const unsigned at = row * 90 + column;
            EXPECT_NEAR(16 + (x + (w - 1) / 2.0) * 224 / c.chromaWidth, picture.cb[at], kTolerance)
                << column << "," << row;
            EXPECT_NEAR(16 + (y + (h - 1) / 2.0) * 224 / c.chromaHeight, picture.cr[at], kTolerance)
                << column << "," << row;
            EXPECT_NEAR(128, picture.luma[at], kTolerance) << column << "," << row;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(DvDcPicture, Ramps, testing::ValuesIn(kRampCases));

// A damaged video block: its macroblock is mid-grey (and counted) when its data is not the
// picture's, and read as usual when the deck concealed the error (its data is a copy of picture).
struct DamageCase {
    const char* name;
    size_t byte;         // of the video block's 80
    std::uint8_t value;  // written there
    bool grey;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

const DamageCase kDamageCases[] = {
    {"another section's ID", 0, 0x70, true},
    {"another sequence's ID", 1, 0x47, true},  // the frame's sequence 3 is 0x37
    {"another block number", 2, 41, true},
    {"an error left unconcealed (STA F)", 3, 0xF8, true},
    {"an error concealed from the previous frame (STA 2)", 3, 0x28, false},
    {"an error of another kind (STA 1)", 3, 0x18, false},
};

class DamagedBlock : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedBlock, GreysItsOwnMacroblockOnly) {
    const std::vector<BYTE>& real = dvtest::RealFrames(DvSystem::Pal625).at(0);
    DvDcPicture intact;
    ASSERT_TRUE(ReadDvDcPicture(real.data(), real.size(), &intact));

    // Video block 40 of DIF sequence 3: the 16th block of its third audio group.
    std::vector<BYTE> frame = real;
    BYTE* block = frame.data() + 3 * kSequence + (7 + 2 * 16 + 10) * kBlock;
    ASSERT_EQ(0x37, block[1]);
    ASSERT_EQ(40, block[2]);
    const std::uint8_t qno = block[3] & 0x0F;
    block[GetParam().byte] = GetParam().byte == 3 ? std::uint8_t((GetParam().value & 0xF0) | qno) : GetParam().value;

    DvDcPicture damaged;
    ASSERT_TRUE(ReadDvDcPicture(frame.data(), frame.size(), &damaged));
    unsigned changed = 0;
    for (size_t at = 0; at < damaged.luma.size(); ++at) {
        if (damaged.luma[at] == intact.luma[at] && damaged.cb[at] == intact.cb[at] && damaged.cr[at] == intact.cr[at])
            continue;
        ++changed;
        EXPECT_EQ(128, damaged.luma[at]) << at;
        EXPECT_EQ(128, damaged.cb[at]) << at;
        EXPECT_EQ(128, damaged.cr[at]) << at;
    }
    EXPECT_EQ(GetParam().grey ? 1u : 0u, damaged.greyMacroblocks);
    // A 16x16 macroblock is 2x2 samples; none of them happened to be grey already in this frame.
    EXPECT_EQ(GetParam().grey ? 4u : 0u, changed);
}

INSTANTIATE_TEST_SUITE_P(DvDcPicture, DamagedBlock, testing::ValuesIn(kDamageCases));

// Bytes that are not a whole DV frame give no picture and leave the one given untouched.
TEST(DvDcPicture, RefusesWhatIsNotAWholeFrame) {
    const std::vector<BYTE>& pal = dvtest::RealFrames(DvSystem::Pal625).at(0);
    const std::vector<BYTE>& ntsc = dvtest::RealFrames(DvSystem::Ntsc525).at(0);
    std::vector<BYTE> ntscInPalSize = ntsc;
    ntscInPalSize.resize(pal.size());
    std::vector<BYTE> zeros(pal.size());
    struct {
        const char* name;
        const BYTE* bytes;
        size_t size;
    } const cases[] = {
        {"a PAL frame cut short", pal.data(), pal.size() - kBlock},
        {"an NTSC frame taken as PAL-sized", ntscInPalSize.data(), ntscInPalSize.size()},
        {"zeros", zeros.data(), zeros.size()},
        {"nothing", pal.data(), 0},
    };
    for (const auto& c : cases) {
        DvDcPicture picture;
        picture.width = 7;
        EXPECT_FALSE(ReadDvDcPicture(c.bytes, c.size, &picture)) << c.name;
        EXPECT_EQ(7u, picture.width) << c.name;
        EXPECT_TRUE(picture.luma.empty()) << c.name;
    }
}

}  // namespace
