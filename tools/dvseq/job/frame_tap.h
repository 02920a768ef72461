// Where dvseq's sink hands every frame it receives: the current frame writer. It runs on the
// filter's streaming thread; the writer is changed only while the graph is stopped, when no
// frame can be on its way. Shared by the job and the sink in the graph, so it counts
// references.
#pragma once

#include "dvseq/job/frame_sink.h"

#include "framework/com_object.h"
#include "base/sync_primitives.h"

#include <atomic>

namespace dvclip {

class FrameTap final : public RefCounted<IUnknown>, public FrameSink {
public:
    // A tap with one reference, or null when there is no memory for one.
    static FrameTap* Create();

    // Hands one frame to the writer; headroom: writable bytes in front of frame that the writer
    // may use. A null frame reaches the writer as an empty frame, which it refuses in words.
    // After a failure (or without a writer) frames are dropped.
    void TakeFrame(BYTE* frame, DWORD size, DWORD headroom);

    // FrameSink:
    void SetWriter(FrameWriter* writer) override { writer_ = writer; }
    ULONGLONG Frames() const override { return frames_.load(); }
    HANDLE FailureEvent() const override { return failed_.Handle(); }
    bool HasFailed() const override { return failedFlag_.load(std::memory_order_acquire); }

private:
    FrameTap();
    ~FrameTap() override = default;

    FrameWriter* writer_ = nullptr;
    std::atomic<ULONGLONG> frames_{0};
    // The event's state, read on every frame without a kernel call.
    std::atomic<bool> failedFlag_{false};
    SyncEvent failed_;
};

}  // namespace dvclip
