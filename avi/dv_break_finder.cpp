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
    ++frame_;
    return kinds;
}

unsigned DvBreakFinder::Compare(const DvFramePacks& packs) const {
    unsigned kinds = 0;
    if (packs.system != last_.system) kinds |= kDvBreakSystem;
    if (packs.hasTimecode && last_.hasTimecode) {
        if (packs.timecode.dropFrame != last_.timecode.dropFrame) {
            kinds |= kDvBreakTimecode;
        } else {
            const std::uint32_t perDay = DvTimecodeFramesPerDay(packs.timecode.dropFrame, packs.system);
            const std::uint64_t expected =
                (DvTimecodeFrameNumber(last_.timecode, last_.system) + (frame_ - timecodeFrame_)) % perDay;
            if (DvTimecodeFrameNumber(packs.timecode, packs.system) != expected) kinds |= kDvBreakTimecode;
        }
    }
    if (packs.hasRecorded && last_.hasRecorded) {
        const double elapsed = double(frame_ - recordedFrame_) * DvFrameRateDenominator(packs.system) /
                               DvFrameRateNumerator(packs.system);
        const double clock = double(DvRecordedSeconds(packs.recorded) - DvRecordedSeconds(last_.recorded));
        if (std::fabs(clock - elapsed) > gapSeconds_) kinds |= kDvBreakRecorded;
    }
    if (packs.hasDisplayMode && packs.recordingStart && !previousMarked_) kinds |= kDvBreakRecordingStart;
    if (packs.hasDisplayMode && last_.hasDisplayMode && packs.displayMode != last_.displayMode)
        kinds |= kDvBreakDisplay;
    if (packs.hasAudio && last_.hasAudio && packs.audio != last_.audio) kinds |= kDvBreakAudio;
    return kinds;
}

void DvBreakFinder::Remember(const DvFramePacks& packs) {
    if (!sawFrame_) first_.system = packs.system;
    sawFrame_ = true;
    last_.system = packs.system;
    last_.recordingStart = packs.recordingStart;
    if (packs.hasTimecode) {
        if (!first_.hasTimecode) {
            first_.hasTimecode = true;
            first_.timecode = packs.timecode;
        }
        last_.hasTimecode = true;
        last_.timecode = packs.timecode;
        timecodeFrame_ = frame_;
    }
    if (packs.hasRecorded) {
        if (!first_.hasRecorded) {
            first_.hasRecorded = true;
            first_.recorded = packs.recorded;
        }
        last_.hasRecorded = true;
        last_.recorded = packs.recorded;
        recordedFrame_ = frame_;
    }
    if (packs.hasDisplayMode) {
        if (!first_.hasDisplayMode) {
            first_.hasDisplayMode = true;
            first_.displayMode = packs.displayMode;
        }
        last_.hasDisplayMode = true;
        last_.displayMode = packs.displayMode;
        previousMarked_ = packs.recordingStart;
    }
    if (packs.hasAudio) {
        if (!first_.hasAudio) {
            first_.hasAudio = true;
            first_.audio = packs.audio;
        }
        last_.hasAudio = true;
        last_.audio = packs.audio;
    }
}

}  // namespace dvclip
