// What a merge makes of one frame of the tape, from the transfers that hold it: the frame of
// the transfer with the fewest damaged blocks, taken whole; or, where none is whole, that frame
// with each damaged block replaced by the same block of another transfer in which it is sound.
// A transfer lends blocks only when it agrees, byte for byte, with the frames already taken on
// every block that both have sound: frames that differ there are not the same frame of the
// tape. Every block of the result is a block of one of the frames, at the same place.
#pragma once

#include "base/platform.h"

#include <cstdint>
#include <vector>

namespace dvclip {

struct CandidateFrame {
    const BYTE* bytes = nullptr;
    DWORD size = 0;
    const std::uint8_t* damaged = nullptr;  // size / 80 flags, 1 for a damaged block
    DWORD damagedBlocks = 0;                // every block when the frame is not DV
};

struct FrameChoice {
    size_t base = 0;                // the candidate taken whole, or the one the rebuilt frame began as
    bool rebuilt = false;           // blocks of other candidates replace some of base's
    std::vector<BYTE> frame;        // the rebuilt frame, when rebuilt
    DWORD damagedBlocks = 0;        // left in the result
    std::vector<DWORD> blocksLent;  // per candidate: its blocks in the rebuilt frame in place of base's
};

// candidates: at least one, all of one size.
FrameChoice ChooseFrame(const std::vector<CandidateFrame>& candidates);

}  // namespace dvclip
