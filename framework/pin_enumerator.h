// IEnumPins over a filter's pins. It remembers every pin it has handed out since the last
// Reset, so that when the pin set changes and the walk restarts no pin is returned twice.
#pragma once

#include "framework/com_object.h"

#include <vector>

namespace dvclip {

class FilterCore;
class PinCore;

// Not counted in objectCount: it holds its filter, which is.
class PinEnumerator final : public RefCounted<IEnumPins> {
public:
    // A new enumerator over filter with one reference for its creator, or null when memory
    // runs out. With a source it continues where the source stands, remembering the same
    // returned pins.
    static PinEnumerator* Create(FilterCore* filter, const PinEnumerator* source = nullptr) noexcept;

    // IEnumPins:
    HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) override;
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Clone(IEnumPins** copy) override;

    ~PinEnumerator() override;

private:
    explicit PinEnumerator(FilterCore* filter) noexcept;
    // Takes over the position and memory of source; false when the memory cannot be copied.
    bool CopyFrom(const PinEnumerator& source) noexcept;
    void Resync();
    bool WasReturned(const PinCore* pin) const noexcept;

    LONG position_;
    LONG pinCount_;
    FilterCore* filter_;  // a reference on its owner (as on its IBaseFilter) is held for the enumerator's life
    LONG pinSetVersion_;
    std::vector<const PinCore*> returnedPins_;  // compared by address only
};

}  // namespace dvclip
