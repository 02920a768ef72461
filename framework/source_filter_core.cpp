#include "framework/source_filter_core.h"

#include "framework/pin_core.h"

#include <cwchar>

namespace dvclip {

SourceFilterCore::SourceFilterCore(IUnknown* outer, REFCLSID classId) noexcept
    : FilterCore(outer, &filterLock_, classId) {}

HRESULT STDMETHODCALLTYPE SourceFilterCore::FindPin(LPCWSTR id, IPin** pin) {
    if (pin == nullptr) return E_POINTER;
    *pin = nullptr;
    // The runtime's number reader does not accept a null string.
    if (id == nullptr) return E_POINTER;
    const int number = _wtoi(id);
    // Ids start at 1; anything lower names no pin, and must not overflow on the way.
    PinCore* found = PinAt(number > 0 ? number - 1 : -1);
    if (found == nullptr) return VFW_E_NOT_FOUND;
    *pin = found->PinInterface();
    (*pin)->AddRef();
    return S_OK;
}

int SourceFilterCore::FindPinIndex(IPin* pin) {
    const int count = CountPins();
    for (int i = 0; i < count; ++i) {
        PinCore* candidate = PinAt(i);
        if (candidate != nullptr && candidate->PinInterface() == pin) return i;
    }
    return -1;
}

}  // namespace dvclip
