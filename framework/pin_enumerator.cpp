/*
 * Hands out a filter's pins one after another and copes with pins being added or removed
 * meanwhile. Position, pin count and version form a snapshot of the filter's pin set, and a
 * version that no longer matches marks it as stale. Next then takes a new snapshot and carries on,
 * using returnedPins_ to avoid repeats, whereas Skip and Clone refuse until Next or Reset has
 * renewed it.
 */
#include "framework/pin_enumerator.h"

#include "framework/com_object.h"
#include "framework/filter_core.h"
#include "framework/pin_core.h"

#include <algorithm>

namespace dvclip {

PinEnumerator* PinEnumerator::Create(FilterCore* filter, const PinEnumerator* source) noexcept {
    PinEnumerator* enumerator = new (std::nothrow) PinEnumerator(filter);
    if (enumerator == nullptr) return nullptr;
    enumerator->AddRef();
    if (source == nullptr) {
        enumerator->pinSetVersion_ = filter->PinSetVersion();
        enumerator->pinCount_ = filter->CountPins();
        return enumerator;
    }
    // A copy that forgot the returned pins would hand them out a second time.
    if (!enumerator->CopyFrom(*source)) {
        // Gives back the creator's reference taken above, the only one so far.
        enumerator->Release();
        return nullptr;
    }
    return enumerator;
}

PinEnumerator::PinEnumerator(FilterCore* filter) noexcept
    : position_(0), pinCount_(0), filter_(filter), pinSetVersion_(0) {
    // filter_ is a plain pointer, so this reference on the owner is held until the destructor
    // returns it.
    filter_->Owner()->AddRef();
}

PinEnumerator::~PinEnumerator() { filter_->Owner()->Release(); }

bool PinEnumerator::CopyFrom(const PinEnumerator& source) noexcept {
    position_ = source.position_;
    pinCount_ = source.pinCount_;
    pinSetVersion_ = source.pinSetVersion_;
    try {
        returnedPins_ = source.returnedPins_;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Unlike Reset, keeps returnedPins_. If A was returned from the set A, B and the set becomes C, A,
// B, the next walk starts at 0, gives out C, passes over A and goes on to B.
void PinEnumerator::Resync() {
    pinSetVersion_ = filter_->PinSetVersion();
    pinCount_ = filter_->CountPins();
    position_ = 0;
}

bool PinEnumerator::WasReturned(const PinCore* pin) const noexcept {
    return std::find(returnedPins_.begin(), returnedPins_.end(), pin) != returnedPins_.end();
}

HRESULT STDMETHODCALLTYPE PinEnumerator::Next(ULONG count, IPin** pins, ULONG* fetched) {
    if (pins == nullptr) return E_POINTER;
    if (fetched != nullptr) {
        *fetched = 0;
    } else if (count > 1) {
        // Without fetched, a caller asking for several pins could not tell how many of them it
        // received.
        return E_INVALIDARG;
    }
    if (filter_->PinSetVersion() != pinSetVersion_) Resync();

    // With 3 pins, position 2 and a count of 5, remaining and wanted are 1; one pin is stored and
    // the result is S_FALSE, since 1 is not 5.
    const LONG remaining = pinCount_ - position_;
    ULONG wanted = remaining <= 0 ? 0 : std::min(count, static_cast<ULONG>(remaining));
    if (wanted == 0) return S_FALSE;

    ULONG stored = 0;
    // Marks where this call's entries begin, so that a failure can forget them along with the
    // references it takes back.
    const size_t rememberedBefore = returnedPins_.size();
    while (wanted != 0 && position_ < pinCount_) {
        PinCore* pin = filter_->PinAt(position_++);
        if (pin == nullptr) {
            // The caller takes nothing from a failed call, so the references handed out so
            // far in this call are taken back rather than leaked.
            for (ULONG i = 0; i < stored; ++i) {
                pins[i]->Release();
                pins[i] = nullptr;
            }
            returnedPins_.resize(rememberedBefore);
            return VFW_E_ENUM_OUT_OF_SYNC;
        }
        // A skipped pin uses up a position but not a wanted slot, which is why the loop tests the
        // position too.
        if (WasReturned(pin)) continue;
        IPin* itf = pin;
        itf->AddRef();
        pins[stored++] = itf;
        --wanted;
        try {
            returnedPins_.push_back(pin);
        } catch (const std::bad_alloc&) {
            // Not reported: the pin may merely be handed out again after a resync.
        }
    }
    if (fetched != nullptr) *fetched = stored;
    return stored == count ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE PinEnumerator::Skip(ULONG count) {
    if (filter_->PinSetVersion() != pinSetVersion_) return VFW_E_ENUM_OUT_OF_SYNC;
    // The position does not pass pinCount_, so the difference is not negative and the cast is
    // sound. With 3 pins at position 1, skipping 2 reaches the end, while skipping 3 moves
    // nothing.
    if (count > static_cast<ULONG>(pinCount_ - position_)) return S_FALSE;
    position_ += static_cast<LONG>(count);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PinEnumerator::Reset() {
    pinSetVersion_ = filter_->PinSetVersion();
    pinCount_ = filter_->CountPins();
    position_ = 0;
    // A full restart: pins returned earlier may be handed out again.
    returnedPins_.clear();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PinEnumerator::Clone(IEnumPins** copy) {
    if (copy == nullptr) return E_POINTER;
    *copy = nullptr;
    if (filter_->PinSetVersion() != pinSetVersion_) return VFW_E_ENUM_OUT_OF_SYNC;
    *copy = Create(filter_, this);
    return *copy != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace dvclip
