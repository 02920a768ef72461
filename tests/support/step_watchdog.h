// A watchdog for steps that could hang: a stop that deadlocks cannot be recovered from inside
// the process, and waiting for ever hides the fault. Bounded() runs one step under it; a step
// that does not finish within kStepBoundMs ends the program with exit code 3, naming the step.
//
//   ASSERT_EQ(dvtest::Bounded("cycle 17: Stop", [&] { return control->Stop(); }), S_OK);
//
// One step is watched at a time (the test thread's); the watchdog's thread lives until the
// program ends.
#pragma once

#include "base/platform.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace dvclip {

namespace dvtest {

// Generous: a healthy stop takes milliseconds; only a deadlock comes near this.
constexpr DWORD kStepBoundMs = 10000;

class StepWatchdog {
public:
    StepWatchdog() : thread_([this] { Watch(); }) {}
    ~StepWatchdog() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    StepWatchdog(const StepWatchdog&) = delete;
    StepWatchdog& operator=(const StepWatchdog&) = delete;

    void Begin(std::string step) {
        std::lock_guard<std::mutex> hold(mutex_);
        step_ = std::move(step);
        armed_ = true;
        ++generation_;
        changed_.notify_all();
    }
    void End() {
        std::lock_guard<std::mutex> hold(mutex_);
        armed_ = false;
        changed_.notify_all();
    }

private:
    void Watch() {
        std::unique_lock<std::mutex> hold(mutex_);
        while (!quit_) {
            if (!armed_) {
                changed_.wait(hold);
                continue;
            }
            const unsigned long watched = generation_;
            if (changed_.wait_for(hold, std::chrono::milliseconds(kStepBoundMs),
                                  [&] { return quit_ || !armed_ || generation_ != watched; })) {
                continue;
            }
            std::fprintf(stderr, "FATAL: \"%s\" did not complete within %lu ms (deadlock?)\n", step_.c_str(),
                         static_cast<unsigned long>(kStepBoundMs));
            std::fflush(stderr);
            std::fflush(stdout);
            TerminateProcess(GetCurrentProcess(), 3);
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::string step_;
    bool armed_ = false;
    bool quit_ = false;
    unsigned long generation_ = 0;
    std::thread thread_;
};

inline StepWatchdog& Watchdog() {
    static StepWatchdog watchdog;
    return watchdog;
}

// Runs one step under the watchdog and returns its result.
template <typename Step>
auto Bounded(const std::string& what, Step step) -> decltype(step()) {
    Watchdog().Begin(what);
    auto result = step();
    Watchdog().End();
    return result;
}

}  // namespace dvtest

}  // namespace dvclip
