// Lining transfers of one tape up, checked against what the tape was: each case makes transfers
// from frames of one source (each frame with its own timecode, recording time and sound), as a
// deck gives them - starting and ending elsewhere, skipping or repeating a frame, with values
// lost - and every position must hold exactly the transfers' frames of one source frame, in the
// source's order, with each source frame at one position.
#include "dvseq/archive/transfer_alignment.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <set>
#include <vector>

using namespace dvclip;

namespace {

enum Known : unsigned { kTimecode = 1, kRecorded = 2, kSound = 4, kAll = 7 };

// A frame of a transfer: the source frame it is, and what of its identity survived.
struct Given {
    int source;
    unsigned known = kAll;
};

struct AlignmentCase {
    const char* name;
    std::vector<std::vector<Given>> transfers;
    unsigned timecodeEvery = 1;  // 0: every source frame carries the same timecode
};

void PrintTo(const AlignmentCase& c, std::ostream* os) { *os << c.name; }

FrameIdentity IdentityOf(int source, unsigned known, unsigned timecodeEvery) {
    FrameIdentity id;
    id.hasTimecode = (known & kTimecode) != 0;
    id.timecode = timecodeEvery == 0 ? 0u : 90000u + unsigned(source);
    id.hasRecorded = (known & kRecorded) != 0;
    id.recorded = 1100000000 + source / 25;
    id.hasSound = (known & kSound) != 0;
    id.sound = 0x9E3779B97F4A7C15ull * std::uint64_t(source + 1);
    return id;
}

std::vector<Given> Run(int first, int last, std::set<int> skipped = {}, std::set<int> repeated = {},
                       std::map<int, unsigned> lost = {}) {
    std::vector<Given> frames;
    for (int n = first; n <= last; ++n) {
        if (skipped.count(n)) continue;
        const unsigned known = lost.count(n) ? lost[n] : unsigned(kAll);
        frames.push_back({n, known});
        if (repeated.count(n)) frames.push_back({n, known});
    }
    return frames;
}

const AlignmentCase kCases[] = {
    {"the same frames twice", {Run(0, 9), Run(0, 9)}},
    {"different starts and ends", {Run(0, 30), Run(6, 40), Run(3, 35)}},
    {"a skipped frame", {Run(0, 20), Run(0, 20, {7})}},
    {"a frame given twice", {Run(0, 20), Run(0, 20, {}, {11})}},
    {"skipped in one, repeated in another", {Run(0, 20, {4}), Run(2, 24, {}, {4, 15}), Run(0, 22, {15})}},
    {"timecode lost: the sound tells", {Run(0, 20, {}, {}, {{5, kSound}, {6, kSound}}), Run(0, 20)}},
    {"sound and timecode lost in both, as many frames between",
     {Run(0, 20, {}, {}, {{8, 0}, {9, kRecorded}}), Run(0, 20, {}, {}, {{8, 0}, {9, 0}})}},
    {"one timecode for every frame: the sound tells", {Run(0, 30), Run(4, 26, {10})}, 0},
    {"a transfer that holds the other's frames and more", {Run(10, 15), Run(0, 30)}},
};

class Alignment : public testing::TestWithParam<AlignmentCase> {};

TEST_P(Alignment, PutsEachFrameOfTheTapeAtOnePosition) {
    const AlignmentCase& c = GetParam();
    std::vector<std::vector<FrameIdentity>> identities;
    std::set<int> sources;
    for (const auto& transfer : c.transfers) {
        identities.emplace_back();
        for (const Given& frame : transfer) {
            identities.back().push_back(IdentityOf(frame.source, frame.known, c.timecodeEvery));
            sources.insert(frame.source);
        }
    }
    const std::vector<TapePosition> positions = AlignTransfers(identities);
    ASSERT_EQ(positions.size(), sources.size());
    std::set<std::pair<unsigned, std::uint32_t>> placed;
    int lastSource = -1;
    for (size_t p = 0; p < positions.size(); ++p) {
        ASSERT_FALSE(positions[p].frames.empty());
        const int source = c.transfers[positions[p].frames[0].transfer][positions[p].frames[0].frame].source;
        EXPECT_GT(source, lastSource) << "position " << p;
        lastSource = source;
        for (const TransferFrame& f : positions[p].frames) {
            EXPECT_EQ(c.transfers[f.transfer][f.frame].source, source)
                << "position " << p << ", transfer " << f.transfer;
            EXPECT_TRUE(placed.insert({f.transfer, f.frame}).second) << "frame placed twice";
        }
    }
    size_t frames = 0;
    for (const auto& transfer : c.transfers) frames += transfer.size();
    EXPECT_EQ(placed.size(), frames);
}

INSTANTIATE_TEST_SUITE_P(Transfers, Alignment, testing::ValuesIn(kCases));

TEST(Alignment, FramesWhoseValuesDisagreeStandApart) {
    // Between two anchors each transfer holds one frame whose timecode is all that is known, and
    // the two differ: they are different frames of the tape.
    FrameIdentity a = IdentityOf(0, kAll, 1), b = IdentityOf(2, kAll, 1);
    FrameIdentity x = IdentityOf(1, kTimecode, 1), y = IdentityOf(1, kTimecode, 1);
    y.timecode += 500;
    const std::vector<TapePosition> positions = AlignTransfers({{a, x, b}, {a, y, b}});
    ASSERT_EQ(positions.size(), 4u);
    EXPECT_EQ(positions[1].frames.size(), 1u);
    EXPECT_EQ(positions[2].frames.size(), 1u);
}

}  // namespace
