/*
 * Runs a watcher thread that sleeps on a condition variable until the destructor sets done_ or the
 * bound passes, and calls the overrun action in the second case.
 */
#include "dvseq/job/step_deadline.h"

#include "dvseq/request/run_options.h"

#include <chrono>
#include <cstdio>

namespace dvclip {

// The thread starts inside this initializer, so watcher_ must stay the last member: the mutex,
// condition and flag it uses are then built before it.
StepDeadline::StepDeadline(std::string step, DWORD boundMs, std::function<void(const std::string&)> onOverrun)
    : watcher_([this, step = std::move(step), boundMs, onOverrun = std::move(onOverrun)] {
          std::unique_lock<std::mutex> hold(mutex_);
          if (ended_.wait_for(hold, std::chrono::milliseconds(boundMs), [this] { return done_; })) return;
          // Unlocked so that the destructor can take the mutex during the action; its join still
          // waits for the action to return.
          hold.unlock();
          onOverrun(step);
      }) {}

StepDeadline::~StepDeadline() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        done_ = true;
    }
    ended_.notify_all();
    watcher_.join();
}

void StepDeadline::GiveUp(const std::string& step) {
    std::fprintf(stderr, "dvseq: error: %s did not return within the stall time; giving up\n", step.c_str());
    std::fflush(stderr);
    // Nothing that waits for the stuck step may run now, the process's own exit included.
    TerminateProcess(GetCurrentProcess(), kExitFailure);
}

}  // namespace dvclip
