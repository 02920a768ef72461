// A real message-only window that counts the messages posted to it, for the end-of-clip
// notification.
#pragma once

#include "base/platform.h"

#include <gtest/gtest.h>

namespace dvclip {

namespace enginetest {

class MessageWindow {
public:
    MessageWindow() noexcept {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = kClassName;
        RegisterClassA(&windowClass);  // fails harmlessly when already registered
        window_ =
            CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, windowClass.hInstance, nullptr);
    }
    ~MessageWindow() { Destroy(); }
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    HWND Handle() const noexcept { return window_; }
    void Destroy() noexcept {
        if (window_) DestroyWindow(window_);
        window_ = nullptr;
    }

    // Removes the messages of number message waiting in the queue and says how many there were;
    // each must carry wParam 0 and lParam 0.
    int Drain(UINT message) const {
        int count = 0;
        MSG msg;
        while (window_ && PeekMessageA(&msg, window_, message, message, PM_REMOVE)) {
            EXPECT_EQ(0u, msg.wParam);
            EXPECT_EQ(0, msg.lParam);
            ++count;
        }
        return count;
    }

private:
    static constexpr const char* kClassName = "EngineTestMessageWindow";
    HWND window_ = nullptr;
};

}  // namespace enginetest

}  // namespace dvclip
