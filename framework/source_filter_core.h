// SourceFilterCore: the filter of a source whose output pins push samples from worker threads
// of their own. It owns the filter's one lock (the state lock of FilterCore and the lock of
// every pin) and finds pins by id. The derived filter owns its pins and answers CountPins and
// PinAt for them; they must be destroyed before the filter's own members that they use.
#pragma once

#include "framework/filter_core.h"
#include "base/sync_primitives.h"

namespace dvclip {

class SourceFilterCore : public FilterCore {
public:
    // outer: the aggregating object, or null.
    SourceFilterCore(IUnknown* outer, REFCLSID classId) noexcept;

    // IBaseFilter: ids are the 1-based decimal positions of PinAt ("1", "2", ...), read
    // leniently (leading blanks, a sign and trailing text are accepted).
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;

    // The 0-based position of the pin whose IPin is pin, or -1.
    int FindPinIndex(IPin* pin);

    SectionLock* FilterLock() noexcept { return &filterLock_; }

private:
    // Re-entrant; the order is filterLock, then a pin's command lock.
    SectionLock filterLock_;
};

}  // namespace dvclip
