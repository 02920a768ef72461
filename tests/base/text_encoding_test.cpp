#include "base/text_encoding.h"

#include "base/platform.h"

#include <gtest/gtest.h>

using namespace dvclip;

namespace {

TEST(IsUtf8, TellsWellFormedUtf8FromOtherBytes) {
    const struct {
        const char* text;
        bool utf8;
    } cases[] = {
        {"plain.avi", true},
        {"caf\xC3\xA9.avi", true},               // é
        {"\xE6\x97\xA5\xE6\x9C\xAC.avi", true},  // 日本
        {"\xEF\xBB\xBFlist", true},              // a byte order mark
        {"\xF0\x9F\x8E\xAC.dv", true},           // beyond the BMP: a surrogate pair
        {"caf\xE9.avi", false},                  // é in Windows-1252
        {"\xE6\x97", false},                     // cut inside a character
        {"\xC0\xAF", false},                     // an overlong '/'
        {"\xED\xA0\x80", false},                 // an encoded surrogate
        {"\xF4\x90\x80\x80", false},             // past U+10FFFF
    };
    for (const auto& c : cases) EXPECT_EQ(c.utf8, IsUtf8(c.text)) << c.text;
    EXPECT_TRUE(IsUtf8(""));
}

TEST(TextEncoding, RoundTripsWideAndUtf8) {
    const wchar_t* const texts[] = {L"", L"a.avi", L"caf\u00E9.avi", L"\u65E5\u672C\\\u51FA\u529B.avi",
                                    L"\U0001F3AC.dv"};
    for (const wchar_t* text : texts) {
        const std::string utf8 = Utf8FromWide(text);
        EXPECT_TRUE(IsUtf8(utf8));
        EXPECT_EQ(std::wstring(text), WideFromUtf8(utf8));
    }
    EXPECT_EQ("\xE6\x97\xA5\xE6\x9C\xAC", Utf8FromWide(L"\u65E5\u672C"));
    // Embedded nulls are text like any other character.
    EXPECT_EQ(std::wstring(L"a\0b", 3), WideFromUtf8(std::string("a\0b", 3)));
}

TEST(TextEncoding, ReplacesWhatCannotBeConverted) {
    EXPECT_EQ(L"x\uFFFDy", WideFromUtf8("x\xFFy"));
    EXPECT_EQ("x\xEF\xBF\xBDy", Utf8FromWide(L"x\xD800y"));  // an unpaired surrogate
}

TEST(TextEncoding, ReadsTextThatIsNotUtf8InTheAnsiCodePage) {
    // Well-formed UTF-8 is taken as such whatever the code page.
    EXPECT_EQ("caf\xC3\xA9", Utf8FromUtf8OrAnsi("caf\xC3\xA9"));
    EXPECT_EQ("plain", Utf8FromUtf8OrAnsi("plain"));
    if (GetACP() != 1252) GTEST_SKIP() << "the ANSI code page here is " << GetACP() << ", not 1252";
    EXPECT_EQ(L"caf\u00E9 \u20AC", WideFromAnsi("caf\xE9 \x80"));
    EXPECT_EQ("caf\xC3\xA9 \xE2\x82\xAC", Utf8FromUtf8OrAnsi("caf\xE9 \x80"));

    std::string ansi = "untouched";
    ASSERT_TRUE(AnsiFromWide(L"caf\u00E9 \u20AC", &ansi));
    EXPECT_EQ("caf\xE9 \x80", ansi);
    ansi = "untouched";
    EXPECT_FALSE(AnsiFromWide(L"\u65E5\u672C.avi", &ansi));
    // No best fit either: 'a' in place of an a with a macron would name another file.
    EXPECT_FALSE(AnsiFromWide(L"\u0101.avi", &ansi));
    EXPECT_EQ("untouched", ansi);
}

}  // namespace
