// Measures what the engine's per-frame path costs over the file reads it cannot avoid: N frames
// produced through ClipEngine::ProduceFrame into samples of the platform's memory allocator and
// of a free-list allocator (which takes and gives back a sample without a kernel call), against a reference in the same run that reads the same number of frame-sized blocks of the
// same file with plain ReadFile into one buffer. Two more figures say where a difference comes
// from: the clip reader alone (the chunk walk, into one buffer), and each allocator alone (taking,
// stamping and giving back a sample, with no frame in it). Every figure is the best of several
// rounds, after a round that brings the file into the cache.
//
//   frame_read_bench [frames [rounds]]      defaults: 300 frames, 5 rounds

#include "base/unique_resource.h"
#include "bench/bench_clock.h"
#include "engine/clip_engine.h"
#include "framework/free_list_allocator.h"
#include "tests/support/dv_avi_fixture.h"
#include "tests/support/test_paths.h"

#include <wrl/client.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace dvclip;

namespace {

using Microsoft::WRL::ComPtr;

struct Bench {
    std::string path;
    DWORD frames;
    DWORD frameSize;
};

// Each measurement answers seconds, or a negative figure on a fault (with the reason printed), so
// that a broken path is never timed as a fast one.

double ProduceThroughEngine(const Bench& bench, IMemAllocator* allocator) {
    // Admitted as the filter's AddClipW admits a clip: the one admission, then the append.
    ClipEngine engine;
    ProbedClip probed;
    const AdmissionOutcome admitted =
        ProbeClipForAdmission(dvtest::Wide(bench.path).c_str(), ClipEngine::kMaxWidePathLength, 0, bench.frames,
                              engine.KnownProbes(), &probed);
    if (!admitted.Taken() || engine.AppendClips(&probed, 1, false) != S_OK) {
        std::fprintf(stderr, "admission failed\n");
        return -1;
    }
    engine.ResetStreamCounters();
    const double start = Seconds();
    for (DWORD index = 0; index < bench.frames; ++index) {
        ComPtr<IMediaSample> sample;
        HRESULT hr = allocator->GetBuffer(&sample, nullptr, nullptr, 0);
        if (SUCCEEDED(hr)) hr = engine.ProduceFrame(sample.Get());
        if (hr != S_OK) {
            std::fprintf(stderr, "frame %lu: 0x%08lx\n", static_cast<unsigned long>(index),
                         static_cast<unsigned long>(hr));
            return -1;
        }
        BYTE* buffer = nullptr;
        DWORD fileId = 0, frameIndex = 0;
        sample->GetPointer(&buffer);
        if (!dvtest::ReadStamp(buffer, sample->GetActualDataLength(), &fileId, &frameIndex) || frameIndex != index) {
            std::fprintf(stderr, "frame %lu: wrong frame delivered\n", static_cast<unsigned long>(index));
            return -1;
        }
    }
    return Seconds() - start;
}

double ReadThroughReader(const Bench& bench, IMemAllocator*) {
    ClipReader reader;
    ClipFormat format;
    if (FAILED(reader.Open(dvtest::Wide(bench.path).c_str(), 0, &format))) return -1;
    // As the filter's samples are: room behind the frame for the next chunk's header.
    std::vector<BYTE> buffer(format.frameSize + ClipReader::kChunkHeaderRoom);
    const double start = Seconds();
    for (DWORD index = 0; index < bench.frames; ++index) {
        if (FAILED(reader.ReadFrame(buffer.data(), static_cast<DWORD>(buffer.size())))) return -1;
    }
    return Seconds() - start;
}

double ReadPlainly(const Bench& bench, IMemAllocator*) {
    UniqueFile file(CreateFileA(bench.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) return -1;
    std::vector<BYTE> buffer(bench.frameSize);
    const double start = Seconds();
    for (DWORD index = 0; index < bench.frames; ++index) {
        DWORD read = 0;
        if (!ReadFile(file.get(), buffer.data(), bench.frameSize, &read, nullptr) || read != bench.frameSize) {
            return -1;
        }
    }
    return Seconds() - start;
}

double CycleSamples(const Bench& bench, IMemAllocator* allocator) {
    const double start = Seconds();
    for (DWORD index = 0; index < bench.frames; ++index) {
        ComPtr<IMediaSample> sample;
        if (FAILED(allocator->GetBuffer(&sample, nullptr, nullptr, 0))) return -1;
        BYTE* buffer = nullptr;
        REFERENCE_TIME startTime = index, stopTime = index + 1;
        sample->GetPointer(&buffer);
        sample->SetActualDataLength(static_cast<LONG>(bench.frameSize));
        sample->SetTime(&startTime, &stopTime);
        sample->SetSyncPoint(TRUE);
    }
    return Seconds() - start;
}

struct Measurement {
    const char* name;
    double (*run)(const Bench&, IMemAllocator*);
    IMemAllocator* allocator;
    double best;
};

int RunBench(const Bench& bench, IMemAllocator* runtime, IMemAllocator* freeList, int rounds) {
    Measurement measurements[] = {
        {"engine", ProduceThroughEngine, runtime, 1e30},
        {"reader", ReadThroughReader, nullptr, 1e30},
        {"ReadFile", ReadPlainly, nullptr, 1e30},
        {"samples", CycleSamples, runtime, 1e30},
        {"engine, free list", ProduceThroughEngine, freeList, 1e30},
        {"samples, free list", CycleSamples, freeList, 1e30},
    };
    for (int round = 0; round <= rounds; ++round) {
        for (Measurement& m : measurements) {
            const double seconds = m.run(bench, m.allocator);
            if (seconds < 0) {
                std::fprintf(stderr, "%s failed\n", m.name);
                return 1;
            }
            if (round > 0) m.best = std::min(m.best, seconds);  // round 0 warms the cache
        }
    }
    const double megabytes = static_cast<double>(bench.frames) * bench.frameSize / 1048576.0;
    std::printf("%lu frames of %lu bytes, best of %d rounds\n", static_cast<unsigned long>(bench.frames),
                static_cast<unsigned long>(bench.frameSize), rounds);
    for (const Measurement& m : measurements) {
        std::printf("  %-18s %9.3f ms  %7.1f us/frame  %8.1f MiB/s\n", m.name, m.best * 1e3,
                    m.best * 1e6 / bench.frames, megabytes / m.best);
    }
    const double engine = measurements[0].best, plain = measurements[2].best, samples = measurements[3].best;
    std::printf("ratio engine / ReadFile             %.2f\n", engine / plain);
    std::printf("ratio engine / (ReadFile + samples) %.2f\n", engine / (plain + samples));
    const double engineFreeList = measurements[4].best, samplesFreeList = measurements[5].best;
    std::printf("ratio engine, free list / ReadFile             %.2f\n", engineFreeList / plain);
    std::printf("ratio engine, free list / (ReadFile + samples) %.2f\n", engineFreeList / (plain + samplesFreeList));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const DWORD frames = argc > 1 ? static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10)) : 300;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    if (frames == 0) {
        std::fprintf(stderr, "usage: frame_read_bench [frames [rounds]]\n");
        return 2;
    }
    UniqueComInitialisation com(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    if (!com) return 1;
    int exitCode = 1;
    {
        dvtest::ScopedTempDir temp;
        dvtest::FixtureRecipe recipe;
        recipe.frameCount = frames;
        Bench bench{temp.File("bench.avi"), frames, dvtest::FrameSize(recipe.system)};

        ComPtr<IMemAllocator> allocator;
        ComPtr<IMemAllocator> freeList = new FreeListAllocator();
        // The buffers the filter asks for: a frame and room for the next chunk's header.
        ALLOCATOR_PROPERTIES request = {10, static_cast<LONG>(bench.frameSize + ClipReader::kChunkHeaderRoom), 1, 0};
        ALLOCATOR_PROPERTIES actual = {};
        if (!temp.Valid() || dvtest::WriteDvAvi(bench.path, recipe) != S_OK) {
            std::fprintf(stderr, "cannot write the clip\n");
        } else if (FAILED(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_PPV_ARGS(&allocator))) ||
                   FAILED(allocator->SetProperties(&request, &actual)) || FAILED(allocator->Commit()) ||
                   FAILED(freeList->SetProperties(&request, &actual)) || FAILED(freeList->Commit())) {
            std::fprintf(stderr, "no memory allocator\n");
        } else {
            exitCode = RunBench(bench, allocator.Get(), freeList.Get(), rounds);
            allocator->Decommit();
            freeList->Decommit();
        }
    }
    return exitCode;
}
