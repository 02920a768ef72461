// The DV output pin: the one type it offers and accepts, the buffers it asks for, and how its
// stream ends and stops, watched by a recording downstream pin (which, unlike a real graph,
// shows the flush calls).
#include "tests/filter/clip_filter_peer_test.h"
#include "tests/support/malloc_spy.h"
#include "tests/support/recording_input_pin.h"

#include "framework/lock_order.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <cstring>
#include <vector>

using namespace dvclip;

using dvtest::PinEvent;
using Microsoft::WRL::ComPtr;

namespace {

// Bound in milliseconds given to every wait on the streaming thread. The waits are asserted, so a
// stream that never gets there fails its test instead of hanging the run.
constexpr DWORD kWaitMs = 10000;

// The streaming tests share one order: admit clips, connect, run, wait for an event at the peer,
// and only then read what the peer recorded. The clip list is driven through clip.control, the
// running state through clip.filter, and the pin's own methods are called directly on clip.pin.
class ClipOutputPinTest : public dvtest::ClipFilterPeerTest {
protected:
    // A failed ASSERT here returns from this helper only; the test that called it carries on with
    // the failure recorded. The same vector is read again afterwards for paths and expected
    // frames, which is why it is passed by pointer and kept by the test.
    void Admit(std::vector<dvtest::ClipRange>* clips) {
        ASSERT_TRUE(dvtest::AdmitClips(dir, clip.control.Get(), clips));
    }
    // No media type is proposed, so the pin has to settle the connection with the type it offers
    // itself.
    void Connect() { ASSERT_EQ(clip.pin->Connect(peer.Get(), nullptr), S_OK); }

    // The stream-related calls downstream saw, in order.
    std::vector<PinEvent> StreamEvents() const {
        std::vector<PinEvent> events;
        for (PinEvent event : peer->Events()) {
            // Anything else the peer records is dropped, so tests can compare the whole sequence
            // with an exact list without listing unrelated calls.
            if (event == PinEvent::Receive || event == PinEvent::EndOfStream || event == PinEvent::BeginFlush ||
                event == PinEvent::EndFlush) {
                events.push_back(event);
            }
        }
        return events;
    }

    // The samples downstream received, as the graph helpers compare them.
    std::vector<dvtest::GrabbedSample> Received(size_t from = 0) const {
        // Samples before index `from` are skipped, which lets a test look at a second run without
        // clearing the records. A `from` at or past the end gives an empty vector.
        std::vector<dvtest::GrabbedSample> samples;
        // Held in a local vector so that the loop bound and the elements belong to one snapshot,
        // even if the worker delivers more meanwhile.
        const std::vector<dvtest::ReceivedSample> received = peer->Samples();
        for (size_t i = from; i < received.size(); ++i) {
            dvtest::GrabbedSample sample;
            sample.timeResult = received[i].timeResult;
            sample.start = received[i].start;
            sample.stop = received[i].stop;
            sample.syncPoint = received[i].syncPoint;
            sample.actualLength = received[i].actualLength;
            sample.bufferSize = received[i].bufferSize;
            sample.data = received[i].data;
            samples.push_back(std::move(sample));
        }
        return samples;
    }

    void ExpectRewoundTo(const dvtest::ClipRange& firstClip) { dvtest::ExpectRewoundTo(clip.control.Get(), firstClip); }

    // With first and count left at 0 the whole file is played: Clip(1, 3) and Clip(2, 3) together
    // are expected to give six samples.
    static dvtest::ClipRange Clip(DWORD fileId, DWORD frames, DWORD first = 0, DWORD count = 0) {
        return dvtest::MakeClip(fileId, frames, first, count);
    }

