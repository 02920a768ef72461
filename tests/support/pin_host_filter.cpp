/*
 * Provides filters that own their pins in a vector, and a pin whose answers come from settable
 * fields and a scripted type list. The framework reaches the pins by index through CountPins and
 * PinAt, and FindPin turns a textual position into such an index. Media type questions to
 * ScriptedPin go on to its ScriptedTypes, which counts the calls and answers from the offered list
 * or the verdict function. Both filter destructors empty the vector themselves, because the pins
 * use a lock that must outlive them.
 */
#include "tests/support/pin_host_filter.h"

#include <cstdlib>

namespace dvclip {

namespace dvtest {

void MakeType(MediaTypeValue* type, const GUID& major, const GUID& sub, const GUID& format,
              const std::vector<BYTE>& block) {
    type->PutMajortype(major);
    type->PutSubtype(sub);
    type->PutFormattype(format);
    if (block.empty()) {
        type->DropFormat();
    } else {
        type->PutFormat(block.data(), static_cast<unsigned long>(block.size()));
    }
}

PinHostFilter::PinHostFilter() noexcept : FilterCore(nullptr, &lock_, GUID_NULL) {}

// The pins go first: they refer to the lock, which is a member of this class.
PinHostFilter::~PinHostFilter() { pins_.clear(); }

ULONG PinHostFilter::References() {
    BaseFilter()->AddRef();
    return BaseFilter()->Release();
}

int PinHostFilter::CountPins() {
    ScopedLock hold(lock_);
    return static_cast<int>(pins_.size());
}

PinCore* PinHostFilter::PinAt(int index) {
    ScopedLock hold(lock_);
    if (index < 0 || index >= static_cast<int>(pins_.size())) return nullptr;
    return pins_[index].get();
}

HRESULT STDMETHODCALLTYPE PinHostFilter::FindPin(LPCWSTR id, IPin** pin) {
    if (!pin) return E_POINTER;
    *pin = nullptr;
    // Ids are 1-based, so "2" becomes index 1. Text that is not a number reads as 0 and becomes
    // index -1, which PinAt turns into null.
    PinCore* found = id ? PinAt(_wtoi(id) - 1) : nullptr;
    if (!found) return VFW_E_NOT_FOUND;
    *pin = found->PinInterface();
    (*pin)->AddRef();
    return S_OK;
}

SourceHostFilter::SourceHostFilter() noexcept : SourceFilterCore(nullptr, GUID_NULL) {}

SourceHostFilter::~SourceHostFilter() { pins_.clear(); }

std::unique_ptr<StreamingPinCore> SourceHostFilter::TakePin(StreamingPinCore* pin) {
    for (auto it = pins_.begin(); it != pins_.end(); ++it) {
        if (it->get() != pin) continue;
        // Ownership moves out before the erase, so the erase destroys an empty slot and not the
        // pin.
        std::unique_ptr<StreamingPinCore> taken = std::move(*it);
        pins_.erase(it);
        return taken;
    }
    return nullptr;
}

PinCore* SourceHostFilter::PinAt(int index) {
    if (index < 0 || index >= CountPins()) return nullptr;
    return pins_[static_cast<size_t>(index)].get();
}

void ScriptedTypes::Offer(const AM_MEDIA_TYPE& type) {
    offered_.push_back(std::make_unique<MediaTypeValue>());
    offered_.back()->Assign(type);
}

HRESULT ScriptedTypes::TypeAt(int position, MediaTypeValue* type) {
    ++typeAtCalls_;
    if (position < 0) return E_INVALIDARG;
    // This is a success code, so a caller finds the end of the list by comparing with it, not by
    // FAILED. With two types offered, position 2 gets this answer and type is left untouched.
    if (position >= static_cast<int>(offered_.size())) return VFW_S_NO_MORE_ITEMS;
    return type->Assign(*offered_[position]);
}

HRESULT ScriptedTypes::Verify(const MediaTypeValue* type) {
    ++verifyCalls_;
    // With no verdict function set, calling it would throw, so the empty case is answered here by
    // accepting the type.
    return verdict_ ? verdict_(*type) : S_OK;
}

ScriptedPin::ScriptedPin(PinHostFilter* filter, const wchar_t* name, PIN_DIRECTION direction) noexcept
    : PinCore(filter, &filter->Lock(), name, direction) {}

HRESULT ScriptedPin::TearDownConnection() {
    ++tearDownCalls;
    return tearDownResult;
}

HRESULT ScriptedPin::FinishConnection(IPin*) {
    ++finishCalls;
    return finishResult;
}

HRESULT STDMETHODCALLTYPE ScriptedPin::QueryId(LPWSTR*) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE ScriptedPin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

}  // namespace dvtest

}  // namespace dvclip
