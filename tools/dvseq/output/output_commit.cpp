/*
 * Commits the outputs only when their frame count equals the admitted total, and words the
 * messages' references to a frame within its clip and to the output paths.
 */
#include "dvseq/output/output_commit.h"

#include "base/text_encoding.h"

namespace dvclip {

HRESULT CommitOutputs(OutputSet& outputs, ULONGLONG totalFrames,
                      const std::function<std::string(ULONGLONG framesGiven)>& whereShort, std::string* failure) {
    if (outputs.Frames() != totalFrames) {
        *failure = "the stream ended after " + std::to_string(outputs.Frames()) + " of " + std::to_string(totalFrames) +
                   " frames" + whereShort(outputs.Frames()) + "; nothing was written";
        return E_FAIL;
    }
    return outputs.Commit(failure);
}

std::string ClipFrameAt(const std::vector<ClipRequest>& clips, ULONGLONG frame) {
    ULONGLONG clipStart = 0;
    // With clips of 100 and 50 frames, the second starting at its frame 20, stream frame 110
    // becomes 20 + (110 - 100) = frame 30 of clip 2.
    for (size_t i = 0; i < clips.size(); clipStart += clips[i].frameCount, ++i)
        if (frame < clipStart + clips[i].frameCount)
            return " (frame " + std::to_string(clips[i].firstFrame + (frame - clipStart)) + " of clip " +
                   std::to_string(i + 1) + ", " + Utf8FromWide(clips[i].path) + ")";
    return std::string();
}

std::string DestinationOf(const std::vector<std::wstring>& paths) {
    // The list must hold at least one path, since front() needs an element.
    if (paths.size() == 1) return Utf8FromWide(paths.front());
    return std::to_string(paths.size()) + " parts, " + Utf8FromWide(paths.front()) + " to " +
           Utf8FromWide(paths.back());
}

}  // namespace dvclip
