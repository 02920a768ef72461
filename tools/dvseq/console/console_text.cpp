#include "dvseq/console/console_text.h"

#include "base/text_encoding.h"

namespace dvclip {

bool WriteToConsole(HANDLE handle, const std::string& text) {
    DWORD mode = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return false;
    const std::wstring wide = WideFromUtf8(text);
    DWORD written = 0;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return true;
}

void WriteText(std::FILE* stream, const std::string& text) {
    const HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (WriteToConsole(handle, text)) return;
    // The runtime's text mode still writes a line end as CR LF, as on every other stream.
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

}  // namespace dvclip
