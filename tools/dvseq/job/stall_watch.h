// Tells a graph that has stopped delivering from one that is merely slow. The stream is
// stalled once no frame has arrived for a whole stall time; every frame starts that time
// again, so a long job, however long, is never cut short.
#pragma once

#include "base/platform.h"

namespace dvclip {

class StallWatch {
public:
    // Generous: a frame comes every 40 ms at the DV rate, and opening the next clip, even on a
    // slow share, takes seconds at most.
    static constexpr ULONGLONG kStallMs = 60000;

    StallWatch(ULONGLONG frames, ULONGLONG nowMs) : frames_(frames), since_(nowMs) {}

    // frames: the frames delivered so far; nowMs: a millisecond clock. True once frames has not
    // grown for kStallMs.
    bool Stalled(ULONGLONG frames, ULONGLONG nowMs) {
        if (frames != frames_) {
            frames_ = frames;
            since_ = nowMs;
        }
        return nowMs - since_ >= kStallMs;
    }

private:
    ULONGLONG frames_;
    ULONGLONG since_;
};

}  // namespace dvclip
