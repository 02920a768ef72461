/*
 * Puts an allocator of media samples through its life: properties are set, memory is committed,
 * samples are taken and returned, and the allocator is decommitted. The fixture gives each test a
 * new allocator with 8 bytes of headroom, and Configure has to come before Commit. Samples are
 * held in ComPtrs, so dropping the last reference is what gives a buffer back. One test moves
 * GetBuffer to a second thread to watch it wait, and the last one fixes the distance between
 * buffers and checks the order in which they go out.
 */
#include "framework/free_list_allocator.h"

#include <gtest/gtest.h>

#include <wrl/client.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>

using namespace dvclip;

namespace {

using Microsoft::WRL::ComPtr;

class FreeListAllocatorTest : public ::testing::Test {
protected:
    // ComPtr adds a reference of its own to a raw pointer, so the allocator has to start with a
    // count of zero for Reset to destroy it.
    void SetUp() override { allocator_ = new FreeListAllocator(kHeadroom); }

    // A failed ASSERT in here leaves this helper only; the calling test goes on with the failure
    // recorded.
    void Configure(long buffers, long size, long align = 1, long prefix = 0) {
        ALLOCATOR_PROPERTIES request = {buffers, size, align, prefix}, granted = {};
        ASSERT_EQ(S_OK, allocator_->SetProperties(&request, &granted));
    }

    static constexpr DWORD kHeadroom = 8;
    ComPtr<FreeListAllocator> allocator_;
};

TEST_F(FreeListAllocatorTest, GrantsWhatItIsAskedAndRefusesWhatItCannotKeep) {
    struct Case {
        ALLOCATOR_PROPERTIES request;
        HRESULT result;
        ALLOCATOR_PROPERTIES granted;
    } const cases[] = {
        {{10, 144000, 1, 0}, S_OK, {10, 144000, 1, 0}},
        {{0, 0, 0, 0}, S_OK, {1, 1, 1, 0}},  // at least one buffer of one byte, alignment 1
        {{2, 100, 16, 4}, S_OK, {2, 100, 16, 4}},
        {{2, 100, 12, 0}, VFW_E_BADALIGN, {}},
        {{-1, 100, 1, 0}, VFW_E_BADALIGN, {}},
    };
    // The cases share one allocator that stays uncommitted, so SetProperties remains open to every
    // request, whatever the one before it was answered.
    for (const Case& c : cases) {
        ALLOCATOR_PROPERTIES request = c.request, granted = {};
        EXPECT_EQ(c.result, allocator_->SetProperties(&request, &granted)) << c.request.cbAlign;
        if (c.result != S_OK) continue;
        EXPECT_EQ(c.granted.cBuffers, granted.cBuffers);
        EXPECT_EQ(c.granted.cbBuffer, granted.cbBuffer);
        EXPECT_EQ(c.granted.cbAlign, granted.cbAlign);
        EXPECT_EQ(c.granted.cbPrefix, granted.cbPrefix);
        // Reading the size back shows that the grant was stored and not merely written to the
        // caller's structure.
        ALLOCATOR_PROPERTIES kept = {};
        ASSERT_EQ(S_OK, allocator_->GetProperties(&kept));
        EXPECT_EQ(granted.cbBuffer, kept.cbBuffer);
    }
}

TEST_F(FreeListAllocatorTest, HandsOutNothingBeforeCommitOrAfterDecommit) {
    ComPtr<IMediaSample> sample;
    EXPECT_EQ(VFW_E_SIZENOTSET, allocator_->Commit());
    Configure(1, 64);
    EXPECT_EQ(VFW_E_NOT_COMMITTED, allocator_->GetBuffer(&sample, nullptr, nullptr, 0));
    ASSERT_EQ(S_OK, allocator_->Commit());
    ASSERT_EQ(S_OK, allocator_->GetBuffer(&sample, nullptr, nullptr, 0));
    // Properties are fixed while committed and while a sample is out.
    ALLOCATOR_PROPERTIES request = {2, 64, 1, 0}, granted = {};
    EXPECT_EQ(VFW_E_ALREADY_COMMITTED, allocator_->SetProperties(&request, &granted));
    ASSERT_EQ(S_OK, allocator_->Decommit());
    // Decommit succeeds with a sample still out, but the buffers cannot be laid out anew under its
    // holder. The same request passes once the sample is back, and the allocator then stays
    // uncommitted.
    EXPECT_EQ(VFW_E_BUFFERS_OUTSTANDING, allocator_->SetProperties(&request, &granted));
    sample.Reset();
    EXPECT_EQ(S_OK, allocator_->SetProperties(&request, &granted));
    EXPECT_EQ(VFW_E_NOT_COMMITTED, allocator_->GetBuffer(&sample, nullptr, nullptr, 0));
}

TEST_F(FreeListAllocatorTest, BuffersAreAlignedDistinctAndCarryTheHeadroom) {
    Configure(3, 1000, 64, 4);
    ASSERT_EQ(S_OK, allocator_->Commit());
    // The three samples are held together, so the addresses compared below belong to three
    // different buffers.
    ComPtr<IMediaSample> samples[3];
    BYTE* data[3] = {};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(S_OK, allocator_->GetBuffer(&samples[i], nullptr, nullptr, 0));
        ASSERT_EQ(S_OK, samples[i]->GetPointer(&data[i]));
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(data[i]) % 64);
        EXPECT_EQ(1000, samples[i]->GetSize());
        // Headroom and prefix, rounded up to the alignment.
        EXPECT_EQ(64u, allocator_->HeadroomOf(samples[i].Get()));
        // All of the room in front of the data, and the data, are writable.
        std::memset(data[i] - 64, 0xA5, 64 + 1000);
    }
    // Either buffer may come first in memory, so the larger address is taken first. 1000 + 12 is
    // the data plus 8 bytes of headroom and 4 of prefix, before rounding; as both addresses are
    // multiples of 64, the smallest distance that passes is 1024.
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j) EXPECT_GE(data[i] > data[j] ? data[i] - data[j] : data[j] - data[i], 1000 + 12);

    // A sample of another allocator has no headroom here.
    ComPtr<FreeListAllocator> other = new FreeListAllocator(kHeadroom);
    ALLOCATOR_PROPERTIES request = {1, 16, 1, 0}, granted = {};
    ASSERT_EQ(S_OK, other->SetProperties(&request, &granted));
    ASSERT_EQ(S_OK, other->Commit());
    ComPtr<IMediaSample> foreign;
    ASSERT_EQ(S_OK, other->GetBuffer(&foreign, nullptr, nullptr, 0));
    // The other allocator has the same class and the same headroom of 8, so an answer of 0 depends
    // on whose sample it is.
    EXPECT_EQ(0u, allocator_->HeadroomOf(foreign.Get()));
}

