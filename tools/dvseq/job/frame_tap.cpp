#include "dvseq/job/frame_tap.h"

#include "dvseq/output/frame_writer.h"

#include <new>
#include <system_error>

namespace dvclip {

FrameTap* FrameTap::Create(DWORD frameHeadroom) {
    FrameTap* tap = new (std::nothrow) FrameTap(frameHeadroom);
    if (tap == nullptr) return nullptr;
    tap->AddRef();
    try {
        tap->staged_.reserve(kQueueFrames);
        tap->queued_.reserve(kQueueFrames);
        if (tap->failed_.Valid()) tap->thread_ = std::thread(&FrameTap::WriterThread, tap);
    } catch (const std::exception&) {
    }
    if (!tap->thread_.joinable()) {
        tap->Release();
        return nullptr;
    }
    return tap;
}

FrameTap::FrameTap(DWORD frameHeadroom) : frameHeadroom_(frameHeadroom), failed_(SyncEvent::Reset::Manual) {}

FrameTap::~FrameTap() {
    if (thread_.joinable()) {
        {
            SlimHold hold(lock_);
            quit_ = true;
            lock_.WakeAll();
        }
        thread_.join();
    }
    GiveBack(staged_);
    GiveBack(queued_);
}

void FrameTap::TakeFrame(IMediaSample* sample, BYTE* frame, DWORD size, DWORD headroom, bool kept) {
    if (HasFailed()) {
        // Nothing more is written: the buffers staged before the failure go back to the source.
        GiveBack(staged_);
        stagedBytes_ = 0;
        return;
    }
    if (frame == nullptr) {
        size = headroom = 0;
        kept = false;
    }
    sample->AddRef();
    staged_.push_back({sample, frame, size, headroom, kept});
    stagedBytes_ += size;
    // The writer thread is woken once for a whole run, or for a frame whose buffer its owner
    // may need back at once: every wake-up of a thread costs a call into the system here.
    if (stagedBytes_ < kRunBytes && kept && staged_.size() < kQueueFrames) return;
    SlimHold hold(lock_);
    HandOverStaged();
}

void FrameTap::HandOverStaged() {
    lock_.WaitUntil([this] { return queued_.size() + staged_.size() <= kQueueFrames || quit_ || HasFailed(); });
    if (quit_ || writer_ == nullptr || HasFailed()) {
        GiveBack(staged_);
    } else {
        queued_.insert(queued_.end(), staged_.begin(), staged_.end());
        staged_.clear();
        if (!writing_) lock_.WakeAll();
    }
    stagedBytes_ = 0;
}

void FrameTap::SetWriter(FrameWriter* writer) {
    SlimHold hold(lock_);
    // The graph is stopped: the streaming thread stages nothing meanwhile.
    if (!staged_.empty()) HandOverStaged();
    drainWanted_ = true;
    lock_.WakeAll();
    // The thread drains only once the queue is empty, so this also waits for every queued frame.
    lock_.WaitUntil([this] { return !drainWanted_ || quit_; });
    writer_ = writer;
}

void FrameTap::WriterThread() {
    std::vector<QueuedFrame> batch;
    batch.reserve(kQueueFrames);
    SlimHold hold(lock_);
    while (true) {
        lock_.WaitUntil([this] { return quit_ || drainWanted_ || !queued_.empty(); });
        if (quit_) return;
        if (queued_.empty()) {
            drainWanted_ = false;
            lock_.WakeAll();
            continue;
        }
        batch.swap(queued_);
        FrameWriter* writer = writer_;
        writing_ = true;
        // Room in the queue again for a streaming thread that waits for it.
        lock_.WakeAll();
        hold.Unlock();
        WriteBatch(batch, writer);
        hold.Lock();
        writing_ = false;
    }
}

void FrameTap::WriteBatch(std::vector<QueuedFrame>& batch, FrameWriter* writer) {
    // The batch holds every run queued while the last one was written: each goes to the disk in
    // a call of its own, since longer writes cost more here than the calls they save, and its
    // buffers go back as soon as it is written.
    auto runBegin = batch.begin();
    for (auto item = batch.begin(); writer != nullptr && item != batch.end() && !HasFailed(); ++item) {
        HRESULT hr = item->kept ? writer->WriteKeptFrame(item->frame, item->size, item->headroom)
                                : writer->WriteFrame(item->frame, item->size, item->headroom);
        if (FAILED(hr)) {
            // The count names the frame the writer refused, as the stream's next one.
            frames_ += ULONGLONG(item - runBegin);
            MarkFailed();
            break;
        }
        if ((item + 1 == batch.end() || writer->GatheredBytes() >= kRunBytes) && FAILED(writer->WriteGathered())) {
            // The disk took none of the run for certain: the count names the run's first frame.
            MarkFailed();
            break;
        }
        // Frames count once nothing of them waits to be written any more.
        if (writer->GatheredBytes() != 0) continue;
        frames_ += ULONGLONG(item + 1 - runBegin);
        GiveBack(runBegin, item + 1);
        runBegin = item + 1;
    }
    GiveBack(runBegin, batch.end());
    batch.clear();
}

void FrameTap::GiveBack(std::vector<QueuedFrame>::iterator begin, std::vector<QueuedFrame>::iterator end) {
    // Last first: the sink's allocator hands its buffers out in order, so a source waiting for
    // the first of them is woken once, when all of them are free.
    while (end != begin) (--end)->sample->Release();
}

void FrameTap::GiveBack(std::vector<QueuedFrame>& frames) {
    GiveBack(frames.begin(), frames.end());
    frames.clear();
}

void FrameTap::MarkFailed() {
    failedFlag_.store(true, std::memory_order_release);
    failed_.Set();
    // A streaming thread that waits for room in the queue gives its frames back instead.
    SlimHold hold(lock_);
    lock_.WakeAll();
}

}  // namespace dvclip
