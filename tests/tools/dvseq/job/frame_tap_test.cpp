// dvseq's frame tap with its writer thread: frames of the sink's own back-to-back buffers go to
// the file in runs, out of the buffers they arrived in; a failed write ends the run; and a change
// of writer (which ends every part, however the stream ended) waits for every queued frame.
#include "dvseq/job/frame_tap.h"
#include "dvseq/output/dv_avi_writer.h"
#include "dvseq/output/raw_dv_writer.h"

#include "framework/free_list_allocator.h"

#include "tests/support/dv_avi_fixture.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <wrl/client.h>

#include <algorithm>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

using namespace dvclip;

namespace {

using Microsoft::WRL::ComPtr;

constexpr DWORD kPalFrame = 144000;
// As the clip source asks: a frame and the header of the chunk after it.
constexpr DWORD kSourceBuffer = kPalFrame + 8;

std::string Contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A raw DV writer that notes how many bytes it had gathered at most, refuses one frame as a full
// disk does, or takes its time over every frame.
class WatchedWriter : public RawDvWriter {
public:
    using RawDvWriter::RawDvWriter;
    ULONGLONG mostGathered = 0;
    ULONGLONG failAt = ~0ull;
    DWORD delayMs = 0;

protected:
    HRESULT AppendFrame(const BYTE* frame, DWORD size, BYTE* room, DWORD roomSize) override {
        if (delayMs != 0) Sleep(delayMs);
        if (FramesWritten() == failAt) return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
        HRESULT hr = RawDvWriter::AppendFrame(frame, size, room, roomSize);
        mostGathered = std::max<ULONGLONG>(mostGathered, GatheredBytes());
        return hr;
    }
};

// The sink's allocator as its pin sets it up, and a tap in front of a writer.
class FrameTapTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.Valid()); }
    void TearDown() override {
        if (allocator_) allocator_->Decommit();
    }

    void Start(DWORD headroom, long buffers) {
        tap_.Attach(FrameTap::Create(headroom));
        ASSERT_TRUE(tap_);
        allocator_ = new FreeListAllocator(headroom);
        allocator_->SetBackToBack(kPalFrame, buffers);
        ALLOCATOR_PROPERTIES request = {10, long(kSourceBuffer), 1, 0}, granted = {};
        ASSERT_EQ(S_OK, allocator_->SetProperties(&request, &granted));
        ASSERT_EQ(S_OK, allocator_->Commit());
    }
    // Plays the source's part: frame i of the real PAL frames into a buffer, handed to the tap.
    // kept: the buffers are the sink's own, back to back (otherwise a foreign allocator's).
    void Deliver(int frames, bool kept = true) {
        const auto& real = dvtest::RealFrames(DvSystem::Pal625);
        for (int i = 0; i < frames; ++i) {
            ComPtr<IMediaSample> sample;
            ASSERT_EQ(S_OK, allocator_->GetBuffer(&sample, nullptr, nullptr, 0));
            BYTE* data = nullptr;
            ASSERT_EQ(S_OK, sample->GetPointer(&data));
            const std::vector<BYTE>& frame = real[i % real.size()];
            // The read reaches past the frame, into the front of the next buffer.
            std::memcpy(data, frame.data(), frame.size());
            std::memset(data + frame.size(), 0xEE, kSourceBuffer - frame.size());
            ASSERT_EQ(S_OK, sample->SetActualDataLength(long(frame.size())));
            tap_->TakeFrame(sample.Get(), data, DWORD(frame.size()), allocator_->HeadroomOf(sample.Get()), kept);
        }
    }
    // Every buffer is back with the allocator: it takes new properties only then.
    void ExpectEveryBufferFree() {
        ASSERT_EQ(S_OK, allocator_->Decommit());
        ALLOCATOR_PROPERTIES request = {10, long(kSourceBuffer), 1, 0}, granted = {};
        EXPECT_EQ(S_OK, allocator_->SetProperties(&request, &granted));
        ASSERT_EQ(S_OK, allocator_->Commit());
    }

    dvtest::ScopedTempDir dir_;
    ComPtr<FrameTap> tap_;
    ComPtr<FreeListAllocator> allocator_;
};

