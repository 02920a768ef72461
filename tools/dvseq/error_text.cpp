#include "error_text.h"

#include "base/text_encoding.h"

#include <cstdio>

namespace dvclip {

std::string ErrorText(HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    std::string text = code;

    wchar_t* message = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&message), 0,
                                  nullptr);
    if (length == 0 || message == nullptr) return text;
    // In UTF-8, as every message: the system's words are in the user's language.
    std::string words = Utf8FromWide(std::wstring(message, length));
    LocalFree(message);
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ')) words.pop_back();
    // Messages written for inserts ("... for %1.") are read without them.
    for (size_t insert = words.find("%1"); insert != std::string::npos; insert = words.find("%1"))
        words.replace(insert, 2, "the file");
    if (!words.empty()) text += " " + words;
    return text;
}

}  // namespace dvclip
