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

}  // namespace
