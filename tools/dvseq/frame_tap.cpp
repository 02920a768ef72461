/*
 * Passes each sample's bytes to the current writer and counts the frames it accepts. The first
 * failed write sets an event that stays set; from then on samples are dropped and the count stands
 * still. SampleCB returns S_OK even then, so a failure is learned from the event and not from the
 * callback's result.
 */
#include "frame_tap.h"

#include <new>

namespace dvclip {

FrameTap* FrameTap::Create() {
    FrameTap* tap = new (std::nothrow) FrameTap();
    if (tap != nullptr && !tap->failed_.valid()) {
        // The constructor cannot return an error, so the event is checked here; this drops the
        // only reference and deletes the tap.
        tap->Release();
        return nullptr;
    }
    return tap;
}

FrameTap::FrameTap() : failed_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

STDMETHODIMP FrameTap::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_ISampleGrabberCB) return E_NOINTERFACE;
    *ppv = static_cast<ISampleGrabberCB*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) FrameTap::AddRef() { return ++refCount_; }

STDMETHODIMP_(ULONG) FrameTap::Release() {
    // Kept in a local because refCount_ is gone after the delete.
    ULONG count = --refCount_;
    if (count == 0) delete this;
    return count;
}

STDMETHODIMP FrameTap::SampleCB(double, IMediaSample* sample) {
    if (sample == nullptr || writer_ == nullptr || HasFailed()) return S_OK;
    // A sample without a readable buffer reaches the writer as an empty frame, which it refuses
    // in words.
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data))) data = nullptr;
    const LONG length = data != nullptr ? sample->GetActualDataLength() : 0;
    if (FAILED(writer_->WriteFrame(data, length > 0 ? static_cast<DWORD>(length) : 0))) {
        SetEvent(failed_.get());
        return S_OK;
    }
    ++frames_;
    return S_OK;
}

// The tap asks for SampleCB only.
STDMETHODIMP FrameTap::BufferCB(double, BYTE*, LONG) { return E_NOTIMPL; }

}  // namespace dvclip
