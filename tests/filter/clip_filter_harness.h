// What the tests of the clip source filter and its pin share: a COM apartment for the test
// thread, a new filter with its interfaces, fixture clips with the ranges handed to AddClip,
// and the comparison of the samples that arrived with the frames those ranges name.
#pragma once

#include "filter/clip_source_filter.h"
#include "filter/clip_output_pin.h"
#include "tests/support/com_apartment.h"
#include "tests/support/dv_avi_fixture.h"
#include "tests/support/graph_helpers.h"
#include "tests/support/runtime_filters.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>
#include <wrl/client.h>

namespace dvclip {

namespace dvtest {

// A new filter, held by one reference in filter.
struct ClipFilter {
    Microsoft::WRL::ComPtr<IBaseFilter> filter;
    Microsoft::WRL::ComPtr<IClipSequenceControl> control;
    ClipSourceFilter* object = nullptr;  // no reference of its own
    ClipOutputPin* pin = nullptr;
};

inline HRESULT CreateClipFilter(ClipFilter* created) {
    HRESULT hr = E_FAIL;
    InnerUnknown* inner = CreateClipSourceFilter(nullptr, &hr);
    if (inner == nullptr) return hr;
    // Constructing the pointer takes the first reference. (The toolchain's ComPtr::Attach
    // adds a reference too, unlike its namesake elsewhere, so it is not used for this.)
    Microsoft::WRL::ComPtr<IUnknown> unknown(reinterpret_cast<IUnknown*>(inner));
    if (FAILED(hr = unknown.As(&created->filter))) return hr;
    if (FAILED(hr = unknown.As(&created->control))) return hr;
    created->object = static_cast<ClipSourceFilter*>(inner);
    created->pin = static_cast<ClipOutputPin*>(created->object->PinAt(0));
    return S_OK;
}

// A new filter graph without a reference clock, so that samples flow as fast as the source
// makes them; the graph's own Stop and Release are left to the caller. (GrabberGraph stops
// its graph when it goes, which a test of releasing a running graph must not have.)
inline HRESULT CreateClocklessGraph(Microsoft::WRL::ComPtr<IGraphBuilder>* graph) {
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_PPV_ARGS(graph->ReleaseAndGetAddressOf()));
    if (FAILED(hr)) return hr;
    Microsoft::WRL::ComPtr<IMediaFilter> timing;
    if (FAILED(hr = graph->As(&timing))) return hr;
    return timing->SetSyncSource(nullptr);
}

// Adds the filters to graph and connects each one's first output pin straight to the next
// one's first input pin, from the source at the front to the renderer at the back.
inline HRESULT ConnectChain(IGraphBuilder* graph, std::initializer_list<IBaseFilter*> chain) {
    int number = 0;
    for (IBaseFilter* filter : chain) {
        HRESULT hr = graph->AddFilter(filter, (L"filter " + std::to_wstring(++number)).c_str());
        if (FAILED(hr)) return hr;
    }
    for (auto upstream = chain.begin(); upstream + 1 != chain.end(); ++upstream) {
        Microsoft::WRL::ComPtr<IPin> output, input;
        HRESULT hr = FindPinByDirection(*upstream, PINDIR_OUTPUT, &output);
        if (FAILED(hr)) return hr;
        if (FAILED(hr = FindPinByDirection(*(upstream + 1), PINDIR_INPUT, &input))) return hr;
        if (FAILED(hr = graph->ConnectDirect(output.Get(), input.Get(), nullptr))) return hr;
    }
    return S_OK;
}

// True when nobody holds the file open: it opens without sharing. The engine shares its clip
// file with readers only, so an open clip makes this fail.
inline bool FileIsFree(const std::string& path) {
    UniqueFile file(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    return file.valid();
}

// A fixture file and the range of it handed to AddClip.
struct ClipRange {
    FixtureRecipe recipe;
    std::string path;
    DWORD firstFrame = 0;  // 0: the stream's start
    DWORD frameCount = 0;  // 0: the rest of the stream
};

inline ClipRange MakeClip(DWORD fileId, DWORD frames, DWORD firstFrame = 0, DWORD frameCount = 0,
                          DvSystem system = DvSystem::Pal625) {
    ClipRange clip;
    clip.recipe.system = system;
    clip.recipe.fileId = fileId;
    clip.recipe.frameCount = frames;
    clip.firstFrame = firstFrame;
    clip.frameCount = frameCount;
    return clip;
}

// What the control interface shows of an engine rewound to the start of its list: the first
// clip next, no clip in hand and the stream position at 0.
inline void ExpectRewoundTo(IClipSequenceControl* control, const ClipRange& firstClip) {
    char path[1024] = {};
    DWORD first = 0, count = 0;
    ASSERT_EQ(control->GetCurrentClip(path, sizeof path, &first, &count), S_OK);
    EXPECT_STREQ(path, firstClip.path.c_str());
    DWORD closed = 0;
    ASSERT_EQ(control->GetClipClosed(&closed), S_OK);
    EXPECT_EQ(closed, 1u);
    DWORD opened = 0, clipDelivered = 0, clipCount = 0, position = 99, total = 0;
    ASSERT_EQ(control->GetStatus(&opened, &clipDelivered, &clipCount, &position, &total), S_OK);
    EXPECT_EQ(position, 0u);
}

// The file's frames that a range plays, in order.
inline std::vector<DWORD> FramesOf(const ClipRange& clip) {
    const DWORD first = clip.firstFrame != 0 ? clip.firstFrame : clip.recipe.start;
    const DWORD count = clip.frameCount != 0 ? clip.frameCount : clip.recipe.frameCount - first;
    std::vector<DWORD> frames;
    for (DWORD i = 0; i < count; ++i) frames.push_back(first + i);
    return frames;
}

// One frame of the stream that a list of ranges makes: its bytes and its stamp.
struct StreamFrame {
    DWORD fileId;
    DWORD frameIndex;
    std::vector<BYTE> bytes;
};

inline std::vector<StreamFrame> StreamOf(const std::vector<ClipRange>& clips) {
    std::vector<StreamFrame> stream;
    for (const ClipRange& clip : clips) {
        for (DWORD index : FramesOf(clip)) {
            stream.push_back(StreamFrame{clip.recipe.fileId, index, ExpectedFrame(clip.recipe, index)});
        }
    }
    return stream;
}

// Writes every clip's file (into dir, named after its file id) and admits the ranges.
inline ::testing::AssertionResult AdmitClips(const ScopedTempDir& dir, IClipSequenceControl* control,
                                             std::vector<ClipRange>* clips) {
    for (ClipRange& clip : *clips) {
        clip.path = dir.File("clip" + std::to_string(clip.recipe.fileId) + ".avi");
        HRESULT hr = WriteDvAvi(clip.path, clip.recipe);
        if (hr != S_OK) return ::testing::AssertionFailure() << "WriteDvAvi " << clip.path << ": 0x" << std::hex << hr;
        hr = control->AddClip(clip.path.c_str(), clip.firstFrame, clip.frameCount);
        if (hr != S_OK) return ::testing::AssertionFailure() << "AddClip " << clip.path << ": 0x" << std::hex << hr;
    }
    return ::testing::AssertionSuccess();
}

// The frames arrived whole and in order, each once, and their times run on without a gap
// from firstPosition frame durations.
inline ::testing::AssertionResult SamplesAre(const std::vector<GrabbedSample>& samples,
                                             const std::vector<StreamFrame>& expected, LONGLONG frameDuration,
                                             size_t firstPosition = 0) {
    if (samples.size() != expected.size()) {
        return ::testing::AssertionFailure() << samples.size() << " samples, expected " << expected.size();
    }
    for (size_t i = 0; i < samples.size(); ++i) {
        const GrabbedSample& sample = samples[i];
        DWORD fileId = 0, frameIndex = 0;
        ReadStamp(sample.data.data(), sample.data.size(), &fileId, &frameIndex);
        if (sample.data != expected[i].bytes) {
            return ::testing::AssertionFailure() << "sample " << i << " holds frame " << frameIndex << " of file "
                                                 << fileId << " (" << sample.data.size() << " bytes), expected frame "
                                                 << expected[i].frameIndex << " of file " << expected[i].fileId;
        }
        const LONGLONG position = static_cast<LONGLONG>(firstPosition + i);
        if (sample.timeResult != S_OK || sample.start != position * frameDuration ||
            sample.stop != (position + 1) * frameDuration) {
            return ::testing::AssertionFailure()
                   << "sample " << i << " has times [" << sample.start << ", " << sample.stop << ") (GetTime 0x"
                   << std::hex << sample.timeResult << std::dec << "), expected [" << position * frameDuration << ", "
                   << (position + 1) * frameDuration << ")";
        }
        if (!sample.syncPoint) return ::testing::AssertionFailure() << "sample " << i << " is no sync point";
    }
    return ::testing::AssertionSuccess();
}

// The fixture of the filter's tests: the test thread's apartment, a scratch folder for fixture
// clips, a new filter, and at the end the check that every object of the module is gone once
// the test has let go of the filter. A derived fixture releases what else holds the filter
// before it calls this TearDown.
class ClipFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_HRESULT_SUCCEEDED(com.get());
        ASSERT_TRUE(dir.Valid());
        objectsBefore = objectCount;
        ASSERT_EQ(CreateClipFilter(&clip), S_OK);
    }
    void TearDown() override {
        clip = ClipFilter();
        EXPECT_EQ(objectCount, objectsBefore) << "the filter or its pin outlived its last reference";
    }

    ComApartment com;
    ScopedTempDir dir;
    LONG objectsBefore = 0;
    ClipFilter clip;
};

}  // namespace dvtest

}  // namespace dvclip
