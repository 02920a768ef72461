// The Sample Grabber's callback: hands every frame that passes the grabber to the current
// frame writer. It runs on the filter's streaming thread; the writer is changed only while
// the graph is stopped, when no frame can be on its way.
#pragma once

#include "frame_writer.h"

#include "base/platform.h"

#include <qedit.h>

#include <atomic>

namespace dvclip {

class FrameTap final : public ISampleGrabberCB {
public:
    // A tap with one reference, or null when there is no memory for one.
    static FrameTap* Create();

    // IUnknown:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // ISampleGrabberCB:
    STDMETHODIMP SampleCB(double sampleTime, IMediaSample* sample) override;
    STDMETHODIMP BufferCB(double sampleTime, BYTE* buffer, LONG length) override;

    // Only while the graph is stopped. Null drops frames.
    void SetWriter(FrameWriter* writer) { writer_ = writer; }
    // Frames handed to writers since the tap was made.
    ULONGLONG Frames() const { return frames_.load(); }
    // Signalled (and left so) when a writer has failed; the writer tells why.
    HANDLE FailureEvent() const { return failed_.get(); }
    bool HasFailed() const { return WaitForSingleObject(failed_.get(), 0) == WAIT_OBJECT_0; }

private:
    FrameTap();
    ~FrameTap() = default;

    std::atomic<ULONG> refCount_{1};
    FrameWriter* writer_ = nullptr;
    std::atomic<ULONGLONG> frames_{0};
    UniqueHandle failed_;
};

}  // namespace dvclip
