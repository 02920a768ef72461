/*
 * Creates a registered in-process filter through COM and finds its input pin by walking the pin
 * enumerator, handing both back together as a connection peer for tests.
 */
#include "base/platform.h"
// Defines the identifiers declared by runtime_filters.h in this file alone.
#include <initguid.h>

#include "tests/support/runtime_filters.h"

#include <utility>

namespace dvclip {

using Microsoft::WRL::ComPtr;

namespace dvtest {

HRESULT CreateRuntimeFilter(REFCLSID clsid, IBaseFilter** filter) {
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(filter));
}

HRESULT FindPinByDirection(IBaseFilter* filter, PIN_DIRECTION direction, IPin** pin) {
    if (!filter || !pin) return E_POINTER;
    *pin = nullptr;
    ComPtr<IEnumPins> pins;
    HRESULT hr = filter->EnumPins(&pins);
    if (FAILED(hr)) return hr;
    ComPtr<IPin> candidate;
    // ReleaseAndGetAddressOf drops the pin of the previous round before Next writes a new one, so
    // a pin that does not match is not leaked.
    while (pins->Next(1, candidate.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        PIN_DIRECTION candidateDirection;
        if (SUCCEEDED(candidate->QueryDirection(&candidateDirection)) && candidateDirection == direction) {
            *pin = candidate.Detach();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

HRESULT CreateRuntimeInput(REFCLSID clsid, RuntimeInput* input) {
    if (!input) return E_POINTER;
    // Built in a local, so a failure in either step releases what was created and leaves *input as
    // it was.
    RuntimeInput created;
    HRESULT hr = CreateRuntimeFilter(clsid, &created.filter);
    if (FAILED(hr)) return hr;
    hr = FindPinByDirection(created.filter.Get(), PINDIR_INPUT, &created.pin);
    if (FAILED(hr)) return hr;
    *input = std::move(created);
    return S_OK;
}

}  // namespace dvtest

}  // namespace dvclip
