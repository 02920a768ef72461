// Faults around a running filter: clip files that break between admission and play, downstream
// pins that refuse samples, allocators that refuse properties or buffers, and task memory that
// runs out on the connection and enumeration paths. Each ends as the filter defines it, and the
// filter stays usable: a following run delivers the whole stream.
#include "tests/filter/clip_filter_peer_test.h"
#include "tests/support/malloc_spy.h"
#include "tests/support/recording_input_pin.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace dvclip;

using dvtest::PinEvent;
using Microsoft::WRL::ComPtr;

namespace {

constexpr DWORD kWaitMs = 10000;

// (file id, frame index) of each frame, in stream order.
using Stamps = std::vector<std::pair<DWORD, DWORD>>;

dvtest::ClipRange Clip(DWORD fileId, DWORD frames) {
    dvtest::ClipRange clip;
    clip.recipe.fileId = fileId;
    clip.recipe.frameCount = frames;
    return clip;
}

// An allocator that wraps the platform's memory allocator and can refuse SetProperties, and
// refuse a number of GetBuffer calls after each Commit.
class FlakyAllocator final : public RefCounted<IMemAllocator> {
public:
    static ComPtr<FlakyAllocator> Create() {
        ComPtr<FlakyAllocator> created;
        created = new FlakyAllocator;
        if (FAILED(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_PPV_ARGS(&created->inner_)))) {
            return nullptr;
        }
        return created;
    }
    void RefuseProperties(HRESULT refusal) { propertiesRefusal_ = refusal; }
    void RefuseBuffersAfterCommit(LONG count) { refusalsAfterCommit_ = count; }
    LONG RefusedBuffers() const { return refusedBuffers_; }

    // IMemAllocator:
    HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override {
        if (FAILED(propertiesRefusal_)) return propertiesRefusal_;
        return inner_->SetProperties(request, actual);
    }
    HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* props) override {
        return inner_->GetProperties(props);
    }
    HRESULT STDMETHODCALLTYPE Commit() override {
        InterlockedExchange(&refusalsLeft_, refusalsAfterCommit_);
        return inner_->Commit();
    }
    HRESULT STDMETHODCALLTYPE Decommit() override { return inner_->Decommit(); }
    HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                        DWORD flags) override {
        if (InterlockedDecrement(&refusalsLeft_) >= 0) {
            InterlockedIncrement(&refusedBuffers_);
            if (sample) *sample = nullptr;
            return E_OUTOFMEMORY;
        }
        return inner_->GetBuffer(sample, start, stop, flags);
    }
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample* sample) override { return inner_->ReleaseBuffer(sample); }

private:
    FlakyAllocator() = default;
    ~FlakyAllocator() override = default;

    ComPtr<IMemAllocator> inner_;
    HRESULT propertiesRefusal_ = S_OK;
    LONG refusalsAfterCommit_ = 0;
    volatile LONG refusalsLeft_ = 0;
    volatile LONG refusedBuffers_ = 0;
};

class FilterFaultTest : public dvtest::ClipFilterPeerTest {
protected:
    void Admit() { ASSERT_TRUE(dvtest::AdmitClips(dir, clip.control.Get(), &clips)); }

    // One run into the recording peer, from Run to the end of the stream and a Stop; the stamps
    // (file id, frame index) of what arrived in that run.
    Stamps RunToEnd() {
        const size_t before = peer->SampleCount();
        const size_t endsBefore = peer->CountOf(PinEvent::EndOfStream);
        EXPECT_EQ(clip.filter->Run(0), S_OK);
        EXPECT_TRUE(peer->WaitForEvent(PinEvent::EndOfStream, endsBefore + 1, kWaitMs));
        EXPECT_EQ(clip.filter->Stop(), S_OK);
        return StampsFrom(before);
    }

    Stamps StampsFrom(size_t first) const {
        Stamps stamps;
        const std::vector<dvtest::ReceivedSample> samples = peer->Samples();
        for (size_t i = first; i < samples.size(); ++i) {
            DWORD fileId = 0, frameIndex = 0;
            EXPECT_TRUE(dvtest::ReadStamp(samples[i].data.data(), samples[i].data.size(), &fileId, &frameIndex)) << i;
            stamps.emplace_back(fileId, frameIndex);
        }
        return stamps;
    }