TEST_F(FreeListAllocatorTest, ASampleComesBackFreshOnItsLastRelease) {
    Configure(1, 100);
    ASSERT_EQ(S_OK, allocator_->Commit());
    ComPtr<IMediaSample> sample;
    ASSERT_EQ(S_OK, allocator_->GetBuffer(&sample, nullptr, nullptr, 0));
    REFERENCE_TIME start = 10, stop = 20;
    EXPECT_EQ(S_OK, sample->SetTime(&start, &stop));
    EXPECT_EQ(S_OK, sample->SetSyncPoint(TRUE));
    EXPECT_EQ(S_OK, sample->SetActualDataLength(40));
    // One byte more than the buffer holds is refused, and the length set before, 40, stays in
    // force.
    EXPECT_EQ(VFW_E_BUFFER_OVERFLOW, sample->SetActualDataLength(101));
    EXPECT_EQ(40, sample->GetActualDataLength());
    IMediaSample* first = sample.Get();
    first->AddRef();
    sample.Reset();
    // Still held once: the only buffer is not free yet.
    ComPtr<IMediaSample> again;
    // Without AM_GBF_NOWAIT this call would wait for a buffer that only this thread can return.
    EXPECT_EQ(VFW_E_TIMEOUT, allocator_->GetBuffer(&again, nullptr, nullptr, AM_GBF_NOWAIT));
    first->Release();
    ASSERT_EQ(S_OK, allocator_->GetBuffer(&again, nullptr, nullptr, AM_GBF_NOWAIT));
    EXPECT_EQ(first, again.Get());
    EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, again->GetTime(&start, &stop));
    EXPECT_EQ(S_FALSE, again->IsSyncPoint());
    // The length is back at the full 100 bytes, not the 40 that the previous holder set.
    EXPECT_EQ(100, again->GetActualDataLength());
}

TEST_F(FreeListAllocatorTest, ATakerWaitsForAReturnedSampleAndDecommitEndsTheWait) {
    Configure(1, 100);
    ASSERT_EQ(S_OK, allocator_->Commit());
    ComPtr<IMediaSample> held;
    ASSERT_EQ(S_OK, allocator_->GetBuffer(&held, nullptr, nullptr, 0));

    // E_PENDING marks a GetBuffer that has not answered yet. The value is atomic because this
    // thread reads it while the other may be writing.
    std::atomic<HRESULT> result{E_PENDING};
    std::thread taker([&] {
        ComPtr<IMediaSample> sample;
        // The sample is released when the lambda ends, so after the join the only buffer is free
        // again for the second half of the test.
        result = allocator_->GetBuffer(&sample, nullptr, nullptr, 0);
    });
    Sleep(50);
    EXPECT_EQ(E_PENDING, result.load());
    held.Reset();
    taker.join();
    EXPECT_EQ(S_OK, result.load());

    ASSERT_EQ(S_OK, allocator_->GetBuffer(&held, nullptr, nullptr, 0));
    result = E_PENDING;
    std::thread waiting([&] {
        ComPtr<IMediaSample> sample;
        result = allocator_->GetBuffer(&sample, nullptr, nullptr, 0);
    });
    Sleep(50);
    EXPECT_EQ(E_PENDING, result.load());
    // The buffer is still held here, so it is the Decommit and not a returned sample that ends the
    // wait.
    ASSERT_EQ(S_OK, allocator_->Decommit());
    waiting.join();
    EXPECT_EQ(VFW_E_NOT_COMMITTED, result.load());
}