    // The expected times and sizes are those of PAL, so they fit only clips whose recipe keeps its
    // default system; a test that sets recipe.system must compute its own.
    const LONGLONG palDuration = dvtest::FrameDuration(DvSystem::Pal625);
    const DWORD kPalFrame = dvtest::FrameSize(DvSystem::Pal625);
};

// The hooks of the worker expect to run on it: a call from anywhere else is reported (in the test
// programs, as a failure of the test that runs).
std::vector<std::string> brokenExpectations;
// The handler signature has no context argument, so the reports go to a variable at namespace
// scope. It has no lock and suits only expectations broken on the test's own thread.
void RecordBrokenExpectation(const char* expectation, const char*, int) { brokenExpectations.push_back(expectation); }

TEST_F(ClipOutputPinTest, AWorkerHookCalledOffTheWorkerIsReported) {
    // The vector outlives a test, so reports from an earlier repetition in the same process would
    // spoil the exact comparison below.
    brokenExpectations.clear();
    const BrokenExpectationHandler previous = SetBrokenExpectationHandler(RecordBrokenExpectation);
    // Called on the test's thread while nothing is streaming. The broken expectation is only
    // reported: the hook still runs to its end and answers S_OK.
    const HRESULT stopped = clip.pin->OnIdleStop();
    // Restored before the checks, so that an expectation broken later is handled the usual way
    // again.
    SetBrokenExpectationHandler(previous);
    EXPECT_EQ(stopped, S_OK);
    EXPECT_EQ(brokenExpectations, std::vector<std::string>{"IsWorkerThread()"});
}

// Media types ------------------------------------------------------------------------------

TEST_F(ClipOutputPinTest, OffersOneTypeOnly) {
    // Position 0 is the only valid one. Negative positions get the same answer as those past the
    // end, and the extremes of int are included to catch arithmetic on the position.
    for (int position : {-1, 1, 2, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(position);
        MediaTypeValue type;
        // A recognisable value that differs from the offered major type, so a write to the
        // caller's type would show even though the call reports no item.
        type.PutMajortype(MEDIATYPE_Video);
        EXPECT_EQ(clip.pin->MediaTypeAt(position, &type), VFW_S_NO_MORE_ITEMS);
        EXPECT_EQ(type.majortype, MEDIATYPE_Video) << "the caller's value was changed";
        EXPECT_EQ(type.cbFormat, 0u);
    }
}

TEST_F(ClipOutputPinTest, OfferedTypeIsTheFiltersStreamTypeEveryTime) {
    MediaTypeValue first, second;
    ASSERT_EQ(clip.pin->MediaTypeAt(0, &first), S_OK);
    // Asked twice, because the first answer must not use up or alter the stream type it is copied
    // from.
    ASSERT_EQ(clip.pin->MediaTypeAt(0, &second), S_OK);
    EXPECT_TRUE(first.Equals(second));
    MediaTypeValue stream;
    clip.object->StreamType().CopyTo(&stream);
    EXPECT_TRUE(first.Equals(stream));
    EXPECT_EQ(first.majortype, MEDIATYPE_Interleaved);
    EXPECT_EQ(first.subtype, MEDIASUBTYPE_dvsd);
    EXPECT_EQ(first.formattype, FORMAT_DvInfo);
    EXPECT_TRUE(first.bFixedSizeSamples);
    // No clip has been admitted yet, so the size of a PAL frame is what the pin offers by default.
    EXPECT_EQ(first.lSampleSize, kPalFrame);
    EXPECT_FALSE(first.bTemporalCompression);
    EXPECT_EQ(first.pUnk, nullptr);
    const DVINFO dvInfo = ClipEngine::defaultDvInfo;
    // Asserted rather than expected, because memcmp below reads sizeof(DVINFO) bytes from pbFormat
    // and would run past a shorter block.
    ASSERT_EQ(first.cbFormat, sizeof(DVINFO));
    EXPECT_EQ(std::memcmp(first.pbFormat, &dvInfo, sizeof dvInfo), 0);
}

TEST_F(ClipOutputPinTest, OfferedTypeWithoutMemoryForItsBlockStillAnswers) {
    dvtest::ScopedMallocSpy spy;
    // COM accepts one malloc spy at a time, so registering can fail. Without the spy no allocation
    // would be refused and the test would prove nothing.
    ASSERT_TRUE(spy.Registered());
    // The caller's copy of the block cannot be had; then the stream type's own block is missing
    // (the first clip's type was built without memory for it) and cannot be had again either.
    for (bool streamBlockLost : {false, true}) {
        SCOPED_TRACE(streamBlockLost ? "stream type's own block" : "caller's copy");
        if (streamBlockLost) {
            const std::string path = dir.File("first.avi");
            ASSERT_EQ(dvtest::WriteDvAvi(path, dvtest::FixtureRecipe()), S_OK);
            // Armed around AddClip alone, so the refusal falls on the type built for the first
            // clip and not on the writing of the fixture file. The clip is still admitted with
            // S_OK.
            spy.FailAll();
            const HRESULT admitted = clip.control->AddClip(path.c_str(), 0, 0);
            spy.Disarm();
            ASSERT_EQ(admitted, S_OK);
            ASSERT_EQ(spy.FailedCount(), 1u) << "the block of the first clip's type was not the one refused";
        }
        MediaTypeValue type;
        spy.FailAfter(0);
        const HRESULT hr = clip.pin->MediaTypeAt(0, &type);
        spy.Disarm();
        // One refusal in both rounds: first for the copy made for the caller, then for the attempt
        // to rebuild the stream type's block. In the second round no copy is tried afterwards,
        // since there is no block to copy.
        EXPECT_EQ(spy.FailedCount(), 1u);
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(type.majortype, MEDIATYPE_Interleaved);
        EXPECT_EQ(type.formattype, FORMAT_DvInfo);
        // Length and pointer have to agree: a type without its block reports 0 bytes and null,
        // never a length with nothing behind it.
        EXPECT_EQ(type.cbFormat, 0u);
        EXPECT_EQ(type.pbFormat, nullptr);
    }
    // A later query builds the lost block again.
    MediaTypeValue recovered;
    ASSERT_EQ(clip.pin->MediaTypeAt(0, &recovered), S_OK);
    EXPECT_EQ(recovered.cbFormat, sizeof(DVINFO));
}

TEST_F(ClipOutputPinTest, AcceptsInterleavedDvWhateverItsBlock) {
    // Seven bytes cannot be a DVINFO, so accepting this block shows that neither its size nor its
    // content is examined.
    const BYTE oddBlock[7] = {1, 2, 3, 4, 5, 6, 7};
    struct Case {
        const char* name;
        GUID major, sub, format;
        bool withBlock;
        HRESULT expected;
    };
    // Each refused row but the last differs from the accepted combination in a single GUID, so a
    // failure points at the comparison concerned. GUID_NULL counts as a mismatch, not as a
    // wildcard.
    const Case cases[] = {
        {"no block", MEDIATYPE_Interleaved, MEDIASUBTYPE_dvsd, FORMAT_DvInfo, false, S_OK},
        {"any block", MEDIATYPE_Interleaved, MEDIASUBTYPE_dvsd, FORMAT_DvInfo, true, S_OK},
        {"high definition", MEDIATYPE_Interleaved, MEDIASUBTYPE_dvhd, FORMAT_DvInfo, false, VFW_E_TYPE_NOT_ACCEPTED},
        {"long play", MEDIATYPE_Interleaved, MEDIASUBTYPE_dvsl, FORMAT_DvInfo, false, VFW_E_TYPE_NOT_ACCEPTED},
        {"video stream", MEDIATYPE_Video, MEDIASUBTYPE_dvsd, FORMAT_DvInfo, false, VFW_E_TYPE_NOT_ACCEPTED},
        {"video format", MEDIATYPE_Interleaved, MEDIASUBTYPE_dvsd, FORMAT_VideoInfo, false, VFW_E_TYPE_NOT_ACCEPTED},
        {"any format", MEDIATYPE_Interleaved, MEDIASUBTYPE_dvsd, GUID_NULL, false, VFW_E_TYPE_NOT_ACCEPTED},
        {"nothing set", GUID_NULL, GUID_NULL, GUID_NULL, false, VFW_E_TYPE_NOT_ACCEPTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MediaTypeValue candidate;
        candidate.PutMajortype(c.major);
        candidate.PutSubtype(c.sub);
        candidate.PutFormattype(c.format);
        // Neither 7 nor 0 is the size of a frame, so the two accepted rows also show that the
        // sample size plays no part in the decision.
        candidate.PutSampleSize(c.withBlock ? 7 : 0);
        if (c.withBlock) {
            ASSERT_TRUE(candidate.PutFormat(oddBlock, sizeof oddBlock));
        }
        EXPECT_EQ(clip.pin->VerifyMediaType(&candidate), c.expected);
    }
}

// Buffers ----------------------------------------------------------------------------------

ComPtr<IMemAllocator> NewMemoryAllocator() {
    // Uses EXPECT because a gtest ASSERT cannot be used in a function that returns a value. On
    // failure the caller gets a null pointer, and COM must already be initialised on the calling
    // thread.
    ComPtr<IMemAllocator> allocator;
    EXPECT_EQ(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&allocator)), S_OK);
    return allocator;
}

TEST_F(ClipOutputPinTest, AsksForTenBuffersOfOneFrameWhateverWasRequested) {
    struct Case {
        const char* name;
        DvSystem system;
        bool admitClip;
    };
    const Case cases[] = {
        {"before any clip", DvSystem::Pal625, false},
        {"PAL clip", DvSystem::Pal625, true},
        {"NTSC clip", DvSystem::Ntsc525, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new filter for each row, because the stream type follows the admitted clips and one
        // left from an earlier row would decide the buffer size.
        dvtest::ClipFilter filter;
        ASSERT_EQ(dvtest::CreateClipFilter(&filter), S_OK);
        if (c.admitClip) {
            std::vector<dvtest::ClipRange> clips = {Clip(1, 2)};
            // Has to be set before AdmitClips, which works from the recipe.
            clips[0].recipe.system = c.system;
            ASSERT_TRUE(dvtest::AdmitClips(dir, filter.control.Get(), &clips));
        }
        ComPtr<IMemAllocator> allocator = NewMemoryAllocator();
        ASSERT_TRUE(allocator);
        // Every field differs from what the pin is expected to ask for, so a request passed
        // through untouched fails on all four.
        ALLOCATOR_PROPERTIES request = {2, 1000, 16, 8};
        ASSERT_EQ(filter.pin->ConfigureBuffers(allocator.Get(), &request), S_OK);
        // A frame and the room for the next chunk's header.
        const long frame = static_cast<long>(dvtest::FrameSize(c.system) + ClipReader::kChunkHeaderRoom);
        EXPECT_EQ(request.cBuffers, 10);
        EXPECT_EQ(request.cbBuffer, frame);
        EXPECT_EQ(request.cbAlign, 1);
        EXPECT_EQ(request.cbPrefix, 0);
        // The request structure shows what the pin asked for; reading the allocator back shows
        // that it was really applied there.
        ALLOCATOR_PROPERTIES set = {};
        ASSERT_EQ(allocator->GetProperties(&set), S_OK);
        EXPECT_EQ(set.cBuffers, 10);
        EXPECT_EQ(set.cbBuffer, frame);
        EXPECT_EQ(set.cbAlign, 1);
        EXPECT_EQ(set.cbPrefix, 0);
    }
}

TEST_F(ClipOutputPinTest, AllocatorRefusalIsPassedOnUnchanged) {
    ComPtr<IMemAllocator> allocator = NewMemoryAllocator();
    ASSERT_TRUE(allocator);
    ALLOCATOR_PROPERTIES props = {1, 1000, 1, 0}, granted = {};
    ASSERT_EQ(allocator->SetProperties(&props, &granted), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    // A committed allocator refuses new properties; that refusal is the pin's answer.
    const HRESULT refusal = allocator->SetProperties(&props, &granted);
    // If the allocator had accepted, both sides of the comparison below could be S_OK and the test
    // would pass without any refusal.
    ASSERT_HRESULT_FAILED(refusal);
    ALLOCATOR_PROPERTIES request = {};
    EXPECT_EQ(clip.pin->ConfigureBuffers(allocator.Get(), &request), refusal);
    allocator->Decommit();
}

TEST_F(ClipOutputPinTest, ConnectionSetsTenFrameBuffersAlsoOnThePeersAllocator) {
    struct Case {
        const char* name;
        bool peerOffersAllocator;
    };
    for (const Case& c : {Case{"own allocator", false}, Case{"peer's allocator", true}}) {
        SCOPED_TRACE(c.name);
        // Each row needs a peer of its own, since an allocator offered to one would still be on
        // offer in the next.
        auto downstream = dvtest::RecordingInputPin::Create();
        ComPtr<IMemAllocator> offered;
        if (c.peerOffersAllocator) {
            offered = NewMemoryAllocator();
            downstream->OfferAllocator(offered.Get());
        }
        // None of these values matches the pin's own, so the checks below show that the peer's
        // wishes are overruled on either allocator.
        const ALLOCATOR_PROPERTIES wish = {3, 1000, 16, 4};
        downstream->SetAllocatorRequirements(S_OK, &wish);
        ASSERT_EQ(clip.pin->Connect(downstream.Get(), nullptr), S_OK);
        IMemAllocator* agreed = downstream->AcceptedAllocator();
        ASSERT_NE(agreed, nullptr);
        if (c.peerOffersAllocator) {
            EXPECT_EQ(agreed, offered.Get());
        }
        ALLOCATOR_PROPERTIES props = {};
        ASSERT_EQ(agreed->GetProperties(&props), S_OK);
        EXPECT_EQ(props.cBuffers, 10);
        EXPECT_EQ(props.cbBuffer, static_cast<long>(kPalFrame + ClipReader::kChunkHeaderRoom));
        EXPECT_EQ(props.cbAlign, 1);
        EXPECT_EQ(props.cbPrefix, 0);
        // Disconnect on a pin releases that pin's side only, so both ends are told. The same
        // clip.pin has to be free for the next row.
        ASSERT_EQ(clip.pin->Disconnect(), S_OK);
        ASSERT_EQ(downstream->Disconnect(), S_OK);
    }
}

// How the stream ends and stops -------------------------------------------------------------

TEST_F(ClipOutputPinTest, EndOfListSendsOneEndOfStreamAndRewinds) {
    std::vector<dvtest::ClipRange> clips = {Clip(1, 3), Clip(2, 3)};
    Admit(&clips);
    Connect();
    ASSERT_EQ(clip.filter->Run(0), S_OK);
    ASSERT_TRUE(peer->WaitForEvent(PinEvent::EndOfStream, 1, kWaitMs));

    EXPECT_TRUE(dvtest::SamplesAre(Received(), dvtest::StreamOf(clips), palDuration));
    const std::vector<PinEvent> expected(6, PinEvent::Receive);
    std::vector<PinEvent> events = StreamEvents();
    // Asserted before back() and pop_back(), which are undefined on an empty vector. Two clips of
    // three frames give six Receive calls, and the end-of-stream makes seven.
    ASSERT_EQ(events.size(), 7u);
    EXPECT_EQ(events.back(), PinEvent::EndOfStream);
    events.pop_back();
    EXPECT_EQ(events, expected);
    // Rewound while the filter still runs: no clip is open and the first clip is next.
    ExpectRewoundTo(clips[0]);
    EXPECT_TRUE(dvtest::FileIsFree(clips[0].path));
    EXPECT_TRUE(dvtest::FileIsFree(clips[1].path));

    // A stop with nothing open is answered S_OK, and the next run plays the list again.
    ASSERT_EQ(clip.filter->Stop(), S_OK);
    ASSERT_EQ(clip.filter->Run(0), S_OK);
    // The records were not cleared between the runs, so the end of the second run is the second
    // EndOfStream counted, and its samples start at index 6.
    ASSERT_TRUE(peer->WaitForEvent(PinEvent::EndOfStream, 2, kWaitMs));
    EXPECT_TRUE(dvtest::SamplesAre(Received(6), dvtest::StreamOf(clips), palDuration));
    // Covers both runs: reaching the end of the list does not flush.
    EXPECT_EQ(peer->CountOf(PinEvent::BeginFlush), 0u);
}

TEST_F(ClipOutputPinTest, ByteLimitFlushesAndKeepsItsPlaceAcrossStops) {
    std::vector<dvtest::ClipRange> clips = {Clip(1, 5)};
    Admit(&clips);
    Connect();
    // Two and a half frames: two fit, and the third would pass the limit. Five frames are
    // therefore spread over three runs as 2, 2 and 1.
    ASSERT_EQ(clip.control->SetSizeLimit(2 * kPalFrame + kPalFrame / 2), S_OK);
    const std::vector<dvtest::StreamFrame> stream = dvtest::StreamOf(clips);

    // Run 1: two frames fit, then end-of-stream and a flush; the clip stays open.
    ASSERT_EQ(clip.filter->Run(0), S_OK);
    // EndFlush is the last call of the sequence. Waiting for EndOfStream instead could read the
    // events before the flush had been recorded.
    ASSERT_TRUE(peer->WaitForEvent(PinEvent::EndFlush, 1, kWaitMs));
    const std::vector<PinEvent> limited = {PinEvent::Receive, PinEvent::Receive, PinEvent::EndOfStream,
                                           PinEvent::BeginFlush, PinEvent::EndFlush};
    EXPECT_EQ(StreamEvents(), limited);
    EXPECT_TRUE(dvtest::SamplesAre(Received(), {stream[0], stream[1]}, palDuration));
    EXPECT_FALSE(dvtest::FileIsFree(clips[0].path));
    // Starts at 1 so that the 0 checked below must have been written by the call.
    DWORD closed = 1;
    ASSERT_EQ(clip.control->GetClipClosed(&closed), S_OK);
    EXPECT_EQ(closed, 0u);
    ASSERT_EQ(clip.filter->Stop(), S_OK);
    EXPECT_FALSE(dvtest::FileIsFree(clips[0].path)) << "the stop after the limit closed the clip";

    // Run 2 resumes with the frame that did not fit, its times starting again at 0.
    peer->ClearRecords();
    ASSERT_EQ(clip.filter->Run(0), S_OK);
    ASSERT_TRUE(peer->WaitForEvent(PinEvent::EndFlush, 1, kWaitMs));
    EXPECT_EQ(StreamEvents(), limited);
    // The limit is counted afresh in each run: frames 2 and 3 fit again, and frame 4 is left over.
    EXPECT_TRUE(dvtest::SamplesAre(Received(), {stream[2], stream[3]}, palDuration));
    ASSERT_EQ(clip.filter->Stop(), S_OK);

    // Run 3: the last frame, then the end of the list: no flush, and the clip is let go.
    peer->ClearRecords();
    ASSERT_EQ(clip.filter->Run(0), S_OK);
    // Waits for EndOfStream here, because one remaining frame stays under the limit and no
    // EndFlush is to come.
    ASSERT_TRUE(peer->WaitForEvent(PinEvent::EndOfStream, 1, kWaitMs));
    EXPECT_EQ(StreamEvents(), (std::vector<PinEvent>{PinEvent::Receive, PinEvent::EndOfStream}));
    EXPECT_TRUE(dvtest::SamplesAre(Received(), {stream[4]}, palDuration));
    EXPECT_TRUE(dvtest::FileIsFree(clips[0].path));
}

// Holds the worker inside the delivery of one sample for a while, so that a stop issued
// meanwhile arrives in the middle of a clip. The hold is bounded: the stop itself waits for
// the sample in hand.
class DeliveryGate {
public:
    explicit DeliveryGate(size_t sampleIndex) : index_(sampleIndex) {}
    // The returned function holds a pointer to this gate, so the hook must be removed from the
    // peer before the gate is destroyed.
    std::function<HRESULT(IMediaSample*)> Hook() {
        return [this](IMediaSample*) {
            // The index counts from 0 over all deliveries. With index 5, the calls that find seen_
            // at 0 to 4 pass straight through, the sixth call is held, and later ones pass again.
            if (seen_++ == index_) {
                // Signalled before the sleep, so the waiting test has those 200 ms to issue its
                // stop while the sample is still in hand.
                reached_.Set();
                Sleep(200);
            }
            return S_OK;
        };
    }
    bool WaitReached() const { return reached_.Wait(kWaitMs); }

private:
    const size_t index_;
    size_t seen_ = 0;  // touched by the delivering thread only
    // Manual reset keeps the event set, so WaitReached succeeds whether it is called before or
    // after the sample arrives.
    SyncEvent reached_{SyncEvent::Reset::Manual};
};

TEST_F(ClipOutputPinTest, StopInsideAClipClosesItAndRewinds) {
    // The long second clip leaves 28 frames after the held one, so the stream cannot run out just
    // as the stop arrives.
    std::vector<dvtest::ClipRange> clips = {Clip(1, 4), Clip(2, 30)};
    Admit(&clips);
    Connect();
    DeliveryGate gate(5);  // the second frame of the second clip
    peer->SetReceiveHook(gate.Hook());
    ASSERT_EQ(clip.filter->Run(0), S_OK);
    ASSERT_TRUE(gate.WaitReached());
    ASSERT_EQ(clip.filter->Stop(), S_OK);
    // The hook points at the local gate, while the peer belongs to the fixture and outlives it. It
    // is removed only after Stop, when no delivery is under way.
    peer->SetReceiveHook(nullptr);

    EXPECT_EQ(peer->CountOf(PinEvent::EndOfStream), 0u) << "the stop came too late to test anything";
    ExpectRewoundTo(clips[0]);
    EXPECT_TRUE(dvtest::FileIsFree(clips[1].path));

    // Cleared so that the samples compared below are those of the second run alone, which has to
    // start from the first frame of the first clip.
    peer->ClearRecords();
    ASSERT_EQ(clip.filter->Run(0), S_OK);
    ASSERT_TRUE(peer->WaitForEvent(PinEvent::EndOfStream, 1, kWaitMs));
    EXPECT_TRUE(dvtest::SamplesAre(Received(), dvtest::StreamOf(clips), palDuration));
}

TEST_F(ClipOutputPinTest, DownstreamRefusalEndsTheRunQuietly) {
    std::vector<dvtest::ClipRange> clips = {Clip(1, 6)};
    Admit(&clips);
    Connect();
    // S_FALSE from Receive is a success code by which a downstream pin says it wants no more
    // samples, so a check for failure alone would miss it.
    peer->SetReceiveResult(S_FALSE);
    ASSERT_EQ(clip.filter->Run(0), S_OK);
    ASSERT_TRUE(peer->WaitForSamples(1, kWaitMs));
    ASSERT_EQ(clip.filter->Stop(), S_OK);
    // The refused sample is still recorded by the peer. Checked after Stop, so the count is final:
    // one of the six frames was sent and none followed it.
    EXPECT_EQ(peer->SampleCount(), 1u);
    EXPECT_EQ(peer->CountOf(PinEvent::EndOfStream), 0u);
    ExpectRewoundTo(clips[0]);
}

TEST_F(ClipOutputPinTest, UnreadableClipEndsTheStreamAndRewinds) {
    std::vector<dvtest::ClipRange> clips = {Clip(1, 2), Clip(2, 2), Clip(3, 2)};
    Admit(&clips);
    // Deleted after admission, so the list still holds the clip and the failure appears only when
    // the stream reaches it.
    ASSERT_TRUE(DeleteFileA(clips[1].path.c_str()));
    Connect();
    ASSERT_EQ(clip.filter->Run(0), S_OK);
    ASSERT_TRUE(peer->WaitForEvent(PinEvent::EndOfStream, 1, kWaitMs));
    const std::vector<dvtest::StreamFrame> stream = dvtest::StreamOf(clips);
    // Only the two frames of the first clip arrive. The third clip is readable but is not played,
    // because the failure ends the stream instead of skipping ahead.
    EXPECT_TRUE(dvtest::SamplesAre(Received(), {stream[0], stream[1]}, palDuration));
    EXPECT_EQ(peer->CountOf(PinEvent::BeginFlush), 0u);
    ExpectRewoundTo(clips[0]);
    EXPECT_TRUE(dvtest::FileIsFree(clips[0].path));
}

}  // namespace
