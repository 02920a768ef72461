/*
 * Calls an input pin through IMemInputPin and IPin and counts, in a derived pin, which calls get
 * past the base class to its hooks. The fixture puts the pin on a host filter and takes one sample
 * from a committed allocator, which the tests pass in repeatedly. Tests steer the hooks through
 * sampleAnswer and offered, and move the pin between stopped, active and flushing with direct
 * calls.
 */
#include "framework/input_pin_core.h"

#include "framework/free_list_allocator.h"
#include "tests/support/pin_host_filter.h"

#include <gtest/gtest.h>

#include <wrl/client.h>

using namespace dvclip;

namespace {

using Microsoft::WRL::ComPtr;

// An input pin that counts what reaches its hooks and offers the allocator it is given.
class TestInputPin final : public InputPinCore {
public:
    explicit TestInputPin(dvtest::PinHostFilter* filter) noexcept : InputPinCore(filter, &filter->Lock(), L"Input") {}

    // While this is null the request goes to the base class, which answers VFW_E_NO_ALLOCATOR.
    ComPtr<IMemAllocator> offered;
    HRESULT sampleAnswer = S_OK;
    int samples = 0;
    int endsOfStream = 0;
    int flushBegins = 0;
    int flushEnds = 0;

    HRESULT VerifyMediaType(const MediaTypeValue*) override { return S_OK; }
    HRESULT MediaTypeAt(int, MediaTypeValue*) override { return VFW_S_NO_MORE_ITEMS; }
    HRESULT OfferAllocator(IMemAllocator** allocator) override {
        if (!offered) return InputPinCore::OfferAllocator(allocator);
        *allocator = offered.Get();
        // The caller receives a reference of its own, apart from the one kept in offered.
        offered->AddRef();
        return S_OK;
    }
    HRESULT TakeSample(IMediaSample*) override {
        ++samples;
        return sampleAnswer;
    }
    HRESULT TakeEndOfStream() override {
        ++endsOfStream;
        return S_OK;
    }
    void BeginFlushing() override { ++flushBegins; }
    void EndFlushing() override { ++flushEnds; }
};

class InputPinCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        filter_ = new dvtest::PinHostFilter;
        holder_ = filter_->BaseFilter();
        pin_ = filter_->AddPin(new TestInputPin(filter_));
        ASSERT_EQ(S_OK, pin_->PinInterface()->QueryInterface(IID_PPV_ARGS(&input_)));
        ALLOCATOR_PROPERTIES request = {1, 16, 1, 0}, granted = {};
        ASSERT_EQ(S_OK, allocator_->SetProperties(&request, &granted));
        ASSERT_EQ(S_OK, allocator_->Commit());
        ASSERT_EQ(S_OK, allocator_->GetBuffer(&sample_, nullptr, nullptr, 0));
    }
    void TearDown() override {
        sample_.Reset();
        // The pin's interface is given up while holder_ still keeps the filter that owns the pin.
        input_.Reset();
    }

    dvtest::PinHostFilter* filter_ = nullptr;  // owned through holder_
    ComPtr<IBaseFilter> holder_;
    TestInputPin* pin_ = nullptr;  // owned by filter_
    ComPtr<IMemInputPin> input_;
    ComPtr<FreeListAllocator> allocator_ = new FreeListAllocator();
    ComPtr<IMediaSample> sample_;
};

