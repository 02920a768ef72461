// The Sample Grabber's callback: hands every frame that passes the grabber to the current
// frame writer. It runs on the filter's streaming thread; the writer is changed only while
// the graph is stopped, when no frame can be on its way.
#pragma once

#include "frame_sink.h"

#include "base/platform.h"

#include <qedit.h>

#include <atomic>

namespace dvclip {

class FrameTap final : public ISampleGrabberCB, public FrameSink {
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

    // FrameSink:
    void SetWriter(FrameWriter* writer) override { writer_ = writer; }
    ULONGLONG Frames() const override { return frames_.load(); }
    HANDLE FailureEvent() const override { return failed_.get(); }
    bool HasFailed() const override { return WaitForSingleObject(failed_.get(), 0) == WAIT_OBJECT_0; }

private:
    FrameTap();
    ~FrameTap() = default;

    std::atomic<ULONG> refCount_{1};
    FrameWriter* writer_ = nullptr;
    std::atomic<ULONGLONG> frames_{0};
    UniqueHandle failed_;
};

}  // namespace dvclip
