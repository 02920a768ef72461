// Finds where a run of DV frames stops being one recording, from what the frames say about
// themselves (dv_frame_packs.h): the timecode does not count on by one frame, the recording
// date and time do not run on with the frames, a frame carries the recording-start mark, or
// the system, the display (aspect) mode or the audio format changes.
//
// Each field is compared with its last known value, however many frames ago that was, so a
// frame whose packs are damaged or blank neither ends a scene nor hides one: the timecode must
// have counted on by the frames between, the recorder's clock by their duration. A recording
// start mark counts where it begins, not on every frame that carries it.
#pragma once

#include "avi/dv_frame_packs.h"

#include <cstdint>

namespace dvclip {

enum DvBreakKind : unsigned {
    kDvBreakTimecode = 1u << 0,        // the timecode jumps (or changes its drop-frame count)
    kDvBreakRecorded = 1u << 1,        // the recording date/time jumps by more than the gap
    kDvBreakRecordingStart = 1u << 2,  // the frame is marked as a recording's start point
    kDvBreakSystem = 1u << 3,          // 525/60 against 625/50
    kDvBreakDisplay = 1u << 4,         // the display (aspect) mode changes
    kDvBreakAudio = 1u << 5,           // the sampling rate, channels or quantisation change
};

class DvBreakFinder {
public:
    // gapSeconds: how far the recorder's clock may run off the frames' own duration before it
    // counts as a jump. The clock counts whole seconds, so continuous frames stay within 1 s.
    explicit DvBreakFinder(double gapSeconds);

    // Takes the next frame (the first is frame 0): its packs, or null for bytes that are not a
    // DV frame. Returns the kinds of break between the frames before and this one, 0 for none
    // and always for the first frame.
    unsigned Take(const DvFramePacks* packs);

    // The first and the last known value of each field so far (a has* flag is false for a
    // field no frame has carried yet).
    const DvFramePacks& First() const { return first_; }
    const DvFramePacks& Last() const { return last_; }
    bool SawFrame() const { return sawFrame_; }

private:
    unsigned Compare(const DvFramePacks& packs) const;
    void Remember(const DvFramePacks& packs);

    double gapSeconds_;
    std::uint64_t frame_ = 0;  // of the frame being taken
    bool sawFrame_ = false;    // a DV frame has been taken
    DvFramePacks first_;
    DvFramePacks last_;
    std::uint64_t timecodeFrame_ = 0;  // the frame that gave last_.timecode
    std::uint64_t recordedFrame_ = 0;  // the frame that gave last_.recorded
    bool previousMarked_ = false;      // the last frame with a video control pack had REC ST
};

}  // namespace dvclip
