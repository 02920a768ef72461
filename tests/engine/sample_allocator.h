// Real media samples for engine tests: the platform's memory allocator, committed, handing out
// empty samples as the output pin's worker would get them.
#pragma once

#include "base/platform.h"
#include "tests/support/com_apartment.h"

#include <gtest/gtest.h>
#include <wrl/client.h>

namespace dvclip {

namespace enginetest {

using Microsoft::WRL::ComPtr;

using dvtest::ComApartment;

class SampleAllocator {
public:
    SampleAllocator() = default;
    SampleAllocator(const SampleAllocator&) = delete;
    SampleAllocator& operator=(const SampleAllocator&) = delete;
    ~SampleAllocator() {
        if (allocator_) allocator_->Decommit();
    }

    // A committed allocator of bufferCount buffers of bufferSize bytes each.
    HRESULT Commit(LONG bufferCount, LONG bufferSize) {
        HRESULT hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_PPV_ARGS(allocator_.ReleaseAndGetAddressOf()));
        if (FAILED(hr)) return hr;
        ALLOCATOR_PROPERTIES request = {bufferCount, bufferSize, 1, 0};
        ALLOCATOR_PROPERTIES actual = {};
        hr = allocator_->SetProperties(&request, &actual);
        if (FAILED(hr)) return hr;
        return allocator_->Commit();
    }

    // An empty sample, or null (with a test failure) when none can be had.
    ComPtr<IMediaSample> Take() {
        ComPtr<IMediaSample> sample;
        HRESULT hr = allocator_ ? allocator_->GetBuffer(&sample, nullptr, nullptr, 0) : E_UNEXPECTED;
        EXPECT_EQ(S_OK, hr) << "GetBuffer";
        return sample;
    }

private:
    ComPtr<IMemAllocator> allocator_;
};

}  // namespace enginetest

}  // namespace dvclip
