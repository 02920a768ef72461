#include "dvseq/job/frame_tap.h"

#include <new>

namespace dvclip {

FrameTap* FrameTap::Create() {
    FrameTap* tap = new (std::nothrow) FrameTap();
    if (tap == nullptr) return nullptr;
    tap->AddRef();
    if (!tap->failed_.Valid()) {
        tap->Release();
        return nullptr;
    }
    return tap;
}

FrameTap::FrameTap() : failed_(SyncEvent::Reset::Manual) {}

void FrameTap::TakeFrame(BYTE* frame, DWORD size, DWORD headroom) {
    if (writer_ == nullptr || HasFailed()) return;
    if (frame == nullptr) size = 0;
    if (FAILED(writer_->WriteFrame(frame, size, headroom))) {
        failedFlag_.store(true, std::memory_order_release);
        failed_.Set();
        return;
    }
    ++frames_;
}

}  // namespace dvclip
