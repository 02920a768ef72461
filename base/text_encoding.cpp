/*
 * Converts strings between UTF-8, UTF-16 and the ANSI code page by measuring the result with one
 * platform call and filling a string of exactly that size with a second.
 */
#include "base/text_encoding.h"

#include "base/platform.h"

#include <utility>

namespace dvclip {

namespace {

// Empty text returns early because the platform call fails on a zero length. The explicit length
// keeps embedded nulls and adds no terminator: the UTF-8 bytes C3 A9 give a length of 1. A failed
// conversion also comes back empty, so callers cannot tell the two apart.
std::wstring WideFrom(UINT codePage, DWORD flags, const std::string& text) {
    if (text.empty()) return std::wstring();
    const int length = MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), &wide[0], length);
    return wide;
}

}  // namespace

bool IsUtf8(const std::string& text) {
    // The platform's decoder refuses overlong forms, encoded surrogates and values past U+10FFFF.
    return text.empty() || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                               static_cast<int>(text.size()), nullptr, 0) > 0;
}

std::wstring WideFromUtf8(const std::string& text) { return WideFrom(CP_UTF8, 0, text); }

std::wstring WideFromAnsi(const std::string& text) { return WideFrom(CP_ACP, 0, text); }

std::string Utf8FromWide(const std::wstring& text) {
    if (text.empty()) return std::string();
    const int wideLength = static_cast<int>(text.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), wideLength, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return std::string();
    std::string utf8(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), wideLength, &utf8[0], length, nullptr, nullptr);
    return utf8;
}

bool AnsiFromWide(const std::wstring& text, std::string* ansi) {
    if (text.empty()) {
        ansi->clear();
        return true;
    }
    const int wideLength = static_cast<int>(text.size());
    BOOL lossy = FALSE;
    // Without WC_NO_BEST_FIT_CHARS a lookalike character could be substituted without setting
    // lossy.
    const int length =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), wideLength, nullptr, 0, nullptr, &lossy);
    // Decided on the measuring call, before ansi is touched.
    if (length <= 0 || lossy) return false;
    std::string converted(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), wideLength, &converted[0], length, nullptr, nullptr);
    *ansi = std::move(converted);
    return true;
}

// UTF-8 is tested first because its strict form rarely matches ANSI text by chance. A lone E9
// fails the test and, under code page 1252, becomes C3 A9.
std::string Utf8FromUtf8OrAnsi(const std::string& text) {
    return IsUtf8(text) ? text : Utf8FromWide(WideFromAnsi(text));
}

}  // namespace dvclip
