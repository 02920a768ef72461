#include "dvseq/clip_probe.h"

#include <gtest/gtest.h>

using namespace dvclip;

namespace {

constexpr DWORD kPalSource = 0x00200000 | 0xD0C0;  // AAUX source pack of 625/50 SD
constexpr DWORD kNtscSource = 0x0000C0C0;          // and of 525/60 SD

// A type-1 DV AVI whose stream holds frames [start, start + length).
ClipProbe DvClip(DWORD start, DWORD length, DWORD auxSource = kPalSource) {
    ClipProbe probe;
    probe.verdict = ClipProbe::Verdict::Examined;
    probe.stream.verdict = DvFileVerdict::Taken;
    probe.stream.facts.streamCount = 1;
    probe.stream.facts.firstStream.type = mmioFOURCC('i', 'a', 'v', 's');
    probe.stream.facts.firstStream.handler = mmioFOURCC('d', 'v', 's', 'd');
    probe.stream.facts.firstStream.formatSize = sizeof(DVINFO);
    probe.stream.facts.start = start;
    probe.stream.facts.length = length;
    probe.stream.facts.scale = 1;
    probe.stream.facts.rate = 25;
    probe.stream.dvInfo.dwDVAAuxSrc = auxSource;
    return probe;
}

ClipProbe WithVerdict(ClipProbe::Verdict verdict, HRESULT openError = S_OK) {
    ClipProbe probe;
    probe.verdict = verdict;
    probe.openError = openError;
    return probe;
}

// A file the reader refused.
ClipProbe Refused(DvFileVerdict verdict, DvFileKind kind = DvFileKind::Type1Avi) {
    ClipProbe probe = DvClip(0, 100);
    probe.stream.verdict = verdict;
    probe.stream.facts.kind = kind;
    return probe;
}

// An AVI whose first stream is not DV, and that has no DV video stream.
ClipProbe OtherStream(FOURCC type, FOURCC handler, DWORD formatSize) {
    ClipProbe probe = Refused(DvFileVerdict::NoDvStream);
    probe.stream.facts.firstStream.type = type;
    probe.stream.facts.firstStream.handler = handler;
    probe.stream.facts.firstStream.formatSize = formatSize;
    return probe;
}

ClipProbe WithoutStreams() {
    ClipProbe probe = Refused(DvFileVerdict::NoDvStream);
    probe.stream.facts.streamCount = 0;
    return probe;
}

struct RangeCase {
    const char* name;
    DWORD start, length;       // the stream
    DWORD firstFrame, frameCount;
    const char* problem;       // empty: the range fits
};

class ClipRange : public testing::TestWithParam<RangeCase> {};

TEST_P(ClipRange, FitsOrSaysWhereTheClipsFramesAre) {
    const RangeCase& c = GetParam();
    EXPECT_EQ(c.problem, RangeOutsideClip(DvClip(c.start, c.length), c.firstFrame, c.frameCount));
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, ClipRange,
    testing::Values(RangeCase{"WholeClip", 0, 50, 0, 0, ""},
                    RangeCase{"UpToTheLastFrame", 0, 50, 40, 10, ""},
                    RangeCase{"LastFrameToTheEnd", 0, 50, 49, 0, ""},
                    RangeCase{"OneFramePastTheEnd", 0, 50, 41, 10,
                              "frames 41 to 50 lie outside the clip, whose frames are 0 to 49 (50 frames)"},
                    RangeCase{"StartsAtTheEnd", 0, 50, 50, 0,
                              "frames from 50 on lie outside the clip, whose frames are 0 to 49 (50 frames)"},
                    RangeCase{"CountAboveTheLength", 0, 50, 0, 51,
                              "frames 0 to 50 lie outside the clip, whose frames are 0 to 49 (50 frames)"},
                    // A first frame of 0 stands for the stream's start, which need not be 0.
                    RangeCase{"ZeroMeansTheStreamsStart", 10, 20, 0, 20, ""},
                    RangeCase{"BeforeTheStreamsStart", 10, 20, 5, 3,
                              "frames 5 to 7 lie outside the clip, whose frames are 10 to 29 (20 frames)"},
                    RangeCase{"EmptyStream", 0, 0, 0, 0, "frames from 0 on lie outside the clip, which holds no frames"},
                    // Far beyond 32 bits when added up: no wrap makes it fit.
                    RangeCase{"SumPastThirtyTwoBits", 0, 50, 0xFFFFFFF0u, 0x20,
                              "frames 4294967280 to 4294967311 lie outside the clip, whose frames are 0 to 49 (50 frames)"}),
    [](const testing::TestParamInfo<RangeCase>& info) { return info.param.name; });

struct RefusalCase {
    const char* name;
    ClipProbe probe;
    DWORD firstFrame, frameCount;
    HRESULT addResult;
    bool afterPalClip;   // a PAL clip was admitted before
    const char* reason;  // the start of what the user reads
};

class RefusalReason : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalReason, NamesTheCauseTheProbeSees) {
    const RefusalCase& c = GetParam();
    const ClipProbe first = DvClip(0, 100, kPalSource);
    const std::string reason =
        ExplainRefusal(c.probe, c.firstFrame, c.frameCount, c.addResult, c.afterPalClip ? &first : nullptr);
    EXPECT_EQ(0u, reason.find(c.reason)) << reason;
}

