// The runtime's own filters that tests use as real downstream peers: the Sample Grabber
// (its input accepts any type unless told otherwise through ISampleGrabber) and the Null
// Renderer (accepts any type and drops every sample). Their class identifiers are not
// declared by the toolchain's headers, so they are declared here.
//
//   dvtest::RuntimeInput grabber;
//   ASSERT_EQ(dvtest::CreateRuntimeInput(CLSID_SampleGrabber, &grabber), S_OK);
//   ASSERT_EQ(outputPin->Connect(grabber.pin.Get(), &type), S_OK);
#pragma once

#include "base/platform.h"

#include <wrl/client.h>

namespace dvclip {

// {C1F400A0-3F08-11D3-9F0B-006008039E37}
DEFINE_GUID(CLSID_SampleGrabber, 0xC1F400A0, 0x3F08, 0x11D3, 0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37);
// {C1F400A4-3F08-11D3-9F0B-006008039E37}
DEFINE_GUID(CLSID_NullRenderer, 0xC1F400A4, 0x3F08, 0x11D3, 0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37);

namespace dvtest {

// Creates one of the runtime's filters in-process (COM must be initialised on the thread).
HRESULT CreateRuntimeFilter(REFCLSID clsid, IBaseFilter** filter);
// The filter's first pin of the given direction; VFW_E_NOT_FOUND when it has none.
HRESULT FindPinByDirection(IBaseFilter* filter, PIN_DIRECTION direction, IPin** pin);

// A runtime filter with its input pin. The filter must outlive any use of the pin: keep both.
struct RuntimeInput {
    Microsoft::WRL::ComPtr<IBaseFilter> filter;
    Microsoft::WRL::ComPtr<IPin> pin;
};
HRESULT CreateRuntimeInput(REFCLSID clsid, RuntimeInput* input);

}  // namespace dvtest

}  // namespace dvclip
