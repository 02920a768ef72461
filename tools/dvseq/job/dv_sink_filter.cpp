/*
 * Builds the sink as a filter and its one pin, which share the filter's lock, and answers the
 * graph's queries from that pin; samples go through the pin to the tap, not through here.
 */
#include "dvseq/job/dv_sink_filter.h"

#include <cwchar>
#include <new>

namespace dvclip {

namespace {

// {3C599A56-5B70-4660-A4FF-62AF05C68F17}
const CLSID kDvSinkClass = {0x3c599a56, 0x5b70, 0x4660, {0xa4, 0xff, 0x62, 0xaf, 0x05, 0xc6, 0x8f, 0x17}};

}  // namespace

DvSinkFilter* DvSinkFilter::Create(FrameTap* tap) {
    std::unique_ptr<DvSinkFilter> filter(new (std::nothrow) DvSinkFilter());
    if (!filter) return nullptr;
    filter->pin_.reset(new (std::nothrow) DvSinkPin(filter.get(), &filter->lock_, tap));
    // Without a pin the filter is deleted directly, as nobody holds a reference yet.
    return filter->pin_ ? filter.release() : nullptr;
}

// The base is built before lock_, so its constructor may keep this address but not lock through
// it.
DvSinkFilter::DvSinkFilter() noexcept : Implements(nullptr, &lock_, kDvSinkClass) {}

DvSinkFilter::~DvSinkFilter() = default;

bool DvSinkFilter::ConnectionType(MediaTypeValue* type) {
    ScopedLock hold(lock_);
    if (!pin_->IsConnected()) return false;
    // A failed Assign also gives false, even though the pin is connected.
    return SUCCEEDED(type->Assign(pin_->PinCore::ConnectionType()));
}

int DvSinkFilter::CountPins() { return 1; }

PinCore* DvSinkFilter::PinAt(int index) { return index == 0 ? pin_.get() : nullptr; }

HRESULT STDMETHODCALLTYPE DvSinkFilter::FindPin(LPCWSTR id, IPin** pin) {
    if (pin == nullptr) return E_POINTER;
    *pin = nullptr;
    if (id == nullptr) return E_POINTER;
    if (std::wcscmp(id, L"In") != 0) return VFW_E_NOT_FOUND;
    *pin = pin_->PinInterface();
    (*pin)->AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE DvSinkFilter::GetMiscFlags() { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

}  // namespace dvclip