TEST_F(InputPinCoreTest, PassesSamplesAndTheEndOfStreamOnlyWhileActiveOutsideAFlush) {
    IPin* pin = pin_->PinInterface();
    // The steps build on one another: every action starts from the state that the one before it
    // left, so their order matters. The lambdas capture nothing, which lets them convert to plain
    // function pointers.
    const struct Step {
        const char* what;
        HRESULT (*action)(TestInputPin&);
        HRESULT receive;
        HRESULT endOfStream;
    } steps[] = {
        {"stopped", [](TestInputPin&) { return S_OK; }, VFW_E_WRONG_STATE, VFW_E_WRONG_STATE},
        {"active", [](TestInputPin& p) { return p.Activate(); }, S_OK, S_OK},
        {"flushing", [](TestInputPin& p) { return p.BeginFlush(); }, S_FALSE, S_FALSE},
        {"flush ended", [](TestInputPin& p) { return p.EndFlush(); }, S_OK, S_OK},
        {"flushing again", [](TestInputPin& p) { return p.BeginFlush(); }, S_FALSE, S_FALSE},
        // Activation clears a flush that was never ended.
        {"stopped and active again", [](TestInputPin& p) { return SUCCEEDED(p.Deactivate()) ? p.Activate() : E_FAIL; },
         S_OK, S_OK},
        {"stopped again", [](TestInputPin& p) { return p.Deactivate(); }, VFW_E_WRONG_STATE, VFW_E_WRONG_STATE},
    };
    int taken = 0;
    for (const Step& step : steps) {
        ASSERT_EQ(S_OK, step.action(*pin_)) << step.what;
        EXPECT_EQ(step.receive, input_->Receive(sample_.Get())) << step.what;
        EXPECT_EQ(step.endOfStream, pin->EndOfStream()) << step.what;
        // Three steps answer S_OK, so the count ends at 3. In the other steps neither hook may be
        // reached, and both counters must stay where they were.
        if (step.receive == S_OK) ++taken;
        EXPECT_EQ(taken, pin_->samples) << step.what;
        EXPECT_EQ(taken, pin_->endsOfStream) << step.what;
    }
    EXPECT_EQ(2, pin_->flushBegins);
    // Two flushes began but only one was ended by EndFlush. Activation cleared the other without
    // calling the EndFlushing hook.
    EXPECT_EQ(1, pin_->flushEnds);
}

TEST_F(InputPinCoreTest, ReceiveMultipleStopsAtTheFirstRefusal) {
    ASSERT_EQ(S_OK, pin_->Activate());
    IMediaSample* samples[] = {sample_.Get(), sample_.Get(), sample_.Get()};
    // A value the call cannot produce, so that the count read afterwards must have been written by
    // it.
    long processed = -1;
    EXPECT_EQ(S_OK, input_->ReceiveMultiple(samples, 3, &processed));
    EXPECT_EQ(3, processed);
    pin_->sampleAnswer = S_FALSE;
    EXPECT_EQ(S_FALSE, input_->ReceiveMultiple(samples, 3, &processed));
    EXPECT_EQ(0, processed);
    // Three samples came from the first call and one from the second. The refused sample reached
    // the hook, so it counts here, but it is not among the processed ones.
    EXPECT_EQ(4, pin_->samples);
}

TEST_F(InputPinCoreTest, OffersTheDerivedPinsAllocatorAndKeepsTheOneUpstreamChose) {
    ComPtr<IMemAllocator> allocator;
    EXPECT_EQ(VFW_E_NO_ALLOCATOR, input_->GetAllocator(&allocator));
    EXPECT_EQ(nullptr, allocator.Get());
    pin_->offered = allocator_;
    ASSERT_EQ(S_OK, input_->GetAllocator(&allocator));
    // Both sides are compared as IMemAllocator pointers, because a class with several bases can
    // have a different address for each.
    EXPECT_EQ(static_cast<IMemAllocator*>(allocator_.Get()), allocator.Get());

    EXPECT_EQ(S_OK, input_->NotifyAllocator(allocator.Get(), FALSE));
    EXPECT_EQ(allocator.Get(), pin_->UpstreamAllocator());
    // Taking the connection down also drops the allocator noted by NotifyAllocator, so a later
    // connection does not start with a stale one.
    ASSERT_EQ(S_OK, pin_->TearDownConnection());
    EXPECT_EQ(nullptr, pin_->UpstreamAllocator());

    LPWSTR id = nullptr;
    ASSERT_EQ(S_OK, pin_->PinInterface()->QueryId(&id));
    EXPECT_STREQ(L"Input", id);
    // QueryId returns the name in task memory that belongs to the caller.
    CoTaskMemFree(id);
}

}  // namespace
