// dvseq's sink in the runtime's real filter graph behind the clip source filter, and its input
// pin's answers to the stream's states.
#include "dvseq/job/dv_sink_filter.h"
#include "dvseq/job/playback_graph.h"
#include "dvseq/output/dv_avi_writer.h"
#include "dvseq/output/raw_dv_writer.h"

#include "tests/filter/clip_filter_harness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

using namespace dvclip;

namespace {

using Microsoft::WRL::ComPtr;

constexpr DWORD kWaitMs = 15000;

std::string Contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class DvSinkGraphTest : public dvtest::ClipFilterTest {
protected:
    void SetUp() override {
        ClipFilterTest::SetUp();
        tap_.Attach(FrameTap::Create());
        ASSERT_TRUE(tap_);
    }
    void TearDown() override {
        graph_.reset();
        ClipFilterTest::TearDown();
    }

    void Admit(dvtest::ClipRange* range) {
        range->path = dir.File("clip" + std::to_string(range->recipe.fileId) + ".avi");
        ASSERT_EQ(S_OK, dvtest::WriteDvAvi(range->path, range->recipe));
        ASSERT_EQ(S_OK, clip.control->AddClip(range->path.c_str(), range->firstFrame, range->frameCount));
    }
    void Build() {
        graph_ = std::make_unique<PlaybackGraph>();
        std::string failure;
        ASSERT_EQ(S_OK, graph_->Build(clip.filter.Get(), tap_.Get(), false, &failure)) << failure;
    }
    // Runs the graph to EC_COMPLETE (false when it does not come) and stops it again.
    bool PlayToCompletion() {
        if (FAILED(graph_->Run())) return false;
        const DWORD deadline = GetTickCount() + kWaitMs;
        bool complete = false;
        while (!complete && GetTickCount() < deadline) {
            WaitForSingleObject(graph_->EventHandle(), 50);
            long code = 0;
            LONG_PTR p1 = 0, p2 = 0;
            while (graph_->NextEvent(&code, &p1, &p2)) complete = complete || code == EC_COMPLETE;
        }
        graph_->Stop();
        return complete;
    }

    ComPtr<FrameTap> tap_;
    std::unique_ptr<PlaybackGraph> graph_;
};

// The source takes the sink's allocator, whose room in front of every frame lets the AVI writer
// send chunk header and frame in one write: the file must be the very file that the writer makes
// of the same frames handed over without that room.
TEST_F(DvSinkGraphTest, WritesTheSameAviAsTheWriterFedDirectly) {
    dvtest::ClipRange range = dvtest::MakeClip(1, 12, 2, 7);
    range.recipe.source = dvtest::FrameSource::RealDv;
    Admit(&range);
    Build();
    ComPtr<IMemAllocator> offered;
    ASSERT_EQ(S_OK, clip.pin->InputPin()->GetAllocator(&offered));
    EXPECT_EQ(offered.Get(), clip.pin->Allocator());

    DvAviWriter played(dvtest::Wide(dir.File("played.avi")), nullptr);
    tap_->SetWriter(&played);
    ASSERT_TRUE(PlayToCompletion());
    tap_->SetWriter(nullptr);
    ASSERT_EQ(S_OK, played.Finish()) << played.Failure();
    EXPECT_EQ(7u, tap_->Frames());
    EXPECT_FALSE(tap_->HasFailed());

    DVINFO info;
    ASSERT_TRUE(graph_->StreamInfo(&info));
    DvAviWriter direct(dvtest::Wide(dir.File("direct.avi")), nullptr);
    const auto& frames = dvtest::RealFrames(DvSystem::Pal625);
    for (DWORD i = 2; i < 9; ++i) {
        const std::vector<BYTE>& frame = frames[i % frames.size()];
        ASSERT_EQ(S_OK, direct.WriteFrame(frame.data(), static_cast<DWORD>(frame.size())));
    }
    ASSERT_EQ(S_OK, direct.Finish());
    const std::string playedBytes = Contents(dir.File("played.avi"));
    EXPECT_FALSE(playedBytes.empty());
    EXPECT_TRUE(playedBytes == Contents(dir.File("direct.avi")));
}

// One-frame runs: the end of the stream may reach the sink while the graph is still on its way
// from Pause to Run, and every run must complete all the same, again and again.
TEST_F(DvSinkGraphTest, EveryShortRunCompletes) {
    dvtest::ClipRange range = dvtest::MakeClip(2, 1);
    range.recipe.source = dvtest::FrameSource::RealDv;
    Admit(&range);
    Build();
    for (int run = 0; run < 20; ++run) {
        RawDvWriter writer(dvtest::Wide(dir.File("run.dv")));
        tap_->SetWriter(&writer);
        ASSERT_TRUE(PlayToCompletion()) << "run " << run;
        tap_->SetWriter(nullptr);
        ASSERT_EQ(S_OK, writer.Finish());
    }
    EXPECT_EQ(20u, tap_->Frames());
}

// The pin alone: each frame it receives goes to the tap's writer out of the sample's buffer.
TEST(DvSinkPin, WritesEveryFrameItReceivesAndTakesOnlyInterleavedDv) {
    dvtest::ScopedTempDir dir;
    ASSERT_TRUE(dir.Valid());
    ComPtr<FrameTap> tap;
    tap.Attach(FrameTap::Create());
    ComPtr<DvSinkFilter> sink = DvSinkFilter::Create(tap.Get());
    ASSERT_TRUE(sink);
    ComPtr<IPin> pin;
    ASSERT_EQ(S_OK, sink->FindPin(L"In", &pin));
    ComPtr<IMemInputPin> input;
    ASSERT_EQ(S_OK, pin.As(&input));
    ComPtr<IMemAllocator> allocator;
    ASSERT_EQ(S_OK, input->GetAllocator(&allocator));
    ALLOCATOR_PROPERTIES request = {1, 144000, 1, 0}, granted = {};
    ASSERT_EQ(S_OK, allocator->SetProperties(&request, &granted));
    ASSERT_EQ(S_OK, allocator->Commit());
    ComPtr<IMediaSample> sample;
    ASSERT_EQ(S_OK, allocator->GetBuffer(&sample, nullptr, nullptr, 0));
    BYTE* data = nullptr;
    ASSERT_EQ(S_OK, sample->GetPointer(&data));
    const std::vector<BYTE>& frame = dvtest::RealFrames(DvSystem::Pal625).front();
    std::memcpy(data, frame.data(), frame.size());

    DvAviWriter writer(dvtest::Wide(dir.File("out.avi")), nullptr);
    tap->SetWriter(&writer);
    // Active as the filter's Pause makes it (the pin is not connected here).
    auto* sinkPin = static_cast<DvSinkPin*>(sink->PinAt(0));
    ASSERT_EQ(S_OK, sinkPin->Activate());
    EXPECT_EQ(S_OK, input->Receive(sample.Get()));
    EXPECT_EQ(S_OK, input->Receive(sample.Get()));
    ASSERT_EQ(S_OK, sinkPin->Deactivate());
    tap->SetWriter(nullptr);
    EXPECT_EQ(2u, tap->Frames());
    ASSERT_EQ(S_OK, writer.Finish()) << writer.Failure();
    // Both frames, each behind its chunk header, which went out of the room in front of the
    // sample's buffer: the frame itself is untouched.
    const std::string written = Contents(dir.File("out.avi"));
    const std::string expected(reinterpret_cast<const char*>(frame.data()), frame.size());
    const size_t first = written.find(std::string("00__") + std::string("\x80\x32\x02\x00", 4));
    ASSERT_NE(std::string::npos, first);
    EXPECT_EQ(expected, written.substr(first + 8, frame.size()));
    EXPECT_EQ(expected, written.substr(first + 16 + frame.size(), frame.size()));
    EXPECT_EQ(0, std::memcmp(data, frame.data(), frame.size()));

    // Only interleaved DV is taken.
    MediaTypeValue type;
    type.PutMajortype(MEDIATYPE_Interleaved);
    type.PutSubtype(MEDIASUBTYPE_dvsd);
    EXPECT_EQ(S_OK, pin->QueryAccept(&type));
    type.PutMajortype(MEDIATYPE_Video);
    EXPECT_EQ(S_FALSE, pin->QueryAccept(&type));
    sample.Reset();
    allocator->Decommit();
}

}  // namespace
