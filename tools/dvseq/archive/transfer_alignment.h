// Lines up several transfers of one tape frame by frame. Each transfer starts and ends where
// its run of the deck did, and a deck that lost the tape for a moment skips frames or gives one
// twice; what stays is what each frame says about itself:
// - its timecode with its recording date and time, where both are read and that pair is
//   found once in the transfer (a repeated frame given twice in a row counts once);
// - where they are missing or repeat, a digest of its sound blocks, where that is found once.
// Frames with such a key in two transfers are the same tape frame, as long as the order of
// the keys agrees (the longest run of keys in the same order is kept). Between two such frames,
// transfers that hold as many frames whose known values do not contradict each other are
// paired frame by frame; otherwise the frames stand apart, each at a position of its own.
#pragma once

#include <cstdint>
#include <vector>

namespace dvclip {

struct FrameIdentity {
    bool hasTimecode = false;
    std::uint32_t timecode = 0;  // frames from 00:00:00:00
    bool hasRecorded = false;
    std::int64_t recorded = 0;  // seconds on the recorder's clock
    bool hasSound = false;      // every audio block of the frame is sound
    std::uint64_t sound = 0;    // a digest of the audio blocks' samples
};

// No field that both know differs.
bool IdentitiesAgree(const FrameIdentity& a, const FrameIdentity& b);

struct TransferFrame {
    unsigned transfer = 0;
    std::uint32_t frame = 0;  // the transfer's own frame number, from 0
};

// One frame of the tape: the frames of the transfers that hold it (a transfer that gave it
// twice is there twice), in transfer order.
struct TapePosition {
    std::vector<TransferFrame> frames;
};

// identities[t][i]: frame i of transfer t. The positions in tape order; every frame of every
// transfer stands at exactly one of them, and each transfer's frames in their own order.
std::vector<TapePosition> AlignTransfers(const std::vector<std::vector<FrameIdentity>>& identities);

}  // namespace dvclip
