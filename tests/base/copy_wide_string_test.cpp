/*
 * Checks a bounded wide-string copy against a table of sources and capacities. Each case copies
 * into a larger buffer prefilled with a marker, then compares the text and looks for the marker in
 * every element after the terminator, so a write past the result shows up.
 */
#include "base/copy_wide_string.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <ostream>
#include <string>

using namespace dvclip;

namespace {

struct CopyCase {
    const wchar_t* source;
    size_t capacity;
    const wchar_t* expected;  // null: the destination is left as it was
};

// GoogleTest finds this by argument type and uses it to print a failing case's parameter.
void PrintTo(const CopyCase& c, std::ostream* os) { *os << "capacity " << c.capacity; }

class CopyWideStringTest : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyWideStringTest, StaysTerminatedWithinTheCapacityAndWritesNothingBeyondIt) {
    const CopyCase& c = GetParam();
    constexpr size_t bufferSize = 16;
    constexpr wchar_t untouched = L'#';
    wchar_t buffer[bufferSize];
    wmemset(buffer, untouched, bufferSize);

    EXPECT_EQ(CopyWideString(buffer, c.source, c.capacity), buffer);

    size_t written = 0;
    if (c.expected != nullptr) {
        EXPECT_EQ(std::wstring(buffer), std::wstring(c.expected));
        written = wcslen(c.expected) + 1;
    }
    // With a null expectation written stays 0, so the whole buffer must be unchanged.
    for (size_t i = written; i < bufferSize; ++i) EXPECT_EQ(buffer[i], untouched) << "index " << i;
}

// The capacity counts the terminator: 6 cuts Output to five letters, 7 just fits.
INSTANTIATE_TEST_SUITE_P(Capacities, CopyWideStringTest,
                         ::testing::Values(CopyCase{L"Output", 0, nullptr}, CopyCase{L"Output", 1, L""},
                                           CopyCase{L"Output", 4, L"Out"}, CopyCase{L"Output", 6, L"Outpu"},
                                           CopyCase{L"Output", 7, L"Output"}, CopyCase{L"Output", 12, L"Output"},
                                           CopyCase{L"", 5, L""}));

}  // namespace
