/*
 * Lets a writer hand flushes to one worker thread, started by the first Request and ended by Stop,
 * with the flags and the first failure passed between them under lock_.
 */
#include "dvseq/output/background_flush.h"

#include "base/win32_result.h"

#include <system_error>

namespace dvclip {

void BackgroundFlush::Request(HANDLE file) {
    SlimHold hold(lock_);
    file_ = file;
    wanted_ = true;
    if (thread_.joinable()) {
        lock_.WakeAll();
        return;
    }
    try {
        thread_ = std::thread(&BackgroundFlush::Run, this);
    } catch (const std::system_error&) {
        // Withdraws the request, as no thread will serve it; a later Request tries to start one
        // again.
        wanted_ = false;
    }
}

HRESULT BackgroundFlush::Stop() {
    {
        SlimHold hold(lock_);
        quit_ = true;
        lock_.WakeAll();
    }
    // Joined with the lock released, since Run must take it again to finish.
    if (thread_.joinable()) thread_.join();
    SlimHold hold(lock_);
    const HRESULT hr = failure_;
    file_ = nullptr;
    wanted_ = quit_ = false;
    failure_ = S_OK;
    return hr;
}

void BackgroundFlush::Run() {
    SlimHold hold(lock_);
    for (;;) {
        lock_.WaitUntil([this] { return wanted_ || quit_; });
        // What was asked for before Stop is still flushed: Stop waits for it.
        if (!wanted_) return;
        // Cleared before the flush, so that a Request made during it brings another round.
        wanted_ = false;
        HANDLE file = file_;
        hold.Unlock();
        const HRESULT hr = FlushFileBuffers(file) ? S_OK : HresultFromLastError();
        hold.Lock();
        if (FAILED(hr) && SUCCEEDED(failure_)) failure_ = hr;
    }
}

}  // namespace dvclip
