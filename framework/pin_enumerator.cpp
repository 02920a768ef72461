#include "framework/pin_enumerator.h"

#include "framework/com_object.h"
#include "framework/filter_core.h"
#include "framework/pin_core.h"

#include <algorithm>

PinEnumerator* PinEnumerator::Create(FilterCore* filter, const PinEnumerator* source) noexcept {
    PinEnumerator* enumerator = new (std::nothrow) PinEnumerator(filter);
    if (enumerator == nullptr) return nullptr;
    if (source == nullptr) {
        enumerator->pinSetVersion = filter->PinSetVersion();
        enumerator->pinCount = filter->CountPins();
        return enumerator;
    }
    // A copy that forgot the returned pins would hand them out a second time.
    if (!enumerator->CopyFrom(*source)) {
        enumerator->Release();
        return nullptr;
    }
    return enumerator;
}

PinEnumerator::PinEnumerator(FilterCore* filter) noexcept
    : position(0), pinCount(0), filter(filter), pinSetVersion(0), refCount(1) {
    filter->BaseFilter()->AddRef();
}

PinEnumerator::~PinEnumerator() {
    filter->BaseFilter()->Release();
}

bool PinEnumerator::CopyFrom(const PinEnumerator& source) noexcept {
    position = source.position;
    pinCount = source.pinCount;
    pinSetVersion = source.pinSetVersion;
    try {
        returnedPins = source.returnedPins;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void PinEnumerator::Resync() {
    pinSetVersion = filter->PinSetVersion();
    pinCount = filter->CountPins();
    position = 0;
}

bool PinEnumerator::WasReturned(const PinCore* pin) const noexcept {
    return std::find(returnedPins.begin(), returnedPins.end(), pin) != returnedPins.end();
}

HRESULT STDMETHODCALLTYPE PinEnumerator::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IEnumPins) || IsEqualIID(riid, IID_IUnknown)) return HandOutInterface(this, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE PinEnumerator::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&refCount));
}

ULONG STDMETHODCALLTYPE PinEnumerator::Release() {
    LONG count = InterlockedDecrement(&refCount);
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
}

HRESULT STDMETHODCALLTYPE PinEnumerator::Next(ULONG count, IPin** pins, ULONG* fetched) {
    if (pins == nullptr) return E_POINTER;
    if (fetched != nullptr) {
        *fetched = 0;
    } else if (count > 1) {
        return E_INVALIDARG;
    }
    if (filter->PinSetVersion() != pinSetVersion) Resync();

    const LONG remaining = pinCount - position;
    ULONG wanted = remaining <= 0 ? 0 : std::min(count, static_cast<ULONG>(remaining));
    if (wanted == 0) return S_FALSE;

    ULONG stored = 0;
    const size_t rememberedBefore = returnedPins.size();
    while (wanted != 0 && position < pinCount) {
        PinCore* pin = filter->PinAt(position++);
        if (pin == nullptr) {
            // The caller takes nothing from a failed call, so the references handed out so
            // far in this call are taken back rather than leaked.
            for (ULONG i = 0; i < stored; ++i) {
                pins[i]->Release();
                pins[i] = nullptr;
            }
            returnedPins.resize(rememberedBefore);
            return VFW_E_ENUM_OUT_OF_SYNC;
        }
        if (WasReturned(pin)) continue;
        IPin* itf = pin;
        itf->AddRef();
        pins[stored++] = itf;
        --wanted;
        try {
            returnedPins.push_back(pin);
        } catch (const std::bad_alloc&) {
            // Not reported: the pin may merely be handed out again after a resync.
        }
    }
    if (fetched != nullptr) *fetched = stored;
    return stored == count ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE PinEnumerator::Skip(ULONG count) {
    if (filter->PinSetVersion() != pinSetVersion) return VFW_E_ENUM_OUT_OF_SYNC;
    if (count > static_cast<ULONG>(pinCount - position)) return S_FALSE;
    position += static_cast<LONG>(count);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PinEnumerator::Reset() {
    pinSetVersion = filter->PinSetVersion();
    pinCount = filter->CountPins();
    position = 0;
    returnedPins.clear();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PinEnumerator::Clone(IEnumPins** copy) {
    if (copy == nullptr) return E_POINTER;
    *copy = nullptr;
    if (filter->PinSetVersion() != pinSetVersion) return VFW_E_ENUM_OUT_OF_SYNC;
    *copy = Create(filter, this);
    return *copy != nullptr ? S_OK : E_OUTOFMEMORY;
}
