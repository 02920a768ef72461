#include "error_text.h"

#include <cstdio>

namespace dvclip {

std::string ErrorText(HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    std::string text = code;

    char* message = nullptr;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<char*>(&message), 0,
                                  nullptr);
    if (length == 0 || message == nullptr) return text;
    std::string words(message, length);
    LocalFree(message);
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ')) words.pop_back();
    // Messages written for inserts ("... for %1.") are read without them.
    for (size_t insert = words.find("%1"); insert != std::string::npos; insert = words.find("%1"))
        words.replace(insert, 2, "the file");
    if (!words.empty()) text += " " + words;
    return text;
}

}  // namespace dvclip
