// The floor of the real job for any Windows program on this host: the same files copied into one
// output, nothing parsed, nothing loaded beyond the C runtime. Measured as a whole process beside
// dvseq and ffmpeg, it is what a program pays for its own start and for the copy through this
// host's file layer.
//
//   copy_floor OUTPUT INPUT...               one thread: each frame read, then written
//   copy_floor --two-threads OUTPUT INPUT...  a reader and a writer thread over a ring of
//                                            kRingBuffers buffers of kRunFrames frames each: the
//                                            reader reads frame by frame, the writer writes each
//                                            full buffer in calls of kWriteBytes, the two
//                                            overlapped
//
// Windows paths. The output is created new, as dvseq creates its own: a file truncated over an
// old one (Wine's CREATE_ALWAYS) is written back whole inside its close on ext4, which is no floor.

#include "base/unique_resource.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cwchar>
#include <mutex>
#include <thread>
#include <vector>

using dvclip::UniqueFile;

namespace {

constexpr DWORD kFrameBytes = 144000;  // one PAL DV frame
constexpr DWORD kRunFrames = 28;       // 4 MB handed over at once
constexpr int kRingBuffers = 4;
// Larger writes cost this host's kernel far more to take into the page cache: the same copy with
// its 4 MB buffers written in one call took 1.40-3.28 s, in calls of four frames 0.59-0.80 s,
// of one frame 0.74-0.99 s, against 0.79-1.40 s for one thread (quiet machine, 4 rounds each).
constexpr DWORD kWriteBytes = 4 * kFrameBytes;

UniqueFile CreateOutput(const wchar_t* path) {
    DeleteFileW(path);
    return UniqueFile(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
}

UniqueFile OpenInput(const wchar_t* path) {
    return UniqueFile(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

bool WriteAll(HANDLE file, const BYTE* data, DWORD size) {
    DWORD written = 0;
    if (WriteFile(file, data, size, &written, nullptr) && written == size) return true;
    std::fprintf(stderr, "copy_floor: cannot write the output (error %lu)\n", GetLastError());
    return false;
}

int CopyOneThread(HANDLE output, wchar_t** inputs, int count) {
    std::vector<BYTE> block(kFrameBytes);
    for (int i = 0; i < count; ++i) {
        UniqueFile input = OpenInput(inputs[i]);
        if (!input) {
            std::fprintf(stderr, "copy_floor: cannot open input %d (error %lu)\n", i + 1, GetLastError());
            return 1;
        }
        DWORD read = 0;
        while (ReadFile(input.get(), block.data(), kFrameBytes, &read, nullptr) && read != 0)
            if (!WriteAll(output, block.data(), read)) return 1;
    }
    return 0;
}

// The ring: the reader fills buffer after buffer, the writer empties them in the same order.
struct Ring {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<BYTE> memory = std::vector<BYTE>(size_t(kRingBuffers) * kRunFrames * kFrameBytes);
    DWORD filled[kRingBuffers] = {};  // bytes of a full buffer; 0 while it is free
    int full = 0;
    bool ended = false;
    bool failed = false;
};

int CopyTwoThreads(HANDLE output, wchar_t** inputs, int count) {
    Ring ring;
    std::thread writer([&ring, output] {
        for (int next = 0;; next = (next + 1) % kRingBuffers) {
            std::unique_lock<std::mutex> hold(ring.lock);
            ring.changed.wait(hold, [&] { return ring.full != 0 || ring.ended; });
            if (ring.full == 0) return;
            const DWORD bytes = ring.filled[next];
            hold.unlock();
            const BYTE* run = ring.memory.data() + size_t(next) * kRunFrames * kFrameBytes;
            bool ok = true;
            for (DWORD done = 0; ok && done < bytes; done += kWriteBytes)
                ok = WriteAll(output, run + done, std::min(kWriteBytes, bytes - done));
            hold.lock();
            ring.filled[next] = 0;
            --ring.full;
            if (!ok) ring.failed = true;
            ring.changed.notify_all();
            if (!ok) return;
        }
    });
    int result = 0;
    int buffer = 0;
    DWORD bytes = 0;
    // Hands the buffer being filled to the writer, and waits for the next one to be free.
    auto handOver = [&] {
        std::unique_lock<std::mutex> hold(ring.lock);
        ring.filled[buffer] = bytes;
        ++ring.full;
        ring.changed.notify_all();
        buffer = (buffer + 1) % kRingBuffers;
        bytes = 0;
        ring.changed.wait(hold, [&] { return ring.filled[buffer] == 0 || ring.failed; });
        return !ring.failed;
    };
    for (int i = 0; i < count && result == 0; ++i) {
        UniqueFile input = OpenInput(inputs[i]);
        if (!input) {
            std::fprintf(stderr, "copy_floor: cannot open input %d (error %lu)\n", i + 1, GetLastError());
            result = 1;
            break;
        }
        DWORD read = 0;
        BYTE* base = ring.memory.data();
        while (ReadFile(input.get(), base + size_t(buffer) * kRunFrames * kFrameBytes + bytes, kFrameBytes, &read,
                        nullptr) &&
               read != 0) {
            bytes += read;
            // A buffer goes once no further frame fits (an input may end inside a frame).
            if (kRunFrames * kFrameBytes - bytes < kFrameBytes && !handOver()) {
                result = 1;
                break;
            }
        }
    }
    if (result == 0 && bytes != 0 && !handOver()) result = 1;
    {
        std::lock_guard<std::mutex> hold(ring.lock);
        ring.ended = true;
    }
    ring.changed.notify_all();
    writer.join();
    return result != 0 || ring.failed ? 1 : 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const bool twoThreads = argc > 1 && std::wcscmp(argv[1], L"--two-threads") == 0;
    const int first = twoThreads ? 2 : 1;
    if (argc < first + 2) {
        std::fprintf(stderr, "usage: copy_floor [--two-threads] OUTPUT INPUT...\n");
        return 2;
    }
    UniqueFile output = CreateOutput(argv[first]);
    if (!output) {
        std::fprintf(stderr, "copy_floor: cannot create the output (error %lu)\n", GetLastError());
        return 1;
    }
    wchar_t** inputs = argv + first + 1;
    const int count = argc - first - 1;
    const int result =
        twoThreads ? CopyTwoThreads(output.get(), inputs, count) : CopyOneThread(output.get(), inputs, count);
    if (!output.close()) return 1;
    return result;
}
