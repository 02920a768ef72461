#include "dvseq/job/frame_tap.h"

#include <new>

namespace dvclip {

FrameTap* FrameTap::Create() {
    FrameTap* tap = new (std::nothrow) FrameTap();
    if (tap != nullptr && !tap->failed_.Valid()) {
        tap->Release();
        return nullptr;
    }
    return tap;
}

FrameTap::FrameTap() : failed_(SyncEvent::Reset::Manual) {}

STDMETHODIMP FrameTap::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown) return E_NOINTERFACE;
    *ppv = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) FrameTap::AddRef() { return ++refCount_; }

STDMETHODIMP_(ULONG) FrameTap::Release() {
    ULONG count = --refCount_;
    if (count == 0) delete this;
    return count;
}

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
