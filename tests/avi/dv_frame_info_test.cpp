#include "avi/dv_frame_info.h"
#include "avi/dv_frame_packs.h"
#include "engine/dv_stream_probe.h"

#include "tests/support/dv_avi_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

using namespace dvclip;

namespace {

struct SystemCase {
    const char* file;  // of the test data, as ffmpeg wrote it
    DvSystem system;
    bool silent;  // made without sound: no AAUX pack in the frame
};

class RealFrame : public testing::TestWithParam<SystemCase> {
protected:
    std::vector<BYTE> Frame() {
        const auto frames = dvtest::FramesOfDataFile(GetParam().file, GetParam().system);
        EXPECT_FALSE(frames.empty()) << "the ffmpeg data file is missing";
        return frames.empty() ? std::vector<BYTE>() : frames.front();
    }
};

TEST_P(RealFrame, IsRecognisedOnlyAtItsSystemsSize) {
    const std::vector<BYTE> frame = Frame();
    ASSERT_FALSE(frame.empty());
    DvSystem detected = GetParam().system == DvSystem::Pal625 ? DvSystem::Ntsc525 : DvSystem::Pal625;
    ASSERT_TRUE(DvSystemOfFrame(frame.data(), frame.size(), &detected));
    EXPECT_EQ(GetParam().system, detected);
    EXPECT_EQ(TraitsOf(detected).frameSize, frame.size());

    DvSystem untouched = detected;
    EXPECT_FALSE(DvSystemOfFrame(frame.data(), frame.size() - 80, &untouched));
    EXPECT_FALSE(DvSystemOfFrame(frame.data(), 144000 + 120000 - frame.size(), &untouched));
    EXPECT_FALSE(DvSystemOfFrame(nullptr, frame.size(), &untouched));
    std::vector<BYTE> notHeader = frame;
    notHeader[0] = 0x3F;  // a subcode block where the header block belongs
    EXPECT_FALSE(DvSystemOfFrame(notHeader.data(), notHeader.size(), &untouched));
    // The header block of another sequence, or of a 50 Mbit/s frame's second channel, is no
    // frame's start either.
    for (BYTE idByte1 : {BYTE(0x17), BYTE(0x0F)}) {
        std::vector<BYTE> elsewhere = frame;
        elsewhere[1] = idByte1;
        EXPECT_FALSE(DvSystemOfFrame(elsewhere.data(), elsewhere.size(), &untouched)) << int(idByte1);
    }
    EXPECT_EQ(GetParam().system, untouched);
}

// The VAUX source pack (in VAUX block 0 of sequence 0, pack 0: ffmpeg writes it first) names the
// system too: a frame whose pack contradicts its header block is of neither system, and one whose
// pack is damaged (its block no longer carries its own ID) goes by the header block alone.
TEST_P(RealFrame, IsRefusedWhenItsVauxSourcePackNamesTheOtherSystem) {
    std::vector<BYTE> frame = Frame();
    ASSERT_FALSE(frame.empty());
    BYTE* vauxSource = frame.data() + 3 * 80 + 3;
    ASSERT_EQ(0x60, vauxSource[0]);
    vauxSource[3] ^= 0x20;  // PC3 bit 5: 50/60
    DvSystem detected = GetParam().system;
    EXPECT_FALSE(DvSystemOfFrame(frame.data(), frame.size(), &detected));
    DvFramePacks packs;
    EXPECT_FALSE(ReadDvFramePacks(frame.data(), frame.size(), &packs));

    frame[3 * 80 + 2] = 7;  // the block's number is no longer its place
    EXPECT_TRUE(DvSystemOfFrame(frame.data(), frame.size(), &detected));
    EXPECT_EQ(GetParam().system, detected);
}

// The DVINFO of a frame names its system in the 50/60 bit of the AAUX source words and of the
// VAUX source word, also where the frame carries no sound and so no AAUX pack.
TEST_P(RealFrame, GivesTheDvInfoOfItsAuxiliaryPacks) {
    const std::vector<BYTE> frame = Frame();
    ASSERT_FALSE(frame.empty());
    const DVINFO info = ToDvInfo(DvInfoFromFrame(frame.data(), GetParam().system));
    DVINFO expected = dvtest::DefaultDvInfo(GetParam().system);
    if (GetParam().silent) {
        // A blank pack's payload (no audio mode), with the 50/60 bit of the system.
        const DWORD blank = GetParam().system == DvSystem::Pal625 ? 0xFFFFFFFF : 0xFFDFFFFF;
        expected.dwDVAAuxSrc = blank;
        expected.dwDVAAuxCtl = 0;
        expected.dwDVAAuxSrc1 = blank;
        expected.dwDVAAuxCtl1 = 0;
    }
    EXPECT_EQ(0, std::memcmp(&expected, &info, sizeof info))
        << std::hex << info.dwDVAAuxSrc << " " << info.dwDVAAuxCtl << " " << info.dwDVAAuxSrc1 << " "
        << info.dwDVAAuxCtl1 << " " << info.dwDVVAuxSrc << " " << info.dwDVVAuxCtl;
}

INSTANTIATE_TEST_SUITE_P(Systems, RealFrame,
                         testing::Values(SystemCase{"pal.dv", DvSystem::Pal625, false},
                                         SystemCase{"ntsc.dv", DvSystem::Ntsc525, false},
                                         SystemCase{"pal-silent.dv", DvSystem::Pal625, true},
                                         SystemCase{"ntsc-silent.dv", DvSystem::Ntsc525, true}),
                         [](const testing::TestParamInfo<SystemCase>& info) {
                             std::string name = info.param.file;
                             name.erase(name.find('.'));
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

// A frame of zeros with a header block and packs planted where a DV frame carries them: the
// two audio channel halves must not be mixed up, and the first pack of a kind counts.
TEST(DvInfoFromFrame, TakesEachChannelHalfsPacksFromItsOwnSequences) {
    const DWORD sequences = 10;  // 525/60
    std::vector<BYTE> frame(TraitsOf(DvSystem::Ntsc525).frameSize, 0);
    auto block = [&](DWORD sequence, DWORD index) { return frame.data() + (sequence * 150 + index) * 80; };
    auto plant = [](BYTE* at, BYTE header, DWORD payload) {
        at[0] = header;
        for (int i = 0; i < 4; ++i) at[1 + i] = static_cast<BYTE>(payload >> (8 * i));
    };
    // Audio blocks are blocks 6, 22, 38, ... of a sequence; VAUX blocks are 3 to 5.
    for (DWORD sequence = 0; sequence < sequences; ++sequence) {
        for (DWORD index = 0; index < 150; ++index) block(sequence, index)[0] = 0x90;         // video
        for (DWORD index = 3; index <= 5; ++index) block(sequence, index)[0] = 0x50;          // VAUX
        for (DWORD group = 0; group < 9; ++group) block(sequence, 6 + group * 16)[0] = 0x70;  // audio
        for (DWORD index = 1; index <= 2; ++index) block(sequence, index)[0] = 0x3F;          // subcode
    }
    block(0, 0)[0] = 0x1F;  // header block
    plant(block(1, 6 + 3 * 16) + 3, 0x50, 0x11111111);
    plant(block(2, 6 + 3 * 16) + 3, 0x50, 0x99999999);  // a later copy: not taken
    plant(block(0, 6 + 4 * 16) + 3, 0x51, 0x22222222);
    plant(block(5, 6 + 0 * 16) + 3, 0x50, 0x13131313);
    plant(block(9, 6 + 1 * 16) + 3, 0x51, 0x44444444);
    plant(block(0, 5) + 3 + 5 * 9, 0x60, 0x55555555);
    plant(block(7, 3) + 3 + 5 * 2, 0x61, 0x66666666);
    // A pack header in video data is not a pack.
    plant(block(0, 7) + 3, 0x60, 0x77777777);

    const DVINFO info = ToDvInfo(DvInfoFromFrame(frame.data(), DvSystem::Ntsc525));
    EXPECT_EQ(0x11111111u, info.dwDVAAuxSrc);
    EXPECT_EQ(0x22222222u, info.dwDVAAuxCtl);
    EXPECT_EQ(0x13131313u, info.dwDVAAuxSrc1);
    EXPECT_EQ(0x44444444u, info.dwDVAAuxCtl1);
    EXPECT_EQ(0x55555555u, info.dwDVVAuxSrc);
    EXPECT_EQ(0x66666666u, info.dwDVVAuxCtl);
    EXPECT_EQ(0u, info.dwDVReserved[0]);
    EXPECT_EQ(0u, info.dwDVReserved[1]);
}

}  // namespace
