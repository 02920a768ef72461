/*
 * Take compares a frame with the remembered values through Compare and only then lets Remember
 * merge it in, so the two never mix. Frames are known by their position alone, which is why Take
 * has to be called once for each frame, in order, with null for an unreadable one.
 */
#include "avi/dv_break_finder.h"

#include <cmath>

namespace dvclip {

DvBreakFinder::DvBreakFinder(double gapSeconds) : gapSeconds_(gapSeconds) {}

unsigned DvBreakFinder::Take(const DvFramePacks* packs) {
    unsigned kinds = 0;
    if (packs != nullptr) {
        if (sawFrame_) kinds = Compare(*packs);
        Remember(*packs);
    }
    // Counts null frames too: after one of them, the next timecode has to be two on from the last,
    // not one.
    ++frame_;
    return kinds;
}

unsigned DvBreakFinder::Compare(const DvFramePacks& packs) const {
    unsigned kinds = 0;
    if (packs.system != last_.system) kinds |= kDvBreakSystem;
    if (packs.hasTimecode && last_.hasTimecode) {
        if (packs.timecode.dropFrame != last_.timecode.dropFrame) {
            // Frame numbers under different drop-frame counts are not comparable, so the change
            // itself is the break.
            kinds |= kDvBreakTimecode;
        } else {
            const std::uint32_t perDay = DvTimecodeFramesPerDay(packs.timecode.dropFrame, packs.system);
            // A timecode numbered 100 at frame 7 calls for 102 at frame 9; the modulo takes the
            // day's last number on to 0.
            const std::uint64_t expected =
                (DvTimecodeFrameNumber(last_.timecode, last_.system) + (frame_ - timecodeFrame_)) % perDay;
            if (DvTimecodeFrameNumber(packs.timecode, packs.system) != expected) kinds |= kDvBreakTimecode;
        }
    }
    if (packs.hasRecorded && last_.hasRecorded) {
        const double elapsed =
            double(frame_ - recordedFrame_) * TraitsOf(packs.system).scale / TraitsOf(packs.system).rate;
        const double clock = double(DvRecordedSeconds(packs.recorded) - DvRecordedSeconds(last_.recorded));
        // Catches a clock that falls behind or steps back as well as one that leaps ahead; a
        // difference of exactly the gap passes.
        if (std::fabs(clock - elapsed) > gapSeconds_) kinds |= kDvBreakRecorded;
    }
    // In a run of marked frames only the first reports a break.
    if (packs.hasDisplayMode && packs.recordingStart && !previousMarked_) kinds |= kDvBreakRecordingStart;
    if (packs.hasDisplayMode && last_.hasDisplayMode && packs.displayMode != last_.displayMode)
        kinds |= kDvBreakDisplay;
    if (packs.hasAudio && last_.hasAudio && packs.audio != last_.audio) kinds |= kDvBreakAudio;
    return kinds;
}

namespace {

// Takes one field that a frame's packs may carry into *into: when it is carried and, with
// onlyMissing, *into lacks it.
template <typename Field>
void TakeField(bool carried, const Field& value, bool onlyMissing, bool* held, Field* into) {
    if (!carried || (onlyMissing && *held)) return;
    *held = true;
    *into = value;
}

// Copies the fields packs carries into *into: all of them, or (onlyMissing) those *into lacks.
void Merge(const DvFramePacks& packs, bool onlyMissing, DvFramePacks* into) {
    TakeField(packs.hasTimecode, packs.timecode, onlyMissing, &into->hasTimecode, &into->timecode);
    TakeField(packs.hasRecorded, packs.recorded, onlyMissing, &into->hasRecorded, &into->recorded);
    TakeField(packs.hasDisplayMode, packs.displayMode, onlyMissing, &into->hasDisplayMode, &into->displayMode);
    TakeField(packs.hasAudio, packs.audio, onlyMissing, &into->hasAudio, &into->audio);
}

}  // namespace

void DvBreakFinder::Remember(const DvFramePacks& packs) {
    if (!sawFrame_) first_.system = packs.system;
    sawFrame_ = true;
    last_.system = packs.system;
    last_.recordingStart = packs.recordingStart;
    Merge(packs, true, &first_);
    Merge(packs, false, &last_);
    // These positions move only with their field; otherwise the next comparison would count too
    // few frames since the remembered value.
    if (packs.hasTimecode) timecodeFrame_ = frame_;
    if (packs.hasRecorded) recordedFrame_ = frame_;
    if (packs.hasDisplayMode) previousMarked_ = packs.recordingStart;
}

}  // namespace dvclip
