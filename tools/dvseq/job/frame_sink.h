// Where the played stream's frames leave the graph, as the play loop sees it: whatever takes
// the frames at the end of the graph hands each one to the current writer and counts it.
#pragma once

#include "dvseq/output/frame_writer.h"

#include "base/platform.h"

namespace dvclip {

class FrameSink {
public:
    // Only while the graph is stopped, when no frame can be on its way. Null drops frames.
    virtual void SetWriter(FrameWriter* writer) = 0;
    // Frames handed to writers since the sink was made.
    virtual ULONGLONG Frames() const = 0;
    // Signalled (and left so) when a writer has failed; the writer tells why.
    virtual HANDLE FailureEvent() const = 0;
    virtual bool HasFailed() const = 0;

protected:
    ~FrameSink() = default;
};

}  // namespace dvclip
