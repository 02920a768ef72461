// The whole filter in the runtime's real filter graph: its "Output" pin feeds a Sample Grabber
// and a Null Renderer, the graph runs without a clock, and stamped fixture frames show which
// frame arrived when.
#include "tests/filter/clip_filter_harness.h"
#include "tests/filter/recording_sink.h"
#include "tests/support/fixture_mutator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace dvclip;

using Microsoft::WRL::ComPtr;

namespace {

constexpr DWORD kWaitMs = 15000;
constexpr UINT kClipEndMessage = WM_APP + 7;

const char* SystemName(DvSystem system) { return system == DvSystem::Pal625 ? "PAL" : "NTSC"; }

class ClipGraphTest : public dvtest::ClipFilterTest {
protected:
    void TearDown() override {
        // The graph holds the filter; both go, and with them every object of the module.
        graph.reset();
        ClipFilterTest::TearDown();
    }

    void Admit(std::vector<dvtest::ClipRange>* clips) {
        ASSERT_TRUE(dvtest::AdmitClips(dir, clip.control.Get(), clips));
    }
    void BuildGraph() {
        graph = std::make_unique<dvtest::GrabberGraph>();
        ASSERT_EQ(graph->Build(clip.filter.Get(), L"DV clips"), S_OK);
    }
    // One run to its end: the samples it delivered, and the graph stopped again.
    std::vector<dvtest::GrabbedSample> PlayOnce() {
        graph->Recorder().Clear();
        graph->ClearEvents();
        EXPECT_TRUE(graph->RunToCompletion(kWaitMs)) << "the graph did not complete";
        EXPECT_EQ(graph->Control()->Stop(), S_OK);
        EXPECT_EQ(graph->CountEvents(EC_ERRORABORT), 0u);
        return graph->Recorder().Samples();
    }

    static dvtest::ClipRange Clip(DvSystem system, DWORD fileId, DWORD frames, DWORD first = 0, DWORD count = 0) {
        return dvtest::MakeClip(fileId, frames, first, count, system);
    }

