// Captions of recording date and time and timecode on an output's timeline: where each caption
// begins and ends (every second of the recorder's clock, every break, at most a second each),
// the two formats' timing, and the names of a split output's caption files.
#include "dvseq/inspect/captions.h"

#include <gtest/gtest.h>

#include <vector>

using namespace dvclip;

namespace {

// Frames of a PAL recording from 2005-06-01 12:00:00 and timecode 10:00:00:00, its clock
// ticking at frame `tick` and every 25 frames after.
std::vector<CaptionFrame> Recording(size_t frames, size_t tick) {
    std::vector<CaptionFrame> out(frames);
    for (size_t n = 0; n < frames; ++n) {
        CaptionFrame& f = out[n];
        f.hasRecorded = true;
        f.recorded = {2005, 6, 1, 12, 0, std::uint8_t(n < tick ? 0 : 1 + (n - tick) / 25)};
        f.hasTimecode = true;
        f.timecode.hours = 10;
        f.timecode.seconds = std::uint8_t(n / 25);
        f.timecode.frames = std::uint8_t(n % 25);
    }
    return out;
}

TEST(Captions, BeginAtEveryTickAndBreakAndLastAtMostASecond) {
    std::vector<CaptionFrame> frames = Recording(60, 10);
    frames[50].breakHere = true;
    for (size_t n = 50; n < 60; ++n) frames[n].recorded.hours = 18;  // another recording
    EXPECT_EQ(CaptionText(frames, 0, 60, DvSystem::Pal625, CaptionFormat::Srt),
              "1\n00:00:00,000 --> 00:00:00,400\n2005-06-01 12:00:00\n10:00:00:00\n\n"
              "2\n00:00:00,400 --> 00:00:01,400\n2005-06-01 12:00:01\n10:00:00:10\n\n"
              "3\n00:00:01,400 --> 00:00:02,000\n2005-06-01 12:00:02\n10:00:01:10\n\n"
              "4\n00:00:02,000 --> 00:00:02,400\n2005-06-01 18:00:02\n10:00:02:00\n\n");
}

TEST(Captions, HoldASecondAtMostWhereTheClockDoesNotTell) {
    std::vector<CaptionFrame> frames = Recording(40, 0);
    for (CaptionFrame& f : frames) f.hasRecorded = false;
    EXPECT_EQ(CaptionText(frames, 0, 40, DvSystem::Pal625, CaptionFormat::Vtt),
              "WEBVTT\n\n"
              "00:00:00.000 --> 00:00:01.000\nno recording date\n10:00:00:00\n\n"
              "00:00:01.000 --> 00:00:01.600\nno recording date\n10:00:01:00\n\n");
}

TEST(Captions, TimeAPartFromItsOwnStartAtTheSystemsRate) {
    std::vector<CaptionFrame> frames = Recording(100, 0);
    for (CaptionFrame& f : frames) f.recorded.seconds = 0;  // one clock second: a caption per 30 frames
    const std::string text = CaptionText(frames, 40, 31, DvSystem::Ntsc525, CaptionFormat::Srt);
    EXPECT_EQ(text.substr(0, text.find("\n\n") + 2),
              "1\n00:00:00,000 --> 00:00:01,001\n2005-06-01 12:00:00\n10:00:01:15\n\n");
    EXPECT_NE(text.find("2\n00:00:01,001 --> 00:00:01,034\n"), std::string::npos) << text;
}

TEST(Captions, NameEachPartsFileAfterThePart) {
    struct {
        const wchar_t* captions;
        const wchar_t* part;
        const wchar_t* expected;
    } cases[] = {
        {L"D:\\subs\\film.srt", L"D:\\out\\film-002.avi", L"D:\\subs\\film-002.srt"},
        {L"C:\\x\\notes.VTT", L"C:\\y\\tape-beach-2.dv", L"C:\\x\\tape-beach-2.VTT"},
        {L"film.srt", L"Z:\\a.b\\part", L"part.srt"},
    };
    for (const auto& c : cases) EXPECT_EQ(CaptionPathOfPart(c.captions, c.part), c.expected) << c.part;
    CaptionFormat format;
    EXPECT_TRUE(CaptionFormatOf(L"a.SRT", &format) && format == CaptionFormat::Srt);
    EXPECT_TRUE(CaptionFormatOf(L"a.vtt", &format) && format == CaptionFormat::Vtt);
    EXPECT_FALSE(CaptionFormatOf(L"a.txt", &format));
}

}  // namespace
