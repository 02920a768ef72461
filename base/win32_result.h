// Win32 error codes as HRESULTs: the one conversion every layer uses.
#pragma once

#include "base/platform.h"

#include <string>

namespace dvclip {

// 0x80070000 combined with the error. Unlike HRESULT_FROM_WIN32, an error of 0 (a failed call
// that set no error) still comes out as a failure, so it cannot be mistaken for success.
inline HRESULT HresultFromWin32Error(DWORD error) noexcept {
    return static_cast<HRESULT>(0x80070000u | (error & 0xFFFFu));
}

// For a call that failed and set the thread's last error.
inline HRESULT HresultFromLastError() noexcept { return HresultFromWin32Error(GetLastError()); }

// "0x80070002 The system cannot find the file specified.": the code, and the system's words for
// it where it has any, for refusals a person reads.
std::wstring HresultText(HRESULT hr);

// For calls that return their error directly (the registry): ERROR_SUCCESS is S_OK.
inline HRESULT HresultFromWin32Result(LONG result) noexcept {
    return result == ERROR_SUCCESS ? S_OK : HresultFromWin32Error(static_cast<DWORD>(result));
}

}  // namespace dvclip