INSTANTIATE_TEST_SUITE_P(
    Causes, RefusalReason,
    testing::Values(
        RefusalCase{"NotFound", WithVerdict(ClipProbe::Verdict::NotFound), 0, 0, E_FAIL, false, "not found"},
        RefusalCase{"Unreadable", WithVerdict(ClipProbe::Verdict::Unreadable, E_ACCESSDENIED), 0, 0, E_FAIL, false,
                    "cannot be opened: 0x80070005"},
        RefusalCase{"Folder", WithVerdict(ClipProbe::Verdict::Folder), 0, 0, E_FAIL, false, "a folder"},
        RefusalCase{"NotDv", Refused(DvFileVerdict::NotRecognised), 0, 0, E_FAIL, false,
                    "not a DV file: neither an AVI file nor DV frames; taken are type-1 DV AVI"},
        RefusalCase{"DamagedStructure", Refused(DvFileVerdict::Damaged), 0, 0, E_FAIL, false, "a damaged AVI file"},
        RefusalCase{"NoStream", WithoutStreams(), 0, 0, E_FAIL, false, "an AVI file without streams"},
        RefusalCase{"OtherVideo", OtherStream(streamtypeVIDEO, mmioFOURCC('M', 'J', 'P', 'G'), 40), 0, 0, E_FAIL,
                    false, "an AVI file without a DV stream: its first stream is 'vids' with handler 'MJPG'; taken are"},
        RefusalCase{"DvsdWithoutDvInfo", OtherStream(mmioFOURCC('i', 'a', 'v', 's'), mmioFOURCC('d', 'v', 's', 'd'), 40),
                    0, 0, E_FAIL, false,
                    "an AVI file without a DV stream: its first stream is 'iavs' with handler 'dvsd' and a format of 40 "
                    "bytes, not a 32-byte DVINFO"},
        RefusalCase{"TypeTwoNotWholeFrames", Refused(DvFileVerdict::NotWholeFrames, DvFileKind::Type2Avi), 0, 0,
                    E_FAIL, false, "a type-2 DV AVI whose DV stream's chunks are not whole SD DV frames"},
        RefusalCase{"RawOtherFrames", Refused(DvFileVerdict::NotWholeFrames, DvFileKind::RawDv), 0, 0, E_FAIL, false,
                    "a raw DV file whose frames are not 25 Mbit/s SD DV frames"},
        RefusalCase{"RawShort", Refused(DvFileVerdict::NoFrame, DvFileKind::RawDv), 0, 0, E_FAIL, false,
                    "a raw DV file shorter than one frame"},
        RefusalCase{"NoFrameRate", Refused(DvFileVerdict::NoFrameRate), 0, 0, E_FAIL, false,
                    "its stream header gives no frame rate"},
        RefusalCase{"OutsideTheStream", DvClip(0, 50), 45, 10, E_FAIL, false, "frames 45 to 54 lie outside"},
        RefusalCase{"OtherSystem", DvClip(0, 50, kNtscSource), 0, 0, E_FAIL, true,
                    "another DV system (525/60 NTSC) than the first clip's (625/50 PAL)"},
        // Same system as the first clip, range inside: the probe sees nothing wrong.
        RefusalCase{"NothingTheProbeSees", DvClip(0, 50), 0, 0, E_FAIL, true, "refused by the filter (0x80004005"},
        RefusalCase{"EmptyStream", DvClip(0, 0), 0, 0, E_FAIL, false, "the clip holds no frames"},
        RefusalCase{"PathTooLong", DvClip(0, 50), 0, 0, E_INVALIDARG, false, "the path is too long"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

}  // namespace
