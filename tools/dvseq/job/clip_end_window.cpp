/*
 * Counts end-of-clip messages through a hidden window. A message posted from another thread waits
 * in the queue of the thread that called Create, and the count rises when that thread pumps, so it
 * needs no lock.
 */
#include "dvseq/job/clip_end_window.h"

namespace dvclip {

namespace {

constexpr char kWindowClassName[] = "DvseqClipEndWindow";

}  // namespace

ClipEndWindow::~ClipEndWindow() {
    // Windows lets only the creating thread destroy a window, so the object must end on the thread
    // that called Create.
    if (window_ != nullptr) DestroyWindow(window_);
}

bool ClipEndWindow::Create() {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = &ClipEndWindow::WindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kWindowClassName;
    // The class stays registered for the process, so a second window finds it there, which is no
    // failure.
    if (!RegisterClassA(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    window_ =
        CreateWindowExA(0, kWindowClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, windowClass.hInstance, nullptr);
    if (window_ == nullptr) return false;
    // Messages sent during creation arrive before this pointer is set, hence the null test in
    // WindowProc.
    SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return true;
}

void ClipEndWindow::PumpMessages() {
    MSG message;
    // Returns once the queue is empty instead of waiting, so callers must pump repeatedly.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

LRESULT CALLBACK ClipEndWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kClipEndMessage) {
        ClipEndWindow* self = reinterpret_cast<ClipEndWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (self != nullptr) ++self->clipEnds_;
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace dvclip
