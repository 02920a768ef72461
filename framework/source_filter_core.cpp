#include "framework/source_filter_core.h"

#include "framework/streaming_pin_core.h"

#include <cwchar>
#include <new>

namespace dvclip {

SourceFilterCore::SourceFilterCore(const wchar_t* objectName, IUnknown* outer, CLSID classId) noexcept
    : FilterCore(objectName, outer, &filterLock_, classId), registeredPinCount_(0) {}

SourceFilterCore::~SourceFilterCore() {
    // Each pin's destructor unregisters it, which shortens the array; the lock outlives them
    // all, so a pin may still take it while it is destroyed.
    while (registeredPinCount_ != 0) {
        delete registeredPins[registeredPinCount_ - 1];
    }
}

// Without the lock: the array changes only while the filter is built or destroyed, and
// downstream may look for pins on a streaming thread that a stop holding the lock waits for.
int SourceFilterCore::CountPins() {
    return registeredPinCount_;
}

PinCore* SourceFilterCore::PinAt(int index) {
    if (index < 0 || index >= registeredPinCount_) return nullptr;
    return registeredPins[index];
}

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

HRESULT SourceFilterCore::RegisterPin(StreamingPinCore* pin) {
    ScopedLock hold(filterLock_);
    std::unique_ptr<StreamingPinCore*[]> grown(new (std::nothrow) StreamingPinCore*[registeredPinCount_ + 1]);
    if (!grown) return E_OUTOFMEMORY;
    for (int i = 0; i < registeredPinCount_; ++i) grown[i] = registeredPins[i];
    grown[registeredPinCount_] = pin;
    registeredPins = std::move(grown);
    ++registeredPinCount_;
    return S_OK;
}

HRESULT SourceFilterCore::UnregisterPin(StreamingPinCore* pin) {
    int index = 0;
    while (index < registeredPinCount_ && registeredPins[index] != pin) ++index;
    if (index == registeredPinCount_) return S_FALSE;
    if (registeredPinCount_ == 1) {
        registeredPins.reset();
        registeredPinCount_ = 0;
        return S_OK;
    }
    for (int i = index + 1; i < registeredPinCount_; ++i) registeredPins[i - 1] = registeredPins[i];
    --registeredPinCount_;
    return S_OK;
}

int SourceFilterCore::FindPinIndex(IPin* pin) {
    for (int i = 0; i < registeredPinCount_; ++i) {
        if (registeredPins[i]->PinInterface() == pin) return i;
    }
    return -1;
}

}  // namespace dvclip
