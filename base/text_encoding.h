// Text between the encodings the platform mixes: wide (UTF-16) strings, which every path is held
// in, UTF-8, which messages and text files are written in, and the ANSI code page, which older
// files and the ANSI entry points use.
#pragma once

#include <string>

namespace dvclip {

// True when text is well-formed UTF-8 (ASCII included); false for anything else, such as text in
// an ANSI code page that uses bytes above 0x7F.
bool IsUtf8(const std::string& text);

// The wide form of UTF-8 text; malformed sequences become U+FFFD.
std::wstring WideFromUtf8(const std::string& text);

// The UTF-8 form of wide text; an unpaired surrogate becomes U+FFFD.
std::string Utf8FromWide(const std::wstring& text);

// The wide form of text in the ANSI code page.
std::wstring WideFromAnsi(const std::string& text);

// The ANSI code page's form of wide text; false, leaving ansi as it was, when a character of it
// has none (the code page would put another in its place).
bool AnsiFromWide(const std::wstring& text, std::string* ansi);

// Text of unknown encoding, as a file holds it, in UTF-8: well-formed UTF-8 stays as it is,
// anything else is read in the ANSI code page.
std::string Utf8FromUtf8OrAnsi(const std::string& text);

}  // namespace dvclip