// Both formats, the frames many runs long and round the buffers several times: the file is the
// one the writer makes of the frames handed to it one by one, and the frames went in runs of no
// more than a run's bytes; frames in buffers that are not the sink's own go one by one.
TEST_F(FrameTapTest, WritesTheFramesInRunsAsTheWriterWritesThemOneByOne) {
    const struct {
        const char* name;
        bool avi;
        bool kept;
    } cases[] = {{"out.dv", false, true}, {"out.avi", true, true}, {"foreign.dv", false, false}};
    constexpr int kFrames = 200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DWORD headroom = c.avi ? FrameTap::kChunkHeaderRoom : 0;
        Start(headroom, 64);
        std::unique_ptr<FrameWriter> played, direct;
        if (c.avi) {
            played.reset(new DvAviWriter(dvtest::Wide(dir_.File(std::string("played-") + c.name)), nullptr));
            direct.reset(new DvAviWriter(dvtest::Wide(dir_.File(std::string("direct-") + c.name)), nullptr));
        } else {
            played.reset(new WatchedWriter(dvtest::Wide(dir_.File(std::string("played-") + c.name))));
            direct.reset(new RawDvWriter(dvtest::Wide(dir_.File(std::string("direct-") + c.name))));
        }
        tap_->SetWriter(played.get());
        Deliver(kFrames, c.kept);
        tap_->SetWriter(nullptr);
        EXPECT_FALSE(tap_->HasFailed());
        EXPECT_EQ(ULONGLONG(kFrames), tap_->Frames());
        EXPECT_EQ(0u, played->GatheredBytes());
        ExpectEveryBufferFree();
        ASSERT_EQ(S_OK, played->Finish()) << played->Failure();
        if (!c.avi) {
            const ULONGLONG mostGathered = static_cast<WatchedWriter*>(played.get())->mostGathered;
            if (c.kept) {
                EXPECT_GE(mostGathered, FrameTap::kRunBytes);
                EXPECT_LT(mostGathered, FrameTap::kRunBytes + kPalFrame);
            } else {
                EXPECT_EQ(0u, mostGathered);
            }
        }
        const auto& real = dvtest::RealFrames(DvSystem::Pal625);
        for (int i = 0; i < kFrames; ++i) ASSERT_EQ(S_OK, direct->WriteFrame(real[i % real.size()].data(), kPalFrame));
        ASSERT_EQ(S_OK, direct->Finish());
        const std::string playedBytes = Contents(dir_.File(std::string("played-") + c.name));
        EXPECT_LT(size_t(kFrames) * kPalFrame, playedBytes.size() + 1);
        EXPECT_TRUE(playedBytes == Contents(dir_.File(std::string("direct-") + c.name)));
        allocator_->Decommit();
    }
}

// A write that fails on the writer thread ends the run as one on the streaming thread did: the
// failure is signalled and said in words, no later frame is written, the change of writer
// returns, and every buffer goes back, also to a source that waits for one meanwhile (a slow
// writer keeps the source waiting). The count names the frame the writer refused, wherever in
// its run it lies.
TEST_F(FrameTapTest, AFailedWriteEndsTheRunAndGivesBackEveryBuffer) {
    const struct {
        ULONGLONG refuseAt;
        DWORD delayMs;
    } cases[] = {{45, 0}, {44, 2}, {0, 0}, {119, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "refusing frame " << c.refuseAt << ", " << c.delayMs << " ms a frame");
        Start(0, 24);
        WatchedWriter writer(dvtest::Wide(dir_.File("full.dv")));
        writer.failAt = c.refuseAt;
        writer.delayMs = c.delayMs;
        tap_->SetWriter(&writer);
        Deliver(120);
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(tap_->FailureEvent(), 15000));
        tap_->SetWriter(nullptr);
        EXPECT_TRUE(tap_->HasFailed());
        EXPECT_EQ(c.refuseAt, tap_->Frames());
        EXPECT_NE(std::string::npos, writer.Failure().find("full.dv")) << writer.Failure();
        EXPECT_TRUE(FAILED(writer.Finish()));
        ExpectEveryBufferFree();
        allocator_->Decommit();
    }
}

// However the stream ended - its end, an interrupt, a stall - the play loop changes the writer
// before it completes the part: that waits for every frame still queued.
TEST_F(FrameTapTest, AChangeOfWriterWaitsForEveryQueuedFrame) {
    Start(0, 64);
    WatchedWriter writer(dvtest::Wide(dir_.File("slow.dv")));
    writer.delayMs = 5;
    tap_->SetWriter(&writer);
    Deliver(40);
    tap_->SetWriter(nullptr);
    EXPECT_EQ(40u, writer.FramesWritten());
    EXPECT_EQ(0u, writer.GatheredBytes());
    ASSERT_EQ(S_OK, writer.Finish()) << writer.Failure();
    EXPECT_EQ(size_t(40) * kPalFrame, Contents(dir_.File("slow.dv")).size());
    // Without a writer, frames are dropped and their buffers go back at once.
    Deliver(100);
    EXPECT_EQ(40u, tap_->Frames());
    ExpectEveryBufferFree();
}

}  // namespace
