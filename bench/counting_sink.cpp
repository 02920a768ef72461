/*
 * Decides what the pin offers upstream: no allocator, or one free-list allocator that the pin
 * creates and keeps.
 */
#include "bench/counting_sink.h"

#include <new>

namespace dvclip {

CountingSinkPin::CountingSinkPin(dvtest::PinHostFilter* host, SinkAllocator allocator) noexcept
    : InputPinCore(host, &host->Lock(), L"In"), allocator_(allocator) {}

HRESULT CountingSinkPin::OfferAllocator(IMemAllocator** allocator) {
    if (allocator_ == SinkAllocator::Runtime) return VFW_E_NO_ALLOCATOR;
    // Created on the first request; later calls hand out the same object, each with its own
    // reference.
    if (!freeList_) freeList_ = new (std::nothrow) FreeListAllocator();
    if (!freeList_) return E_OUTOFMEMORY;
    *allocator = freeList_.Get();
    (*allocator)->AddRef();
    return S_OK;
}

}  // namespace dvclip
