// A step that must end within a bound, or dvseq gives up on it: a graph whose stop never
// returns would otherwise hold the program for ever, where the stall time promises an error.
// The step runs on the caller's thread, between the construction and the destruction of a
// StepDeadline; a thread of the deadline's own waits for its end and, at the bound, runs the
// overrun action: unless replaced, it reports the step by name and ends the process with exit
// code 1 (the .partial files are then left for the next run of the same output to remove).
#pragma once

#include "base/platform.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace dvclip {

class StepDeadline {
public:
    StepDeadline(std::string step, DWORD boundMs, std::function<void(const std::string&)> onOverrun = GiveUp);
    // The step has ended: the watching thread is let go (after its overrun action, if that ran).
    ~StepDeadline();
    StepDeadline(const StepDeadline&) = delete;
    StepDeadline& operator=(const StepDeadline&) = delete;

    // The default overrun action.
    static void GiveUp(const std::string& step);

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread watcher_;
};

}  // namespace dvclip
