// Flushes a file that is being written to the disk on a thread of its own, while the thread that
// writes it goes on. A flush at the end alone waits for the system to write back the whole file
// there; flushing as the file grows lets the disk work while the job reads and writes, so that
// the final flush finds little left (10,000 PAL frames into a new file on this host's disk, one
// flush at the end: 1.58 s; a flush every 128 MB on a second thread: 0.98 s; every 256 MB: 1.15 s;
// on the writing thread itself the flushes were slower than none, since each holds the writes).
#pragma once

#include "base/sync_primitives.h"

#include <thread>

namespace dvclip {

class BackgroundFlush {
public:
    BackgroundFlush() = default;
    BackgroundFlush(const BackgroundFlush&) = delete;
    BackgroundFlush& operator=(const BackgroundFlush&) = delete;
    ~BackgroundFlush() { Stop(); }

    // Asks for a flush of file, which stays open until Stop has returned. A flush asked for
    // while one runs follows it; several asked for meanwhile are one. When no thread can be
    // started nothing is flushed before the end, which then flushes everything.
    void Request(HANDLE file);
    // Waits for the flushes asked for and ends the thread: the failure of the first flush that
    // failed since the last Stop, or S_OK. Request and Stop are called by one thread at a time:
    // the one that writes the file, then the one that closes it.
    HRESULT Stop();

private:
    void Run();

    SlimLock lock_;
    std::thread thread_;
    // Under lock_:
    HANDLE file_ = nullptr;
    bool wanted_ = false;
    bool quit_ = false;
    HRESULT failure_ = S_OK;
};

}  // namespace dvclip
