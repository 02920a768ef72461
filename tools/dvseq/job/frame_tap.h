// Where dvseq's sink hands every frame it receives: a bounded queue, which a writer thread of
// the tap's own empties into the current frame writer, so that the stream's reads and the
// file's writes overlap. The queue holds the samples themselves: a frame is written out of the
// buffer it arrived in, and its sample goes back to its allocator only once its bytes are on
// their way to the disk. Frames of the sink's own allocator lie back to back in memory; the
// thread gathers them into runs of kRunBytes and writes each run in one call.
// Shared by the job and the sink in the graph, so it counts references.
#pragma once

#include "dvseq/job/frame_sink.h"

#include "framework/com_object.h"
#include "base/sync_primitives.h"

#include <atomic>
#include <thread>
#include <vector>

namespace dvclip {

class FrameTap final : public RefCounted<IUnknown>, public FrameSink {
public:
    // The bytes the writer thread gathers before it writes them in one call: four PAL frames,
    // five NTSC ones. Measured on the disk, 10,000 PAL frames into a new file, against 1.08 s
    // with every frame written from the streaming thread: runs of half this size took 0.94 s,
    // this size 0.84 s, 1.5 times it 0.80 s and twice it 1.41 s, for this host's kernel spends
    // far longer on the page cache's new pages when one call writes more; this size keeps clear
    // of that edge.
    static constexpr ULONGLONG kRunBytes = 576000;
    // The most frames the queue holds; a frame that comes to a full queue waits for room.
    static constexpr size_t kQueueFrames = 256;
    // The room an AVI frame chunk's header needs in front of the frame.
    static constexpr DWORD kChunkHeaderRoom = 8;

    // A tap with one reference and its writer thread running, or null when there is no memory
    // or no thread for one. frameHeadroom: the room the sink keeps in front of every frame for
    // the writers.
    static FrameTap* Create(DWORD frameHeadroom = kChunkHeaderRoom);

    DWORD FrameHeadroom() const { return frameHeadroom_; }

    // Queues one frame of sample for the writer; headroom: writable bytes in front of frame
    // that the writer may use; kept: the sample's bytes stay as they are while the tap holds
    // the sample (a buffer of the sink's own allocator), so the frame may be gathered with the
    // ones after it. A null frame reaches the writer as an empty frame, which it refuses in
    // words. After a failure (or without a writer) frames are dropped. On the streaming thread.
    void TakeFrame(IMediaSample* sample, BYTE* frame, DWORD size, DWORD headroom, bool kept);

    // FrameSink: SetWriter waits until every queued frame has been written (or dropped after a
    // failure) and the writer holds no frame of a sample, before it changes the writer.
    void SetWriter(FrameWriter* writer) override;
    // Frames on their way to the disk: written whole by the writer thread. After a failure, the
    // frame that failed: the one the writer refused, or the first of the run the disk did not
    // take.
    ULONGLONG Frames() const override { return frames_.load(); }
    HANDLE FailureEvent() const override { return failed_.Handle(); }
    bool HasFailed() const override { return failedFlag_.load(std::memory_order_acquire); }

private:
    struct QueuedFrame {
        IMediaSample* sample;  // a reference of the tap's
        BYTE* frame;
        DWORD size;
        DWORD headroom;
        bool kept;
    };

    explicit FrameTap(DWORD frameHeadroom);
    ~FrameTap() override;

    // Under the lock: hands the frames staged so far to the writer thread, once there is room.
    void HandOverStaged();
    void WriterThread();
    // On the writer thread, without the lock: writes one batch in runs and gives back the
    // samples of each run once it is written.
    void WriteBatch(std::vector<QueuedFrame>& batch, FrameWriter* writer);
    // Gives back the samples of frames [begin, end), last first.
    static void GiveBack(std::vector<QueuedFrame>::iterator begin, std::vector<QueuedFrame>::iterator end);
    static void GiveBack(std::vector<QueuedFrame>& frames);
    void MarkFailed();

    const DWORD frameHeadroom_;
    // On the streaming thread only (or while the graph is stopped): the frames of the run being
    // received, handed to the writer thread whole, with one wake-up.
    std::vector<QueuedFrame> staged_;
    ULONGLONG stagedBytes_ = 0;
    SlimLock lock_;
    // Under lock_: the frames handed over and not yet taken by the writer thread, whether the
    // thread is writing a batch, whether SetWriter waits for it to be idle, and the writer.
    std::vector<QueuedFrame> queued_;
    bool writing_ = false;
    bool drainWanted_ = false;
    bool quit_ = false;
    FrameWriter* writer_ = nullptr;
    std::atomic<ULONGLONG> frames_{0};
    // The event's state, read on every frame without a kernel call.
    std::atomic<bool> failedFlag_{false};
    SyncEvent failed_;
    std::thread thread_;
};

}  // namespace dvclip
