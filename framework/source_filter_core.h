// SourceFilterCore: the filter of a source whose output pins push samples from worker threads
// of their own. It owns the filter's one lock (the state lock of FilterCore and the lock of
// every pin), keeps the array of its pins, which the pins enter and leave themselves, finds
// pins by id and destroys its pins when it is destroyed.
#pragma once

#include "framework/filter_core.h"
#include "base/sync_primitives.h"

#include <memory>

namespace dvclip {

class StreamingPinCore;

class SourceFilterCore : public FilterCore {
public:
    // outer: the aggregating object, or null.
    SourceFilterCore(const wchar_t* objectName, IUnknown* outer, CLSID classId) noexcept;
    // Destroys the registered pins, the last registered first, while the lock still exists.
    ~SourceFilterCore() override;

    // FilterCore:
    int CountPins() override;
    PinCore* PinAt(int index) override;

    // IBaseFilter: ids are the 1-based decimal positions in the pin array ("1", "2", ...),
    // read leniently (leading blanks, a sign and trailing text are accepted). The pin is
    // asked of the virtual PinAt, so a derived filter's answer counts.
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;

    // Called by a pin's constructor: appends it to the array. E_OUTOFMEMORY, with the array
    // unchanged, when the array cannot grow.
    HRESULT RegisterPin(StreamingPinCore* pin);
    // Called by a registered pin's destructor. S_FALSE when pin is not registered. Takes no
    // lock: the array changes only while the filter is being built or destroyed.
    HRESULT UnregisterPin(StreamingPinCore* pin);
    // The 0-based position of the pin whose IPin is pin, or -1. Takes no lock.
    int FindPinIndex(IPin* pin);

    SectionLock* FilterLock() noexcept { return &filterLock_; }

protected:
    int registeredPinCount_;
    // The registered pins in the order of registration; the first registeredPinCount entries
    // are valid. Null while no pin is registered.
    std::unique_ptr<StreamingPinCore*[]> registeredPins;
    // Re-entrant; the order is filterLock, then a pin's command lock.
    SectionLock filterLock_;
};

}  // namespace dvclip
