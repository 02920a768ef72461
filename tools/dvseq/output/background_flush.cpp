#include "dvseq/output/background_flush.h"

#include "base/win32_result.h"

#include <system_error>

namespace dvclip {

void BackgroundFlush::Request(HANDLE file) {
    try {
        std::lock_guard<std::mutex> hold(lock_);
        file_ = file;
        wanted_ = true;
        if (!thread_.joinable()) thread_ = std::thread(&BackgroundFlush::Run, this);
    } catch (const std::system_error&) {
        return;
    }
    changed_.notify_one();
}

HRESULT BackgroundFlush::Stop() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        quit_ = true;
    }
    changed_.notify_one();
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> hold(lock_);
    const HRESULT hr = failure_;
    file_ = nullptr;
    wanted_ = quit_ = false;
    failure_ = S_OK;
    return hr;
}

void BackgroundFlush::Run() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        changed_.wait(hold, [this] { return wanted_ || quit_; });
        // What was asked for before Stop is still flushed: Stop waits for it.
        if (!wanted_) return;
        wanted_ = false;
        HANDLE file = file_;
        hold.unlock();
        const HRESULT hr = FlushFileBuffers(file) ? S_OK : HresultFromLastError();
        hold.lock();
        if (FAILED(hr) && SUCCEEDED(failure_)) failure_ = hr;
    }
}

}  // namespace dvclip