    Stamps WholeStream() const {
        Stamps stamps;
        for (const dvtest::StreamFrame& frame : dvtest::StreamOf(clips))
            stamps.emplace_back(frame.fileId, frame.frameIndex);
        return stamps;
    }

    std::vector<dvtest::ClipRange> clips = {Clip(1, 3), Clip(2, 3)};
};

// A clip broken between admission and play ends the run after the frames before it; once the
// file is whole again, the next run plays the whole list from its first clip.
TEST_F(FilterFaultTest, BrokenClipEndsTheRunAndTheRepairedListPlaysNext) {
    struct Case {
        const char* name;
        size_t framesBeforeTheEnd;
        std::function<void(const dvtest::ClipRange&, UniqueFile*)> breakIt;
    };
    const Case cases[] = {
        {"deleted", 3, [](const dvtest::ClipRange& c, UniqueFile*) { ASSERT_TRUE(DeleteFileA(c.path.c_str())); }},
        {"locked against reading", 3,
         [](const dvtest::ClipRange& c, UniqueFile* lock) {
             lock->reset(CreateFileA(c.path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
             ASSERT_TRUE(lock->valid());
         }},
        {"truncated", 5,
         [](const dvtest::ClipRange& c, UniqueFile*) {
             dvtest::FixtureRecipe cut = c.recipe;
             cut.damage = dvtest::Damage::TruncatedFrame;
             ASSERT_EQ(dvtest::WriteDvAvi(c.path, cut), S_OK);
         }},
    };
    Admit();
    ASSERT_EQ(clip.pin->Connect(peer.Get(), nullptr), S_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UniqueFile lock;
        c.breakIt(clips[1], &lock);
        const Stamps whole = WholeStream();
        EXPECT_EQ(RunToEnd(), Stamps(whole.begin(), whole.begin() + c.framesBeforeTheEnd));
        EXPECT_TRUE(dvtest::FileIsFree(clips[0].path));

        lock.reset();
        ASSERT_EQ(dvtest::WriteDvAvi(clips[1].path, clips[1].recipe), S_OK);
        EXPECT_EQ(RunToEnd(), whole) << "the run after the repair";
    }
}

// A refusal from downstream ends the run quietly, whatever it answers; the next run plays the
// whole list again.
TEST_F(FilterFaultTest, DownstreamRefusalEndsTheRunAndTheNextRunDeliversAll) {
    Admit();
    ASSERT_EQ(clip.pin->Connect(peer.Get(), nullptr), S_OK);
    for (HRESULT refusal : {S_FALSE, E_FAIL, VFW_E_WRONG_STATE, E_OUTOFMEMORY}) {
        SCOPED_TRACE(refusal);
        const size_t before = peer->SampleCount();
        volatile LONG received = 0;
        peer->SetReceiveHook([&](IMediaSample*) { return InterlockedIncrement(&received) == 2 ? refusal : S_OK; });
        ASSERT_EQ(clip.filter->Run(0), S_OK);
        ASSERT_TRUE(peer->WaitForSamples(before + 2, kWaitMs));
        Sleep(50);  // nothing more may come
        ASSERT_EQ(clip.filter->Stop(), S_OK);
        EXPECT_EQ(peer->SampleCount(), before + 2);
        peer->SetReceiveHook(nullptr);
        EXPECT_EQ(RunToEnd(), WholeStream());
    }
}

// An allocator of the peer's that refuses its properties is replaced by the memory allocator;
// one that refuses buffers for a while only delays the stream: no frame is lost.
TEST_F(FilterFaultTest, AllocatorRefusalsLoseNoFrame) {
    struct Case {
        const char* name;
        HRESULT propertiesRefusal;
        LONG bufferRefusals;
        bool peersAllocatorAgreed;
    };
    const Case cases[] = {
        {"refuses its properties", E_OUTOFMEMORY, 0, false},
        {"refuses buffers after each commit", S_OK, 25, true},
    };
    Admit();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<FlakyAllocator> allocator = FlakyAllocator::Create();
        ASSERT_TRUE(allocator);
        allocator->RefuseProperties(c.propertiesRefusal);
        allocator->RefuseBuffersAfterCommit(c.bufferRefusals);
        peer->OfferAllocator(allocator.Get());
        ASSERT_EQ(clip.pin->Connect(peer.Get(), nullptr), S_OK);
        EXPECT_EQ(peer->AcceptedAllocator() == allocator.Get(), c.peersAllocatorAgreed);
        EXPECT_EQ(RunToEnd(), WholeStream());
        EXPECT_EQ(RunToEnd(), WholeStream()) << "the second run";
        EXPECT_EQ(allocator->RefusedBuffers(), c.peersAllocatorAgreed ? 2 * c.bufferRefusals : 0);
        ASSERT_EQ(clip.pin->Disconnect(), S_OK);
        ASSERT_EQ(peer->Disconnect(), S_OK);
        peer->OfferAllocator(nullptr);
    }
}

// Every task-memory allocation of the connection and enumeration paths fails in turn: each
// failing call answers a failure (or fewer items) and leaves nothing half done, and afterwards
// the filter connects and plays.
TEST_F(FilterFaultTest, TaskMemoryFailureAtEachAllocationLeavesTheFilterUsable) {
    Admit();
    struct Path {
        const char* name;
        std::function<HRESULT()> call;  // S_OK when the call did all its work
        std::function<void()> undo;     // after a success, back to the state before
    };
    ComPtr<IPin> pin;
    {
        ComPtr<IEnumPins> pins;
        ASSERT_EQ(clip.filter->EnumPins(&pins), S_OK);
        ASSERT_EQ(pins->Next(1, &pin, nullptr), S_OK);
    }
    const Path paths[] = {
        {"Connect", [&] { return pin->Connect(peer.Get(), nullptr); },
         [&] {
             pin->Disconnect();
             peer->Disconnect();
         }},
        {"EnumPins and Next",
         [&] {
             ComPtr<IEnumPins> pins;
             HRESULT hr = clip.filter->EnumPins(&pins);
             if (hr != S_OK) return hr;
             ComPtr<IPin> found;
             return pins->Next(1, &found, nullptr);
         },
         [] {}},
        {"EnumMediaTypes and Next",
         [&] {
             ComPtr<IEnumMediaTypes> types;
             HRESULT hr = pin->EnumMediaTypes(&types);
             if (hr != S_OK) return hr;
             AM_MEDIA_TYPE* type = nullptr;
             hr = types->Next(1, &type, nullptr);
             if (type) {
                 if (hr == S_OK && (type->cbFormat != sizeof(DVINFO) || !type->pbFormat)) hr = E_OUTOFMEMORY;
                 CoTaskMemFree(type->pbFormat);
                 CoTaskMemFree(type);
             }
             return hr;
         },
         [] {}},
        {"QueryId",
         [&] {
             LPWSTR id = nullptr;
             HRESULT hr = pin->QueryId(&id);
             CoTaskMemFree(id);
             return hr;
         },
         [] {}},
        {"QueryPinInfo and QueryFilterInfo",
         [&] {
             PIN_INFO info = {};
             HRESULT hr = pin->QueryPinInfo(&info);
             if (info.pFilter) info.pFilter->Release();
             if (hr != S_OK) return hr;
             FILTER_INFO filterInfo = {};
             hr = clip.filter->QueryFilterInfo(&filterInfo);
             if (filterInfo.pGraph) filterInfo.pGraph->Release();
             return hr;
         },
         [] {}},
    };
    dvtest::ScopedMallocSpy spy;
    ASSERT_TRUE(spy.Registered());
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        for (unsigned allowed = 0;; ++allowed) {
            SCOPED_TRACE(allowed);
            ASSERT_LT(allowed, 100u);
            spy.FailAfter(allowed);
            const HRESULT hr = path.call();
            spy.Disarm();
            if (spy.FailedCount() == 0) {
                EXPECT_EQ(hr, S_OK) << "with memory for every allocation";
                path.undo();
                break;
            }
            if (hr == S_OK) {
                path.undo();
                continue;  // the call got by without the failed block
            }
            EXPECT_FALSE(peer->IsConnected());
            EXPECT_FALSE(clip.pin->IsConnected());
        }
    }
    ASSERT_EQ(pin->Connect(peer.Get(), nullptr), S_OK);
    EXPECT_EQ(RunToEnd(), WholeStream());
}

}  // namespace
