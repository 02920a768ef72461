// A message-only window for the filter's end-of-clip message. The filter posts the message from
// its streaming thread; the thread that made the window receives it while it pumps messages.
#pragma once

#include "base/platform.h"

namespace dvclip {

class ClipEndWindow {
public:
    // The message the filter is asked to post.
    static constexpr UINT kClipEndMessage = WM_APP + 1;

    ClipEndWindow() = default;
    ~ClipEndWindow();
    ClipEndWindow(const ClipEndWindow&) = delete;
    ClipEndWindow& operator=(const ClipEndWindow&) = delete;

    bool Create();
    HWND Handle() const { return window_; }
    // Dispatches every message waiting for this thread.
    static void PumpMessages();
    // Clip ends received so far.
    unsigned ClipEnds() const { return clipEnds_; }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND window_ = nullptr;
    unsigned clipEnds_ = 0;
};

}  // namespace dvclip
