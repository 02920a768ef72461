// Choosing and rebuilding one frame from the transfers that hold it, on small frames of a few
// blocks whose bytes tell where they came from: the least damaged frame whole; otherwise each
// damaged block from a transfer where it is sound, only from transfers that agree where both
// are sound.
#include "dvseq/archive/frame_choice.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace dvclip;

namespace {

constexpr DWORD kBlock = 80;
constexpr DWORD kBlocks = 6;

// A transfer's frame: 'o' a sound block (the tape's bytes), 'x' a damaged one (the transfer's
// own garbage), 'd' a sound block that differs from the tape (another frame).

struct ChoiceCase {
    const char* name;
    std::vector<const char*> frames;
    size_t base;
    bool rebuilt;
    DWORD damagedLeft;
    std::vector<DWORD> blocksLent;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

// A transfer's frame, block by block: 'o' a sound block (the tape's bytes), 'x' a damaged one
// (the transfer's own garbage), 'd' a sound block that differs from the tape (another frame).
std::vector<BYTE> Bytes(const char* blocks, size_t candidate) {
    std::vector<BYTE> frame(kBlocks * kBlock);
    for (DWORD b = 0; b < kBlocks; ++b)
        for (DWORD i = 0; i < kBlock; ++i)
            frame[b * kBlock + i] = blocks[b] == 'o'   ? BYTE(b * 7 + i)
                                    : blocks[b] == 'd' ? BYTE(200 + b)
                                                       : BYTE(100 + candidate);
    return frame;
}

const ChoiceCase kCases[] = {
    {"a whole frame wins", {"oxoooo", "oooooo", "xxoooo"}, 1, false, 0, {0, 0, 0}},
    {"damage in different blocks: rebuilt whole", {"xooooo", "oxooox", "ooxooo"}, 0, true, 0, {0, 0, 1}},
    {"the least damaged is the base", {"xxoooo", "oooxoo", "ooooox"}, 1, true, 0, {0, 0, 1}},
    {"a block damaged in every transfer stays damaged", {"xoooxo", "oooxxo"}, 0, true, 1, {0, 1}},
    {"a transfer of another frame lends nothing", {"xooooo", "odooox"}, 0, false, 1, {0, 0}},
    {"equal damage: the earlier transfer", {"oxoooo", "xooooo"}, 0, true, 0, {0, 1}},
    {"nothing to lend", {"oxoooo", "oxoooo"}, 0, false, 1, {0, 0}},
};

class FrameChoiceCases : public testing::TestWithParam<ChoiceCase> {};

TEST_P(FrameChoiceCases, TakesWholeOrRebuildsFromSoundBlocks) {
    const ChoiceCase& c = GetParam();
    std::vector<std::vector<BYTE>> bytes;
    std::vector<std::vector<std::uint8_t>> damaged;
    for (size_t i = 0; i < c.frames.size(); ++i) {
        bytes.push_back(Bytes(c.frames[i], i));
        damaged.emplace_back();
        for (DWORD b = 0; b < kBlocks; ++b) damaged.back().push_back(c.frames[i][b] == 'x');
    }
    std::vector<CandidateFrame> candidates;
    for (size_t i = 0; i < c.frames.size(); ++i) {
        DWORD count = 0;
        for (std::uint8_t flag : damaged[i]) count += flag;
        candidates.push_back({bytes[i].data(), kBlocks * kBlock, damaged[i].data(), count});
    }
    const FrameChoice choice = ChooseFrame(candidates);
    EXPECT_EQ(choice.base, c.base);
    EXPECT_EQ(choice.rebuilt, c.rebuilt);
    EXPECT_EQ(choice.damagedBlocks, c.damagedLeft);
    EXPECT_EQ(choice.blocksLent, c.blocksLent);
    const std::vector<BYTE>& result = choice.rebuilt ? choice.frame : bytes[choice.base];
    ASSERT_EQ(result.size(), kBlocks * kBlock);
    const std::vector<BYTE> tape = Bytes("oooooo", 0);
    for (DWORD b = 0; b < kBlocks; ++b) {
        // Every block is some candidate's block at its place; a block any agreeing transfer had
        // sound is the tape's.
        bool fromSomeone = false;
        for (const auto& frame : bytes)
            fromSomeone = fromSomeone || std::equal(frame.begin() + b * kBlock, frame.begin() + (b + 1) * kBlock,
                                                    result.begin() + b * kBlock);
        EXPECT_TRUE(fromSomeone) << "block " << b;
    }
    if (c.damagedLeft == 0) {
        EXPECT_EQ(result, tape);
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, FrameChoiceCases, testing::ValuesIn(kCases));

}  // namespace