TEST_F(FreeListAllocatorTest, AnOutstandingSampleKeepsItsAllocator) {
    // The count already includes the fixture's allocator, which is why it ends one lower than it
    // began.
    const LONG before = objectCount;
    Configure(2, 100);
    ASSERT_EQ(S_OK, allocator_->Commit());
    ComPtr<IMediaSample> sample;
    ASSERT_EQ(S_OK, allocator_->GetBuffer(&sample, nullptr, nullptr, 0));
    allocator_.Reset();
    EXPECT_EQ(before, objectCount);
    BYTE* data = nullptr;
    ASSERT_EQ(S_OK, sample->GetPointer(&data));
    // Writing the last of the 100 bytes shows that the memory outlives the test's own reference to
    // the allocator.
    data[99] = 1;
    sample.Reset();
    EXPECT_EQ(before - 1, objectCount);
}

// Back to back, the buffers follow one another in memory and go out in that order, round and
// round, so that consecutive samples are one run of memory; a buffer longer than a frame reaches
// into the front of the next one, so a sample goes out only while the one behind it is free.
TEST_F(FreeListAllocatorTest, BackToBackBuffersGoOutInOrderAndNeverOverAHeldNeighbour) {
    constexpr DWORD kFrame = 144000;
    allocator_->SetBackToBack(kFrame, 6);
    // The size is 8 bytes more than a frame. Data pointers lie 144008 apart and the headroom of
    // the next buffer starts 8 bytes before its data, at 144000, so the last 8 bytes of each
    // buffer but the sixth cover that headroom. The two buffers asked for become the six set
    // above.
    ALLOCATOR_PROPERTIES request = {2, kFrame + 8, 1, 0}, granted = {};
    ASSERT_EQ(S_OK, allocator_->SetProperties(&request, &granted));
    EXPECT_EQ(6, granted.cBuffers);
    ASSERT_EQ(S_OK, allocator_->Commit());
    ComPtr<IMediaSample> samples[6];
    BYTE* data[6] = {};
    // The sixth goes out although the first is held, since no buffer follows it in memory.
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(S_OK, allocator_->GetBuffer(&samples[i], nullptr, nullptr, AM_GBF_NOWAIT)) << i;
        ASSERT_EQ(S_OK, samples[i]->GetPointer(&data[i]));
        EXPECT_EQ(long(kFrame + 8), samples[i]->GetSize());
        EXPECT_EQ(kHeadroom, allocator_->HeadroomOf(samples[i].Get()));
        if (i > 0) {
            EXPECT_EQ(data[i - 1] + kFrame + kHeadroom, data[i]) << i;
        }
    }
    ComPtr<IMediaSample> next;
    EXPECT_EQ(VFW_E_TIMEOUT, allocator_->GetBuffer(&next, nullptr, nullptr, AM_GBF_NOWAIT));
    // The first buffer is free, but filling it would write into the front of the second.
    samples[0].Reset();
    samples[2].Reset();
    EXPECT_EQ(VFW_E_TIMEOUT, allocator_->GetBuffer(&next, nullptr, nullptr, AM_GBF_NOWAIT));
    samples[1].Reset();
    // Buffers one to three are free now: the first may go because the second is free, the second
    // because the third is. The same addresses as before show that the order has wrapped round.
    for (int i : {0, 1}) {
        ASSERT_EQ(S_OK, allocator_->GetBuffer(&samples[i], nullptr, nullptr, AM_GBF_NOWAIT)) << i;
        BYTE* again = nullptr;
        ASSERT_EQ(S_OK, samples[i]->GetPointer(&again));
        EXPECT_EQ(data[i], again) << i;
    }
    // The third is free, the fourth is not: the order waits for it rather than skip.
    EXPECT_EQ(VFW_E_TIMEOUT, allocator_->GetBuffer(&next, nullptr, nullptr, AM_GBF_NOWAIT));
    for (auto& sample : samples) sample.Reset();
    allocator_->Decommit();
}

}  // namespace
