// dvseq's sink: a renderer of one input pin (DvSinkPin) that writes the clip source's frames
// through a frame tap. It tells the graph it is a renderer, so that the graph waits for its
// end of stream before it reports the stream complete.
#pragma once

#include "dvseq/job/dv_sink_pin.h"

#include "framework/filter_core.h"

#include <memory>

namespace dvclip {

class DvSinkFilter final : public Implements<FilterCore, IAMFilterMiscFlags> {
public:
    // A sink with no reference yet (the caller takes the first), or null without memory.
    static DvSinkFilter* Create(FrameTap* tap);
    ~DvSinkFilter() override;

    // The type of the current connection; false while the pin is not connected.
    bool ConnectionType(MediaTypeValue* type);

    // FilterCore:
    int CountPins() override;
    PinCore* PinAt(int index) override;

    // IBaseFilter: the one pin's id is its name, "In".
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;

    // IAMFilterMiscFlags:
    ULONG STDMETHODCALLTYPE GetMiscFlags() override;

private:
    DvSinkFilter() noexcept;

    SectionLock lock_;
    std::unique_ptr<DvSinkPin> pin_;
};

}  // namespace dvclip
