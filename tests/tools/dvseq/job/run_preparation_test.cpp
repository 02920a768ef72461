#include "dvseq/job/run_preparation.h"

#include <gtest/gtest.h>

using namespace dvclip;

namespace {

// Outputs named by their clips keep every character of the clips' names, and names the file
// system would take for one (its case folding goes beyond ASCII) get numbers.
TEST(NamesByClip, KeepsTheClipsNamesAndNumbersThoseTheFileSystemTakesForOne) {
    const std::vector<std::wstring> names = NamesByClip(
        L"C:\\out\\\u51FA\u529B.avi",
        {L"Z:\\a\\\u65E5\u672C.avi", L"Z:\\b\\caf\u00C9.dv", L"Z:\\c\\CAF\u00E9.avi", L"Z:\\d\\\u65E5\u672C"});
    const std::vector<std::wstring> expected = {
        L"C:\\out\\\u51FA\u529B-\u65E5\u672C.avi",
        L"C:\\out\\\u51FA\u529B-caf\u00C9.avi",
        L"C:\\out\\\u51FA\u529B-CAF\u00E9-2.avi",
        L"C:\\out\\\u51FA\u529B-\u65E5\u672C-2.avi",
    };
    EXPECT_EQ(expected, names);
}

// A clip whose own name is what a second range of another would be numbered, in any case, takes
// no name given already.
TEST(NamesByClip, GivesEveryOutputANameOfItsOwn) {
    const struct {
        std::vector<std::wstring> clips;
        std::vector<std::wstring> names;
    } cases[] = {
        {{L"a.avi", L"a.avi", L"a-2.avi"}, {L"OUT-a.avi", L"OUT-a-2.avi", L"OUT-a-2-2.avi"}},
        {{L"a-2.avi", L"a.avi", L"A.avi"}, {L"OUT-a-2.avi", L"OUT-a.avi", L"OUT-A-3.avi"}},
        {{L"x\\B.dv", L"y\\b.avi", L"b-2.avi", L"B-3.avi"},
         {L"OUT-B.avi", L"OUT-b-2.avi", L"OUT-b-2-2.avi", L"OUT-B-3.avi"}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.names, NamesByClip(L"OUT.avi", c.clips));
}

// --name-by-date: the recording date and time as capture tools write it, unique when scenes
// share a second, and the part's number for frames that carry no date.
TEST(DateName, NamesPartsByTheirRecordingDateAndTime) {
    DvFramePacks dated;
    dated.hasRecorded = true;
    dated.recorded = {2004, 7, 15, 14, 30, 0};
    DvFramePacks later = dated;
    later.recorded.seconds = 5;
    const DvFramePacks undated;
    EXPECT_EQ(L"2004.07.15_14-30-00", DateName(dated, 1));
    EXPECT_EQ(L"007", DateName(undated, 7));
    const std::vector<std::wstring> names = UniquePartNames(
        L"C:\\out\\tape.avi", {DateName(dated, 1), DateName(dated, 2), DateName(later, 3), DateName(undated, 4)});
    const std::vector<std::wstring> expected = {L"C:\\out\\tape-2004.07.15_14-30-00.avi",
                                                L"C:\\out\\tape-2004.07.15_14-30-00-2.avi",
                                                L"C:\\out\\tape-2004.07.15_14-30-05.avi", L"C:\\out\\tape-004.avi"};
    EXPECT_EQ(expected, names);
}

}  // namespace

namespace {

DvFramePacks Packs(bool sound, std::uint32_t rate, std::uint8_t channels, bool aspectKnown, std::uint8_t aspect) {
    DvFramePacks packs;
    packs.hasAudio = sound;
    if (sound) packs.audio = {rate, channels, 16};
    packs.hasDisplayMode = aspectKnown;
    packs.displayMode = aspect;
    return packs;
}

// What a join changes of what a decoder takes from the first frames; a value no frame tells is
// no change, but sound that stops or starts is.
TEST(JoinChanges, NamesWhatADecoderTakesFromTheFirstFrames) {
    const struct {
        DvFramePacks before, after;
        std::string changes;
    } cases[] = {
        {Packs(true, 48000, 2, true, kDvDisplay4x3), Packs(true, 48000, 2, true, kDvDisplay4x3), ""},
        {Packs(true, 48000, 2, true, kDvDisplay4x3), Packs(false, 0, 0, true, kDvDisplay4x3),
         "the sound (frames with sound to frames without)"},
        {Packs(false, 0, 0, true, kDvDisplay4x3), Packs(true, 32000, 2, true, kDvDisplay4x3),
         "the sound (frames without sound to frames with)"},
        {Packs(true, 48000, 2, true, kDvDisplay4x3), Packs(true, 32000, 4, false, 0),
         "the audio rate (48 kHz to 32 kHz) and the audio channels (2 to 4)"},
        {Packs(false, 0, 0, true, kDvDisplay4x3), Packs(true, 48000, 2, true, kDvDisplay16x9),
         "the sound (frames without sound to frames with) and the aspect ratio (4:3 to 16:9)"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.changes, JoinChanges(c.before, c.after));
}

}  // namespace
