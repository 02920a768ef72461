#include "base/win32_result.h"

#include "base/unique_resource.h"

#include <cwchar>

namespace dvclip {

std::wstring HresultText(HRESULT hr) {
    wchar_t code[16];
    std::swprintf(code, 16, L"0x%08lX", static_cast<unsigned long>(hr));
    std::wstring text = code;
    UniqueLocalMemory<wchar_t> message;
    // With ALLOCATE_BUFFER the buffer argument is where the allocated block's address goes.
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(message.put()), 0, nullptr);
    if (length == 0 || !message) return text;
    std::wstring words(message.get(), length);
    message.reset();
    while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' || words.back() == L' ')) words.pop_back();
    // Messages written for inserts ("... for %1.") are read without them.
    for (size_t insert = words.find(L"%1"); insert != std::wstring::npos; insert = words.find(L"%1"))
        words.replace(insert, 2, L"the file");
    if (!words.empty()) text += L" " + words;
    return text;
}

}  // namespace dvclip
