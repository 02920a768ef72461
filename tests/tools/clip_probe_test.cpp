#include "dvseq/clip_probe.h"

#include <gtest/gtest.h>

using namespace dvclip;

namespace {

constexpr DWORD kPalSource = 0x00200000 | 0xD0C0;  // AAUX source pack of 625/50 SD
constexpr DWORD kNtscSource = 0x0000C0C0;          // and of 525/60 SD

// A type-1 DV AVI whose stream holds frames [start, start + length).
ClipProbe DvClip(DWORD start, DWORD length, DWORD auxSource = kPalSource) {
    ClipProbe probe;
    probe.verdict = ClipProbe::Verdict::StreamRead;
    probe.streamType = mmioFOURCC('i', 'a', 'v', 's');
    probe.handler = mmioFOURCC('d', 'v', 's', 'd');
    probe.start = start;
    probe.length = length;
    probe.scale = 1;
    probe.rate = 25;
    probe.formatSize = sizeof(DVINFO);
    probe.dvInfo.dwDVAAuxSrc = auxSource;
    return probe;
}

ClipProbe WithVerdict(ClipProbe::Verdict verdict, HRESULT openError = S_OK) {
    ClipProbe probe;
    probe.verdict = verdict;
    probe.openError = openError;
    return probe;
}

ClipProbe VideoStream(FOURCC handler) {
    ClipProbe probe = DvClip(0, 100);
    probe.streamType = streamtypeVIDEO;
    probe.handler = handler;
    probe.formatSize = 40;  // a BITMAPINFOHEADER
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
        RefusalCase{"NotAvi", WithVerdict(ClipProbe::Verdict::NotAvi), 0, 0, E_FAIL, false, "not an AVI file"},
        RefusalCase{"DamagedAvi", WithVerdict(ClipProbe::Verdict::AviUnreadable, AVIERR_FILEREAD), 0, 0, E_FAIL,
                    false, "not a readable AVI file: 0x8004406D The AVI file cannot be read"},
        RefusalCase{"DamagedStructure", WithVerdict(ClipProbe::Verdict::Damaged), 0, 0, E_FAIL, false,
                    "a damaged AVI file"},
        RefusalCase{"FirstRiffTooLarge", WithVerdict(ClipProbe::Verdict::FirstRiffTooLarge), 0, 0, E_FAIL, false,
                    "its first RIFF is larger than 2 GiB"},
        RefusalCase{"NoStream", WithVerdict(ClipProbe::Verdict::NoStream), 0, 0, E_FAIL, false,
                    "an AVI file without streams"},
        RefusalCase{"TypeTwoDv", VideoStream(mmioFOURCC('d', 'v', 's', 'd')), 0, 0, E_FAIL, false,
                    "not a type-1 DV AVI: a type-2 DV AVI (DV video 'dvsd'"},
        RefusalCase{"TypeTwoDvUpperCase", VideoStream(mmioFOURCC('D', 'V', 'S', 'D')), 0, 0, E_FAIL, false,
                    "not a type-1 DV AVI: a type-2 DV AVI (DV video 'DVSD'"},
        RefusalCase{"OtherVideo", VideoStream(mmioFOURCC('M', 'J', 'P', 'G')), 0, 0, E_FAIL, false,
                    "not a type-1 DV AVI: its first stream is video 'MJPG', not DV"},
        RefusalCase{"OutsideTheStream", DvClip(0, 50), 45, 10, E_FAIL, false, "frames 45 to 54 lie outside"},
        RefusalCase{"OtherSystem", DvClip(0, 50, kNtscSource), 0, 0, E_FAIL, true,
                    "another DV system (525/60 NTSC) than the first clip's (625/50 PAL)"},
        // Same system as the first clip, range inside: the probe sees nothing wrong.
        RefusalCase{"NothingTheProbeSees", DvClip(0, 50), 0, 0, E_FAIL, true, "refused by the filter (0x80004005"},
        RefusalCase{"PathTooLong", DvClip(0, 50), 0, 0, E_INVALIDARG, false, "the path is too long"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

}  // namespace