    std::unique_ptr<dvtest::GrabberGraph> graph;
};

class ClipGraphSystemTest : public ClipGraphTest, public ::testing::WithParamInterface<DvSystem> {
protected:
    DvSystem System() const { return GetParam(); }
    LONGLONG Duration() const { return dvtest::FrameDuration(System()); }
};

INSTANTIATE_TEST_SUITE_P(Systems, ClipGraphSystemTest, ::testing::Values(DvSystem::Pal625, DvSystem::Ntsc525),
                         [](const ::testing::TestParamInfo<DvSystem>& info) { return SystemName(info.param); });

TEST_P(ClipGraphSystemTest, EveryFrameOfEveryRangeArrivesOnceWithGaplessTimes) {
    std::vector<dvtest::ClipRange> clips = {
        Clip(System(), 1, 6, 2, 3),  // a range inside the file
        Clip(System(), 2, 4),        // the whole file, with audio and JUNK chunks between frames
        Clip(System(), 3, 5),        // a stream that starts at its second frame
        Clip(System(), 4, 5, 1, 4),  // across the continuation RIFFs of an OpenDML file
        Clip(System(), 1, 6, 0, 1),  // the first file again, its first frame alone
    };
    clips[1].recipe.junkEvery = 2;
    clips[2].recipe.start = 1;
    clips[3].recipe.framesPerRiff = 2;
    Admit(&clips);
    dvtest::MessageWindow window;
    ASSERT_NE(window.Handle(), nullptr);
    ASSERT_EQ(clip.control->SetNotifyWindow(window.Handle(), kClipEndMessage), S_OK);
    BuildGraph();

    const std::vector<dvtest::StreamFrame> stream = dvtest::StreamOf(clips);
    const std::vector<dvtest::GrabbedSample> samples = PlayOnce();
    EXPECT_TRUE(dvtest::SamplesAre(samples, stream, Duration()));
    EXPECT_EQ(window.Count(kClipEndMessage), clips.size()) << "one end-of-clip message per clip";

    LONGLONG delivered = 0;
    ASSERT_EQ(clip.control->GetFramesDelivered(&delivered), S_OK);
    EXPECT_EQ(delivered, static_cast<LONGLONG>(stream.size()));
    LONG percent = 0;
    ASSERT_EQ(clip.control->GetProgress(&percent), S_OK);
    EXPECT_EQ(percent, 100);
}

struct DroppedFramesCase {
    const char* name;
    dvtest::FileKind kind;
    std::vector<DWORD> dropped;  // of a file of 8 frames
    DWORD framesPerRiff;
    bool noIndex;
    DWORD firstFrame;
    DWORD frameCount;
};

void PrintTo(const DroppedFramesCase& c, std::ostream* os) { *os << c.name; }

class ClipGraphDroppedFrames : public ClipGraphTest, public ::testing::WithParamInterface<DroppedFramesCase> {};

// An empty chunk of the DV stream is a frame its writer dropped: the stream header counts it, and
// it arrives as the frame before it again, in its own place in time, whether the range starts
// before it or on it, found through the index or by the walk.
TEST_P(ClipGraphDroppedFrames, ArriveAsTheFrameBeforeThem) {
    const DroppedFramesCase& c = GetParam();
    std::vector<dvtest::ClipRange> clips = {Clip(DvSystem::Pal625, 1, 8, c.firstFrame, c.frameCount)};
    clips[0].recipe.kind = c.kind;
    clips[0].recipe.droppedFrames = c.dropped;
    clips[0].recipe.framesPerRiff = c.framesPerRiff;
    clips[0].recipe.noIndex = c.noIndex;
    Admit(&clips);
    BuildGraph();
    const std::vector<dvtest::StreamFrame> stream = dvtest::StreamOf(clips);
    ASSERT_EQ(stream.size(), c.frameCount != 0 ? c.frameCount : 8 - c.firstFrame);
    EXPECT_TRUE(dvtest::SamplesAre(PlayOnce(), stream, dvtest::FrameDuration(DvSystem::Pal625)));
    DWORD opened = 0, clipDelivered = 0, clipCount = 0, position = 0, total = 0;
    ASSERT_EQ(clip.control->GetStatus(&opened, &clipDelivered, &clipCount, &position, &total), S_OK);
    EXPECT_EQ(total, stream.size());
}

const DroppedFramesCase droppedFramesCases[] = {
    {"Type2OneDropped", dvtest::FileKind::Type2Avi, {1}, 0, false, 0, 0},
    {"Type2TwoInARowAndTheLast", dvtest::FileKind::Type2Avi, {3, 4, 7}, 0, false, 0, 0},
    {"Type2RangeStartingOnADroppedFrame", dvtest::FileKind::Type2Avi, {3, 4}, 0, false, 4, 3},
    {"Type2WithoutIndex", dvtest::FileKind::Type2Avi, {2, 5}, 0, true, 3, 0},
    {"Type1OneDropped", dvtest::FileKind::Type1Avi, {2}, 0, false, 0, 0},
    {"Type1RangeStartingOnADroppedFrame", dvtest::FileKind::Type1Avi, {5}, 0, false, 5, 2},
    {"OpenDmlDroppedInTheSecondRiff", dvtest::FileKind::Type2Avi, {3}, 3, false, 0, 0},
    {"OpenDmlRangeStartingOnADroppedFrameOfTheLastRiff", dvtest::FileKind::Type1Avi, {6}, 3, false, 6, 0},
    {"OpenDmlDroppedFirstOfARiff", dvtest::FileKind::Type1Avi, {3}, 3, false, 3, 0},
};

INSTANTIATE_TEST_SUITE_P(Layouts, ClipGraphDroppedFrames, ::testing::ValuesIn(droppedFramesCases),
                         [](const ::testing::TestParamInfo<DroppedFramesCase>& info) { return info.param.name; });

struct MoviChunkCase {
    const char* name;
    dvtest::FileKind kind;
    FOURCC id;
    DWORD size;
    DWORD before;  // the frame of a file of 5 frames that the chunk stands right before
    bool taken;
    // Instead of a chunk added, the id of frame `before` damaged (id and size unused): the walk
    // reads the chunk as that frame, since its data is one.
    dvtest::ChunkDamage frameDamage = dvtest::ChunkDamage::None;
};

void PrintTo(const MoviChunkCase& c, std::ostream* os) { *os << c.name; }

class ClipGraphMoviChunks : public ClipGraphTest, public ::testing::WithParamInterface<MoviChunkCase> {};

// In a file without an index, movi is the frame table. The chunks that belong to no stream
// (padding, OpenDML's standard index chunks), of odd sizes too, are stepped over: the file is
// admitted and every frame arrives. A chunk naming no declared stream is damage, refused at AddClip.
TEST_P(ClipGraphMoviChunks, AreSteppedOverOrRefused) {
    const MoviChunkCase& c = GetParam();
    std::vector<dvtest::ClipRange> clips = {Clip(DvSystem::Pal625, 1, 5)};
    clips[0].recipe.kind = c.kind;
    clips[0].recipe.noIndex = true;
    clips[0].recipe.chunkDamage = c.frameDamage;
    clips[0].recipe.damagedFrame = c.before;
    clips[0].path = dir.File("movi.avi");
    ASSERT_EQ(dvtest::WriteDvAvi(clips[0].path, clips[0].recipe), S_OK);
    if (c.frameDamage == dvtest::ChunkDamage::None) {
        const dvtest::FixtureMutator file(dvtest::ReadWholeFile(clips[0].path));
        const size_t frame = file.OffsetOf(mmioFOURCC('0', '0', 'd', 'c'), 0, static_cast<int>(c.before));
        ASSERT_NE(frame, size_t(-1));
        ASSERT_EQ(dvtest::WriteWholeFile(clips[0].path, file.WithChunkBefore(frame, c.id, c.size)), S_OK);
    }

    const HRESULT added = clip.control->AddClip(clips[0].path.c_str(), 0, 0);
    if (!c.taken) {
        EXPECT_TRUE(FAILED(added)) << "a chunk of no declared stream was taken";
        return;
    }
    ASSERT_EQ(added, S_OK);
    BuildGraph();
    EXPECT_TRUE(dvtest::SamplesAre(PlayOnce(), dvtest::StreamOf(clips), dvtest::FrameDuration(DvSystem::Pal625)));
}

const MoviChunkCase moviChunkCases[] = {
    {"Type1JunkBeforeTheFirstFrame", dvtest::FileKind::Type1Avi, mmioFOURCC('J', 'U', 'N', 'K'), 16, 0, true},
    {"Type1OddJunkBetweenFrames", dvtest::FileKind::Type1Avi, mmioFOURCC('J', 'U', 'N', 'K'), 7, 2, true},
    {"Type1StandardIndexBeforeTheLastFrame", dvtest::FileKind::Type1Avi, mmioFOURCC('i', 'x', '0', '0'), 56, 4, true},
    {"Type1OddStandardIndexBetweenFrames", dvtest::FileKind::Type1Avi, mmioFOURCC('i', 'x', '0', '0'), 33, 2, true},
    {"Type2OddJunkBeforeTheFirstFrame", dvtest::FileKind::Type2Avi, mmioFOURCC('J', 'U', 'N', 'K'), 441, 0, true},
    {"Type2JunkBeforeTheLastFrame", dvtest::FileKind::Type2Avi, mmioFOURCC('J', 'U', 'N', 'K'), 2048, 4, true},
    {"Type2SoundStandardIndexBetweenFrames", dvtest::FileKind::Type2Avi, mmioFOURCC('i', 'x', '0', '1'), 56, 2, true},
    {"Type1UndeclaredStream", dvtest::FileKind::Type1Avi, mmioFOURCC('0', '5', 'd', 'c'), 16, 2, false},
    {"Type2ForeignId", dvtest::FileKind::Type2Avi, mmioFOURCC('a', 'b', 'c', 'd'), 9, 2, false},
    {"Type2IndexOfNoStreamNumber", dvtest::FileKind::Type2Avi, mmioFOURCC('i', 'x', 'y', 'z'), 24, 2, false},
    {"Type1FrameRenamedJunk", dvtest::FileKind::Type1Avi, 0, 0, 3, true, dvtest::ChunkDamage::RenamedId},
    {"Type2FrameRenamedJunk", dvtest::FileKind::Type2Avi, 0, 0, 1, true, dvtest::ChunkDamage::RenamedId},
    {"Type1FrameGarbled", dvtest::FileKind::Type1Avi, 0, 0, 0, true, dvtest::ChunkDamage::GarbledId},
    {"Type2FrameGarbled", dvtest::FileKind::Type2Avi, 0, 0, 2, true, dvtest::ChunkDamage::GarbledId},
};

INSTANTIATE_TEST_SUITE_P(IndexlessFiles, ClipGraphMoviChunks, ::testing::ValuesIn(moviChunkCases),
                         [](const ::testing::TestParamInfo<MoviChunkCase>& info) { return info.param.name; });

// A stream whose first chunk is empty has no frame to show in its place: AddClip refuses it.
TEST_F(ClipGraphTest, AStreamThatBeginsWithADroppedFrameIsRefused) {
    for (const dvtest::FileKind kind : {dvtest::FileKind::Type1Avi, dvtest::FileKind::Type2Avi}) {
        dvtest::FixtureRecipe recipe = Clip(DvSystem::Pal625, 1, 3).recipe;
        recipe.kind = kind;
        recipe.droppedFrames = {0};
        const std::string path = dir.File(kind == dvtest::FileKind::Type1Avi ? "type1.avi" : "type2.avi");
        ASSERT_EQ(dvtest::WriteDvAvi(path, recipe), S_OK);
        EXPECT_EQ(clip.control->AddClip(path.c_str(), 1, 0), E_FAIL) << path;
    }
}

TEST_P(ClipGraphSystemTest, ConnectionAgreesInterleavedDvAndTenFrameBuffers) {
    std::vector<dvtest::ClipRange> clips = {Clip(System(), 1, 3)};
    DVINFO marked = dvtest::DefaultDvInfo(System());
    marked.dwDVVAuxCtl ^= 0x00000303;
    clips[0].recipe.dvInfo = marked;
    Admit(&clips);
    BuildGraph();
    const DWORD frameSize = dvtest::FrameSize(System());

    MediaTypeValue type;
    ASSERT_EQ(graph->GrabberInput()->ConnectionMediaType(&type), S_OK);
    EXPECT_EQ(type.majortype, MEDIATYPE_Interleaved);
    EXPECT_EQ(type.subtype, MEDIASUBTYPE_dvsd);
    EXPECT_EQ(type.formattype, FORMAT_DvInfo);
    EXPECT_EQ(type.lSampleSize, frameSize);
    ASSERT_EQ(type.cbFormat, sizeof(DVINFO));
    EXPECT_EQ(std::memcmp(type.pbFormat, &marked, sizeof marked), 0) << "the connection carries the clip's DVINFO";

    ASSERT_NE(clip.pin->Allocator(), nullptr);
    ALLOCATOR_PROPERTIES props = {};
    ASSERT_EQ(clip.pin->Allocator()->GetProperties(&props), S_OK);
    EXPECT_EQ(props.cBuffers, 10);
    EXPECT_EQ(props.cbBuffer, static_cast<long>(frameSize + ClipReader::kChunkHeaderRoom));
    EXPECT_EQ(props.cbAlign, 1);
    EXPECT_EQ(props.cbPrefix, 0);

    const std::vector<dvtest::GrabbedSample> samples = PlayOnce();
    ASSERT_EQ(samples.size(), 3u);
    for (const dvtest::GrabbedSample& sample : samples) {
        EXPECT_EQ(sample.actualLength, static_cast<long>(frameSize));
        EXPECT_GE(sample.bufferSize, static_cast<long>(frameSize));
    }
}

TEST_P(ClipGraphSystemTest, RunAfterStopStartsAgainFromTheFirstClip) {
    enum class StopAt { WhileStreaming, WhilePaused, EndOfList };
    struct Case {
        const char* name;
        StopAt when;
    };
    const Case cases[] = {
        {"stop while streaming", StopAt::WhileStreaming},
        // The Null Renderer holds the first sample until the graph runs, so the worker is held
        // in its delivery or waits for a buffer when the stop comes.
        {"stop while paused", StopAt::WhilePaused},
        {"stop at the end of the list", StopAt::EndOfList},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dvtest::ClipFilter filter;
        ASSERT_EQ(dvtest::CreateClipFilter(&filter), S_OK);
        std::vector<dvtest::ClipRange> clips = {Clip(System(), 1, 3), Clip(System(), 2, 12)};
        ASSERT_TRUE(dvtest::AdmitClips(dir, filter.control.Get(), &clips));
        dvtest::GrabberGraph run;
        ASSERT_EQ(run.Build(filter.filter.Get()), S_OK);

        switch (c.when) {
        case StopAt::WhileStreaming: {
            // The stream is held up inside the second clip while the stop is issued.
            SyncEvent reached(SyncEvent::Reset::Manual);
            run.Recorder().SetSampleHook([&reached](size_t index) {
                if (index != 4) return;
                reached.Set();
                Sleep(200);
            });
            ASSERT_TRUE(SUCCEEDED(run.Control()->Run()));
            ASSERT_TRUE(reached.Wait(kWaitMs));
            ASSERT_EQ(run.Control()->Stop(), S_OK);
            run.Recorder().SetSampleHook(nullptr);
            EXPECT_LT(run.Recorder().Count(), 15u) << "the stop came too late to test anything";
            break;
        }
        case StopAt::WhilePaused:
            ASSERT_TRUE(SUCCEEDED(run.Control()->Pause()));
            ASSERT_TRUE(run.Recorder().WaitForCount(1, kWaitMs));
            ASSERT_EQ(run.Control()->Stop(), S_OK);
            EXPECT_LT(run.Recorder().Count(), 15u) << "a paused graph played the whole list";
            break;
        case StopAt::EndOfList:
            ASSERT_TRUE(run.RunToCompletion(kWaitMs));
            ASSERT_EQ(run.Control()->Stop(), S_OK);
            ASSERT_EQ(run.Recorder().Count(), 15u);
            break;
        }
        EXPECT_TRUE(dvtest::FileIsFree(clips[0].path));
        EXPECT_TRUE(dvtest::FileIsFree(clips[1].path));
        dvtest::ExpectRewoundTo(filter.control.Get(), clips[0]);

        run.Recorder().Clear();
        run.ClearEvents();
        ASSERT_TRUE(run.RunToCompletion(kWaitMs));
        EXPECT_TRUE(dvtest::SamplesAre(run.Recorder().Samples(), dvtest::StreamOf(clips), Duration()));
        ASSERT_EQ(run.Control()->Stop(), S_OK);
    }
}

// Byte limits: each run delivers the frames that fit (at least one), and the runs joined are
// the uninterrupted stream.
struct LimitCase {
    const char* name;
    LONGLONG bytes;   // SetSizeLimit, unless megabytes is set
    DWORD megabytes;  // SetSizeLimitMB
    DWORD framesPerRun;
};

class ClipGraphLimitTest : public ClipGraphTest, public ::testing::WithParamInterface<LimitCase> {};

constexpr LONGLONG kPalFrameBytes = 144000;
INSTANTIATE_TEST_SUITE_P(Limits, ClipGraphLimitTest,
                         ::testing::Values(LimitCase{"BelowOneFrame", 1, 0, 1},
                                           LimitCase{"ExactlyTwoFrames", 2 * kPalFrameBytes, 0, 2},
                                           LimitCase{"TwoAndAHalfFrames", 5 * kPalFrameBytes / 2, 0, 2},
                                           LimitCase{"ExactlyTheFirstClip", 3 * kPalFrameBytes, 0, 3},
                                           LimitCase{"TwoMegabytes", 0, 2, 14}),
                         [](const ::testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

TEST_P(ClipGraphLimitTest, RunsCutByTheLimitJoinIntoTheUninterruptedStream) {
    const LimitCase& limit = GetParam();
    std::vector<dvtest::ClipRange> clips = {Clip(DvSystem::Pal625, 1, 3), Clip(DvSystem::Pal625, 2, 4),
                                            Clip(DvSystem::Pal625, 3, 20, 2, 15)};
    Admit(&clips);
    if (limit.megabytes != 0) {
        ASSERT_EQ(clip.control->SetSizeLimitMB(limit.megabytes), S_OK);
    } else {
        ASSERT_EQ(clip.control->SetSizeLimit(limit.bytes), S_OK);
    }
    BuildGraph();
    const std::vector<dvtest::StreamFrame> stream = dvtest::StreamOf(clips);
    const LONGLONG duration = dvtest::FrameDuration(DvSystem::Pal625);

    size_t joined = 0;
    for (int run = 0; joined < stream.size(); ++run) {
        SCOPED_TRACE(run);
        ASSERT_LT(run, 30) << "the runs make no progress";
        const std::vector<dvtest::GrabbedSample> samples = PlayOnce();
        const size_t expected = std::min<size_t>(limit.framesPerRun, stream.size() - joined);
        // Each run's times start again at 0.
        const std::vector<dvtest::StreamFrame> part(stream.begin() + joined,
                                                    stream.begin() + joined + std::min(expected, samples.size()));
        EXPECT_EQ(samples.size(), expected);
        EXPECT_TRUE(dvtest::SamplesAre(
            std::vector<dvtest::GrabbedSample>(samples.begin(), samples.begin() + part.size()), part, duration));
        if (samples.empty()) break;
        joined += samples.size();
    }
    EXPECT_EQ(joined, stream.size());

    // The list ended with the last run, so the next one starts again with the first clip.
    const std::vector<dvtest::GrabbedSample> again = PlayOnce();
    ASSERT_FALSE(again.empty());
    EXPECT_TRUE(dvtest::SamplesAre({again[0]}, {stream[0]}, duration));
}

// A clip that cannot be read at play time ends the stream and is reported to the graph.
TEST_F(ClipGraphTest, UnreadableClipEndsTheStreamWithErrorAbort) {
    struct Case {
        const char* name;
        HRESULT error;
        size_t framesOfBroken;  // frames of the broken clip delivered before the error
    };
    const Case cases[] = {
        {"deleted", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), 0},
        {"opened without sharing by someone else", HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION), 0},
        {"cut short", E_FAIL, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dvtest::ClipFilter filter;
        ASSERT_EQ(dvtest::CreateClipFilter(&filter), S_OK);
        std::vector<dvtest::ClipRange> clips = {Clip(DvSystem::Pal625, 1, 3), Clip(DvSystem::Pal625, 2, 3),
                                                Clip(DvSystem::Pal625, 3, 3)};
        ASSERT_TRUE(dvtest::AdmitClips(dir, filter.control.Get(), &clips));
        const std::string& broken = clips[1].path;
        UniqueFile blocker;
        if (c.error == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
            ASSERT_TRUE(DeleteFileA(broken.c_str()));
        } else if (c.error == HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION)) {
            blocker.reset(CreateFileA(broken.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(blocker.valid());
        } else {
            dvtest::FixtureRecipe cut = clips[1].recipe;
            cut.damage = dvtest::Damage::TruncatedFrame;
            ASSERT_EQ(dvtest::WriteDvAvi(broken, cut), S_OK);
        }

        dvtest::GrabberGraph run;
        ASSERT_EQ(run.Build(filter.filter.Get()), S_OK);
        ASSERT_TRUE(SUCCEEDED(run.Control()->Run()));
        dvtest::GraphEvent abort;
        ASSERT_TRUE(run.WaitForEvent(EC_ERRORABORT, kWaitMs, &abort));
        EXPECT_EQ(static_cast<HRESULT>(abort.param1), c.error);
        EXPECT_EQ(abort.param2, 0);
        ASSERT_EQ(run.Control()->Stop(), S_OK);

        // The first clip whole, the broken one as far as it could be read, and nothing after.
        std::vector<dvtest::StreamFrame> expected = dvtest::StreamOf({clips[0]});
        const std::vector<dvtest::StreamFrame> brokenFrames = dvtest::StreamOf({clips[1]});
        expected.insert(expected.end(), brokenFrames.begin(), brokenFrames.begin() + c.framesOfBroken);
        EXPECT_TRUE(dvtest::SamplesAre(run.Recorder().Samples(), expected, dvtest::FrameDuration(DvSystem::Pal625)));
        dvtest::ExpectRewoundTo(filter.control.Get(), clips[0]);
        EXPECT_TRUE(dvtest::FileIsFree(clips[0].path));
    }
}

// A clip whose frames end before its admitted range - its file cut short after admission, or
// headers that claim more frames than the file holds - fails the stream: the frames before the
// loss arrive, and the host learns of the error before anything that looks like a completion.
// The renderer still turns the end of the stream into EC_COMPLETE, so a host that waited for
// completion, or stopped at the first EC_COMPLETE, would otherwise take what came for the whole
// list. (The runtime's WaitForCompletion here waits for the renderers' completion alone and
// answers EC_COMPLETE, error or not: the order of the events in the host's queue tells.)
TEST_F(ClipGraphTest, AClipWhoseFramesEndBeforeItsRangeFailsTheStreamBeforeAnyCompletion) {
    // The second of three clips of 3, 5 and 3 frames is the one that loses frames.
    using Damage = std::function<HRESULT(const dvtest::ClipRange&)>;
    const Damage none = [](const dvtest::ClipRange&) { return S_OK; };
    const Damage cutInsideTheLastFrame = [](const dvtest::ClipRange& c) {
        dvtest::FixtureRecipe cut = c.recipe;
        cut.damage = dvtest::Damage::TruncatedFrame;
        return dvtest::WriteDvAvi(c.path, cut);
    };
    const Damage cutBeforeTheThirdFrame = [](const dvtest::ClipRange& c) {
        dvtest::FixtureLayout layout;
        HRESULT hr = dvtest::WriteDvAvi(c.path, c.recipe, &layout);
        if (FAILED(hr)) return hr;
        std::vector<BYTE> bytes = dvtest::ReadWholeFile(c.path);
        bytes.resize(static_cast<size_t>(layout.frameDataOffsets[2] - 8));  // before its chunk header
        return dvtest::WriteWholeFile(c.path, bytes);
    };
    // dwLength of the stream header and dwTotalFrames of the main header say 8.
    const Damage claimEightFrames = [](const dvtest::ClipRange& c) {
        std::vector<BYTE> bytes = dvtest::ReadWholeFile(c.path);
        const dvtest::FixtureMutator chunks(bytes);
        const DWORD claimed = 8;
        const size_t headers[] = {chunks.OffsetOf(mmioFOURCC('s', 't', 'r', 'h')),
                                  chunks.OffsetOf(mmioFOURCC('a', 'v', 'i', 'h'))};
        const size_t fieldOffsets[] = {8 + 32, 8 + 16};
        for (size_t i = 0; i < 2; ++i) {
            if (headers[i] == static_cast<size_t>(-1)) return E_FAIL;
            std::memcpy(&bytes[headers[i] + fieldOffsets[i]], &claimed, sizeof claimed);
        }
        return dvtest::WriteWholeFile(c.path, bytes);
    };
    const struct {
        const char* name;
        Damage beforeAdmission;
        Damage afterAdmission;
        LONGLONG seekFrame;  // of the sequence, before the run
        size_t framesArriving;
    } cases[] = {
        {"cut inside its last frame after admission", none, cutInsideTheLastFrame, 0, 3 + 4},
        {"cut before a frame's chunk after admission", none, cutBeforeTheThirdFrame, 0, 3 + 2},
        {"headers that claim more frames than the file holds", claimEightFrames, none, 0, 3 + 5},
        {"a seek into the frames the headers claim", claimEightFrames, none, 3 + 6, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dvtest::ClipFilter filter;
        ASSERT_EQ(dvtest::CreateClipFilter(&filter), S_OK);
        std::vector<dvtest::ClipRange> clips = {Clip(DvSystem::Pal625, 1, 3), Clip(DvSystem::Pal625, 2, 5),
                                                Clip(DvSystem::Pal625, 3, 3)};
        for (dvtest::ClipRange& range : clips) {
            range.path = dir.File("loss" + std::to_string(range.recipe.fileId) + ".avi");
            ASSERT_EQ(dvtest::WriteDvAvi(range.path, range.recipe), S_OK);
        }
        ASSERT_EQ(c.beforeAdmission(clips[1]), S_OK);
        for (const dvtest::ClipRange& range : clips) {
            ASSERT_EQ(filter.control->AddClip(range.path.c_str(), 0, 0), S_OK);
        }
        ASSERT_EQ(c.afterAdmission(clips[1]), S_OK);

        dvtest::GrabberGraph run;
        ASSERT_EQ(run.Build(filter.filter.Get()), S_OK);
        if (c.seekFrame != 0) {
            ComPtr<IMediaSeeking> seeking;
            ASSERT_EQ(run.Graph()->QueryInterface(IID_PPV_ARGS(&seeking)), S_OK);
            LONGLONG current = c.seekFrame * dvtest::FrameDuration(DvSystem::Pal625);
            ASSERT_EQ(
                seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
                S_OK);
        }
        ASSERT_TRUE(SUCCEEDED(run.Control()->Run()));
        ASSERT_TRUE(run.WaitForEvent(EC_COMPLETE, kWaitMs)) << "the stream did not end";
        run.CollectEvents(100);
        long firstEnd = 0;
        for (const dvtest::GraphEvent& event : run.EventsSeen()) {
            if (event.code != EC_ERRORABORT && event.code != EC_COMPLETE) continue;
            firstEnd = event.code;
            break;
        }
        EXPECT_EQ(firstEnd, EC_ERRORABORT) << "the host saw a completion before the error";
        dvtest::GraphEvent abort;
        ASSERT_TRUE(run.WaitForEvent(EC_ERRORABORT, 0, &abort));
        EXPECT_EQ(static_cast<HRESULT>(abort.param1), E_FAIL);
        EXPECT_EQ(run.CountEvents(EC_ERRORABORT), 1u);
        ASSERT_EQ(run.Control()->Stop(), S_OK);
        const std::vector<dvtest::StreamFrame> stream = dvtest::StreamOf(clips);
        const std::vector<dvtest::StreamFrame> arriving(stream.begin(), stream.begin() + c.framesArriving);
        EXPECT_TRUE(dvtest::SamplesAre(run.Recorder().Samples(), arriving, dvtest::FrameDuration(DvSystem::Pal625)));
    }
}

// The end-of-clip message of a clip is posted just before the next clip is opened, so it is
// waiting in the window's queue by the time that clip's first frame reaches the grabber; the
// last clip's message comes with the end of the stream.
TEST_F(ClipGraphTest, EndOfClipMessageReachesTheWindowAsTheNextClipBegins) {
    std::vector<dvtest::ClipRange> clips = {Clip(DvSystem::Pal625, 1, 3), Clip(DvSystem::Pal625, 2, 6, 4, 2),
                                            Clip(DvSystem::Pal625, 3, 4)};
    Admit(&clips);
    dvtest::MessageWindow window;
    ASSERT_NE(window.Handle(), nullptr);
    ASSERT_EQ(clip.control->SetNotifyWindow(window.Handle(), kClipEndMessage), S_OK);
    BuildGraph();

    // The stream waits at the first frame of every clip until the test thread has looked.
    const std::vector<size_t> clipStarts = {0, 3, 5};
    SyncEvent atClipStart(SyncEvent::Reset::Automatic);
    SyncEvent lookedAt(SyncEvent::Reset::Automatic);
    graph->Recorder().SetSampleHook([&](size_t index) {
        if (std::find(clipStarts.begin(), clipStarts.end(), index) == clipStarts.end()) return;
        atClipStart.Set();
        lookedAt.Wait(kWaitMs);
    });
    ASSERT_TRUE(SUCCEEDED(graph->Control()->Run()));
    for (size_t ended = 0; ended < clipStarts.size(); ++ended) {
        SCOPED_TRACE("clip " + std::to_string(ended));
        ASSERT_TRUE(atClipStart.Wait(kWaitMs));
        MSG waiting = {};
        if (ended > 0) {
            ASSERT_TRUE(PeekMessageW(&waiting, window.Handle(), kClipEndMessage, kClipEndMessage, PM_NOREMOVE));
            EXPECT_EQ(waiting.wParam, 0u);
            EXPECT_EQ(waiting.lParam, 0);
        }
        EXPECT_EQ(window.Count(kClipEndMessage), ended) << "one message per clip that has ended";
        lookedAt.Set();
    }
    ASSERT_TRUE(graph->WaitForEvent(EC_COMPLETE, kWaitMs));
    EXPECT_TRUE(window.WaitForCount(kClipEndMessage, clips.size(), kWaitMs));
    EXPECT_EQ(window.Count(kClipEndMessage), clips.size());
    graph->Recorder().SetSampleHook(nullptr);
    ASSERT_EQ(graph->Control()->Stop(), S_OK);
    EXPECT_TRUE(dvtest::SamplesAre(graph->Recorder().Samples(), dvtest::StreamOf(clips),
                                   dvtest::FrameDuration(DvSystem::Pal625)));
}

// source -> Sample Grabber -> recording sink: the grabber passes end-of-stream and flushes on,
// and the sink shows them in order with the samples.
class ClipSinkGraphTest : public ClipGraphTest {
protected:
    void TearDown() override {
        if (sinkControl) sinkControl->Stop();
        sinkControl.Reset();
        sinkGraph.Reset();
        grabber.Reset();
        sink.reset();
        ClipGraphTest::TearDown();
    }
    void Connect() {
        ASSERT_EQ(dvtest::CreateClocklessGraph(&sinkGraph), S_OK);
        ASSERT_EQ(sinkGraph.As(&sinkControl), S_OK);
        sink = std::make_unique<dvtest::RecordingSink>();
        ASSERT_EQ(dvtest::CreateRuntimeFilter(CLSID_SampleGrabber, &grabber), S_OK);
        ASSERT_EQ(dvtest::ConnectChain(sinkGraph.Get(), {clip.filter.Get(), grabber.Get(), sink->Filter()}), S_OK);
    }

    ComPtr<IGraphBuilder> sinkGraph;
    ComPtr<IMediaControl> sinkControl;
    ComPtr<IBaseFilter> grabber;
    std::unique_ptr<dvtest::RecordingSink> sink;
};

TEST_F(ClipSinkGraphTest, ByteLimitEndsEachRunWithEndOfStreamAndAFlushAndTheNextRunResumes) {
    std::vector<dvtest::ClipRange> clips = {Clip(DvSystem::Pal625, 1, 5), Clip(DvSystem::Pal625, 2, 2)};
    Admit(&clips);
    ASSERT_EQ(clip.control->SetSizeLimit(5 * kPalFrameBytes / 2), S_OK);
    Connect();

    struct Frame {
        DWORD fileId;
        DWORD frameIndex;
    };
    struct Run {
        std::vector<Frame> frames;
        bool limited;    // end-of-stream, then begin-flush and end-flush; else end-of-stream only
        bool firstHeld;  // the clip files the engine still holds open after the stop
        bool secondHeld;
    };
    const Run runs[] = {
        {{{1, 0}, {1, 1}}, true, true, false}, {{{1, 2}, {1, 3}}, true, true, false},
        {{{1, 4}, {2, 0}}, true, false, true},  // the limit cuts the run across a clip boundary
        {{{2, 1}}, false, false, false},        // the end of the list lets go of everything
        {{{1, 0}, {1, 1}}, true, true, false},  // and the next run starts from the first clip
    };
    const LONGLONG duration = dvtest::FrameDuration(DvSystem::Pal625);
    int number = 0;
    for (const Run& run : runs) {
        SCOPED_TRACE("run " + std::to_string(number++));
        sink->Pin().Clear();
        ASSERT_TRUE(SUCCEEDED(sinkControl->Run()));
        ASSERT_TRUE(sink->Pin().WaitFor(dvtest::SinkEvent::EndOfStream, 1, kWaitMs));
        if (run.limited) {
            ASSERT_TRUE(sink->Pin().WaitFor(dvtest::SinkEvent::EndFlush, 1, kWaitMs));
        }
        // The stop joins the worker, so nothing more arrives after it.
        ASSERT_EQ(sinkControl->Stop(), S_OK);

        const std::vector<dvtest::SinkRecord> records = sink->Pin().Records();
        std::vector<dvtest::SinkEvent> ends = {dvtest::SinkEvent::EndOfStream};
        if (run.limited) ends.insert(ends.end(), {dvtest::SinkEvent::BeginFlush, dvtest::SinkEvent::EndFlush});
        ASSERT_EQ(records.size(), run.frames.size() + ends.size());
        for (size_t i = 0; i < run.frames.size(); ++i) {
            const dvtest::SinkRecord& sample = records[i];
            EXPECT_EQ(sample.event, dvtest::SinkEvent::Sample) << i;
            EXPECT_EQ(sample.fileId, run.frames[i].fileId) << i;
            EXPECT_EQ(sample.frameIndex, run.frames[i].frameIndex) << i;
            // Every run's times start again at 0.
            EXPECT_EQ(sample.start, static_cast<LONGLONG>(i) * duration) << i;
            EXPECT_EQ(sample.stop, static_cast<LONGLONG>(i + 1) * duration) << i;
        }
        for (size_t i = 0; i < ends.size(); ++i) EXPECT_EQ(records[run.frames.size() + i].event, ends[i]) << i;
        EXPECT_EQ(dvtest::FileIsFree(clips[0].path), !run.firstHeld);
        EXPECT_EQ(dvtest::FileIsFree(clips[1].path), !run.secondHeld);
    }
}

// A filter that is paused holds an end of stream until it runs, and a flush takes it back: a
// run cut by the limit in a graph that has not started running yet ends only once it runs, or
// not at all when it is stopped first, and either way the next run resumes after its frames.
TEST_F(ClipSinkGraphTest, ByteLimitInAPausedGraphEndsTheRunOnlyOnceTheGraphRuns) {
    std::vector<dvtest::ClipRange> clips = {Clip(DvSystem::Pal625, 1, 8)};
    Admit(&clips);
    ASSERT_EQ(clip.control->SetSizeLimit(5 * kPalFrameBytes / 2), S_OK);
    Connect();
    const dvtest::SinkEvent limitedEnd[] = {dvtest::SinkEvent::EndOfStream, dvtest::SinkEvent::BeginFlush,
                                            dvtest::SinkEvent::EndFlush};
    const struct {
        const char* name;
        bool runs;  // the graph runs after the pause; else it is stopped
    } cases[] = {{"paused, then run", true}, {"paused, then stopped", false}};
    DWORD nextFrame = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink->Pin().Clear();
        ASSERT_EQ(sinkControl->Pause(), S_OK);
        // The sink takes samples while paused; the worker then reaches the limit at once.
        ASSERT_TRUE(sink->Pin().WaitFor(dvtest::SinkEvent::Sample, 2, kWaitMs));
        Sleep(100);
        EXPECT_EQ(sink->Pin().CountOf(dvtest::SinkEvent::EndOfStream), 0u);
        EXPECT_EQ(sink->Pin().CountOf(dvtest::SinkEvent::BeginFlush), 0u);
        if (c.runs) {
            ASSERT_TRUE(SUCCEEDED(sinkControl->Run()));
            ASSERT_TRUE(sink->Pin().WaitFor(dvtest::SinkEvent::EndFlush, 1, kWaitMs));
        }
        ASSERT_EQ(sinkControl->Stop(), S_OK);

        const std::vector<dvtest::SinkRecord> records = sink->Pin().Records();
        const size_t ends = c.runs ? 3 : 0;
        ASSERT_EQ(records.size(), 2 + ends);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(records[i].event, dvtest::SinkEvent::Sample) << i;
            EXPECT_EQ(records[i].frameIndex, nextFrame + i) << i;
        }
        for (size_t i = 0; i < ends; ++i) EXPECT_EQ(records[2 + i].event, limitedEnd[i]) << i;
        nextFrame += 2;
    }
    // The stopped run kept its place too.
    sink->Pin().Clear();
    ASSERT_TRUE(SUCCEEDED(sinkControl->Run()));
    ASSERT_TRUE(sink->Pin().WaitFor(dvtest::SinkEvent::EndFlush, 1, kWaitMs));
    ASSERT_EQ(sinkControl->Stop(), S_OK);
    const std::vector<dvtest::SinkRecord> records = sink->Pin().Records();
    ASSERT_GE(records.size(), 1u);
    EXPECT_EQ(records[0].frameIndex, nextFrame);
}

}  // namespace
