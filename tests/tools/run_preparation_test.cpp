#include "dvseq/run_preparation.h"

#include <gtest/gtest.h>

using namespace dvclip;

namespace {

// Outputs named by their clips keep every character of the clips' names, and names the file
// system would take for one (its case folding goes beyond ASCII) get numbers.
TEST(NamesByClip, KeepsTheClipsNamesAndNumbersThoseTheFileSystemTakesForOne) {
    const std::vector<std::wstring> names =
        NamesByClip(L"C:\\out\\\u51FA\u529B.avi", {L"Z:\\a\\\u65E5\u672C.avi", L"Z:\\b\\caf\u00C9.dv",
                                                    L"Z:\\c\\CAF\u00E9.avi", L"Z:\\d\\\u65E5\u672C"});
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
        {{L"x\\B.dv", L"y\\b.avi", L"b-2.avi", L"B-3.avi"}, {L"OUT-B.avi", L"OUT-b-2.avi", L"OUT-b-2-2.avi", L"OUT-B-3.avi"}},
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
    const std::vector<std::wstring> expected = {
        L"C:\\out\\tape-2004.07.15_14-30-00.avi", L"C:\\out\\tape-2004.07.15_14-30-00-2.avi",
        L"C:\\out\\tape-2004.07.15_14-30-05.avi", L"C:\\out\\tape-004.avi"};
    EXPECT_EQ(expected, names);
}

}  // namespace
