// The clip source filter measured as an application runs it, against references measured in the
// same run:
//   throughput   frames/s of the filter in a graph (filter -> Null Renderer, no clock) over a list
//                of clips, against a plain sequential ReadFile loop over the same files (the read
//                limit of this machine for such a process); ffmpeg's stream copy is measured by
//                run_benchmarks.sh beside it
//   cost         CPU time per frame (GetProcessTimes) and peak memory of that run, system calls of
//                the clip reader per frame
//   clip change  reads, seeks and time to open a clip at first frame 0, 1,000 and 100,000 of an
//                OpenDML file, by the index and by the chunk walk; the longest gap between two
//                delivered samples at a clip boundary against the median gap
//   admission    AddClip on OpenDML files of 2,500 to 100,100 frames
//
//   clip_source_bench DATA_DIR      DATA_DIR: a Windows path; the clips are written there once

#include "bench/bench_clock.h"
#include "engine/clip_engine.h"
#include "tests/filter/clip_filter_harness.h"
#include "tests/support/dv_avi_fixture.h"
#include "tests/support/graph_helpers.h"
#include "tests/support/runtime_filters.h"

#include <psapi.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace dvclip;

namespace {

using Microsoft::WRL::ComPtr;

constexpr DWORD kThroughputClips = 4;
constexpr DWORD kFramesPerThroughputClip = 2500;
constexpr DWORD kLongClipFrames = 100100;
// About 1 GB per RIFF, as OpenDML recorders write them.
constexpr DWORD kLongClipFramesPerRiff = 7000;
constexpr int rounds = 3;

double ProcessCpuSeconds() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto seconds = [](const FILETIME& t) {
        return static_cast<double>((ULONGLONG{t.dwHighDateTime} << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Writes the clip unless an earlier run left it there.
bool EnsureClip(const std::string& path, const dvtest::FixtureRecipe& recipe) {
    if (Exists(path)) return true;
    std::printf("writing %s\n", path.c_str());
    std::fflush(stdout);
    return dvtest::WriteDvAvi(path, recipe) == S_OK;
}

// One pass of a plain sequential ReadFile loop over the files, frame-sized reads into one buffer.
double ReadLoop(const std::vector<std::string>& paths, DWORD* frames) {
    std::vector<BYTE> buffer(dvtest::FrameSize(dvtest::DvSystem::Pal));
    const double start = Seconds();
    *frames = 0;
    for (const std::string& path : paths) {
        UniqueFile file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        if (!file) return -1;
        DWORD read = 0;
        while (ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr) && read != 0) {
            if (read == buffer.size()) ++*frames;
        }
    }
    return Seconds() - start;
}

// Every clip through the filter into a Null Renderer, the graph without a clock.
double GraphRun(const std::vector<std::string>& paths) {
    dvtest::ClipFilter source;
    if (dvtest::CreateClipFilter(&source) != S_OK) return -1;
    for (const std::string& path : paths) {
        if (source.control->AddClip(path.c_str(), 0, 0) != S_OK) return -1;
    }
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> renderer;
    ComPtr<IPin> output, input;
    ComPtr<IMediaFilter> graphClock;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph))) ||
        FAILED(dvtest::CreateRuntimeFilter(CLSID_NullRenderer, &renderer)) ||
        FAILED(graph->AddFilter(source.filter.Get(), L"Source")) || FAILED(graph->AddFilter(renderer.Get(), L"Null")) ||
        FAILED(dvtest::FindPinByDirection(source.filter.Get(), PINDIR_OUTPUT, &output)) ||
        FAILED(dvtest::FindPinByDirection(renderer.Get(), PINDIR_INPUT, &input)) ||
        FAILED(graph->ConnectDirect(output.Get(), input.Get(), nullptr)) || FAILED(graph.As(&graphClock)) ||
        FAILED(graphClock->SetSyncSource(nullptr)) || FAILED(graph.As(&control)) ||
        FAILED(graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(events.GetAddressOf())))) {
        return -1;
    }
    const double start = Seconds();
    if (FAILED(control->Run())) return -1;
    long code = 0;
    if (events->WaitForCompletion(60000, &code) != S_OK || code != EC_COMPLETE) return -1;
    const double seconds = Seconds() - start;
    control->Stop();
    return seconds;
}

// The clip reader alone over the files: its system calls per frame.
bool ReaderCalls(const std::vector<std::string>& paths, double* callsPerFrame) {
    std::vector<BYTE> buffer(dvtest::FrameSize(dvtest::DvSystem::Pal));
    ULONGLONG calls = 0, frames = 0;
    for (const std::string& path : paths) {
        ClipReader reader;
        ClipFormat format;
        if (reader.Open(dvtest::Wide(path).c_str(), 0, 144000, &format) != S_OK) return false;
        const FileAccessCounts opened = reader.AccessCounts();
        while (reader.ReadFrame(buffer.data()) == S_OK) ++frames;
        calls += reader.AccessCounts().reads + reader.AccessCounts().seeks - opened.reads - opened.seeks;
    }
    *callsPerFrame = static_cast<double>(calls) / static_cast<double>(frames);
    return true;
}

int Throughput(const std::vector<std::string>& paths) {
    double bestRead = 1e30, bestGraph = 1e30;
    DWORD frames = 0;
    if (ReadLoop(paths, &frames) < 0) return 1;  // brings the files into the cache
    const double cpuBefore = ProcessCpuSeconds();
    double graphSeconds = 0;
    for (int round = 0; round < rounds; ++round) {
        const double read = ReadLoop(paths, &frames);
        const double graph = GraphRun(paths);
        if (read < 0 || graph < 0) {
            std::fprintf(stderr, "throughput run failed\n");
            return 1;
        }
        bestRead = std::min(bestRead, read);
        bestGraph = std::min(bestGraph, graph);
        graphSeconds += graph;
    }
    const double cpuAll = ProcessCpuSeconds() - cpuBefore;
    double callsPerFrame = 0;
    if (!ReaderCalls(paths, &callsPerFrame)) return 1;
    PROCESS_MEMORY_COUNTERS memory = {};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);

    std::printf("throughput over %lu PAL frames in %lu clips, best of %d\n", static_cast<unsigned long>(frames),
                static_cast<unsigned long>(paths.size()), rounds);
    std::printf("  filter -> Null Renderer   %9.0f frames/s\n", frames / bestGraph);
    std::printf("  ReadFile loop             %9.0f frames/s\n", frames / bestRead);
    std::printf("  ratio filter / read loop  %9.2f\n", bestRead / bestGraph);
    std::printf("THROUGHPUT_FILTER_FPS %.0f\n", frames / bestGraph);
    std::fflush(stdout);
    std::printf("cost\n");
    std::printf("  CPU per frame (graph runs and read loops)  %.1f us\n", cpuAll * 1e6 / (2.0 * rounds * frames));
    std::printf("  wall time per frame in the graph           %.1f us\n", graphSeconds * 1e6 / (rounds * frames));
    std::printf("  clip reader system calls per frame         %.2f\n", callsPerFrame);
    std::printf("  peak working set  %.1f MiB, peak pagefile usage %.1f MiB\n",
                memory.PeakWorkingSetSize / 1048576.0, memory.PeakPagefileUsage / 1048576.0);
    return 0;
}

int ClipChange(const std::string& longClip) {
    std::printf("clip change on an OpenDML clip of %lu frames, RIFFs of %lu\n", static_cast<unsigned long>(kLongClipFrames),
                static_cast<unsigned long>(kLongClipFramesPerRiff));
    std::printf("  %-7s %-6s %6s %6s %10s\n", "first", "by", "reads", "seeks", "open ms");
    for (DWORD first : {0u, 1000u, 100000u}) {
        for (FramePositioning positioning : {FramePositioning::IndexWhenConsistent, FramePositioning::ChunkWalk}) {
            double best = 1e30;
            FileAccessCounts counts;
            bool byIndex = false;
            for (int round = 0; round < rounds; ++round) {
                ClipReader reader;
                ClipFormat format;
                const double start = Seconds();
                if (reader.Open(dvtest::Wide(longClip).c_str(), first, 144000, &format, positioning) != S_OK) return 1;
                best = std::min(best, Seconds() - start);
                counts = reader.AccessCounts();
                byIndex = reader.PositionedByIndex();
            }
            std::printf("  %-7lu %-6s %6lu %6lu %10.3f\n", static_cast<unsigned long>(first), byIndex ? "index" : "walk",
                        static_cast<unsigned long>(counts.reads), static_cast<unsigned long>(counts.seeks), best * 1e3);
        }
    }
    return 0;
}

// AddClip over OpenDML clips of growing length, the last of them the long clip: how admission's
// cost grows with the file.
int Admission(const std::string& dir, const std::string& longClip) {
    std::printf("admission: AddClip on OpenDML clips, RIFFs of %lu frames\n",
                static_cast<unsigned long>(kLongClipFramesPerRiff));
    std::printf("  %8s %10s %12s\n", "frames", "AddClip ms", "ns per frame");
    for (DWORD frames : {DWORD{2500}, DWORD{10000}, DWORD{40000}, kLongClipFrames}) {
        std::string path = longClip;
        if (frames != kLongClipFrames) {
            dvtest::FixtureRecipe recipe;
            recipe.frameCount = frames;
            recipe.framesPerRiff = kLongClipFramesPerRiff;
            recipe.sparseFrames = true;
            path = dir + "\\admission" + std::to_string(frames) + ".avi";
            if (!EnsureClip(path, recipe)) return 1;
        }
        ClipEngine engine;
        const double start = Seconds();
        const HRESULT added = engine.AddClip(path.c_str(), 0, 0);
        const double seconds = Seconds() - start;
        if (added != S_OK) {
            std::fprintf(stderr, "AddClip on %lu frames failed: 0x%08lx\n", static_cast<unsigned long>(frames),
                         static_cast<unsigned long>(added));
            return 1;
        }
        std::printf("  %8lu %10.2f %12.1f\n", static_cast<unsigned long>(frames), seconds * 1e3, seconds * 1e9 / frames);
    }
    return 0;
}

// Admission and opening a clip on its last frame, for each kind of file holding the same
// frames: the type-1 file, the layout every earlier figure is for, is the reference.
int Kinds(const std::string& dir) {
    constexpr DWORD frames = 1000;
    struct Kind {
        const char* name;
        dvtest::FileKind kind;
        const char* file;
    };
    const Kind kinds[] = {{"type-1", dvtest::FileKind::Type1Avi, "kind_type1.avi"},
                          {"type-2", dvtest::FileKind::Type2Avi, "kind_type2.avi"},
                          {"raw DV", dvtest::FileKind::RawDv, "kind_raw.dv"}};
    std::printf("kinds: %lu PAL frames each, best of %d; ratios to type-1\n", static_cast<unsigned long>(frames), rounds);
    std::printf("  %-7s %10s %6s %14s %6s %6s %6s\n", "kind", "AddClip ms", "ratio", "open last ms", "ratio", "reads",
                "seeks");
    double referenceAdmission = 0;
    double referenceOpen = 0;
    for (const Kind& k : kinds) {
        dvtest::FixtureRecipe recipe;
        recipe.kind = k.kind;
        recipe.source = dvtest::FrameSource::RealDv;
        recipe.frameCount = frames;
        const std::string path = dir + "\\" + k.file;
        if (!EnsureClip(path, recipe)) return 1;
        double admission = 1e30;
        double open = 1e30;
        FileAccessCounts counts;
        for (int round = 0; round < rounds; ++round) {
            ClipEngine engine;
            double start = Seconds();
            if (engine.AddClip(path.c_str(), 0, 0) != S_OK) return 1;
            admission = std::min(admission, Seconds() - start);
            ClipReader reader;
            ClipFormat format;
            start = Seconds();
            if (reader.Open(dvtest::Wide(path).c_str(), frames - 1, 144000, &format) != S_OK) return 1;
            open = std::min(open, Seconds() - start);
            counts = reader.AccessCounts();
        }
        if (referenceAdmission == 0) {
            referenceAdmission = admission;
            referenceOpen = open;
        }
        std::printf("  %-7s %10.3f %6.2f %14.3f %6.2f %6lu %6lu\n", k.name, admission * 1e3, admission / referenceAdmission,
                    open * 1e3, open / referenceOpen, static_cast<unsigned long>(counts.reads),
                    static_cast<unsigned long>(counts.seeks));
    }
    return 0;
}

// Clips of a few frames through the filter into the Sample Grabber: the gaps between samples.
int BoundaryGaps(const std::vector<std::string>& paths) {
    constexpr DWORD framesPerClip = 50;
    dvtest::ClipFilter source;
    if (dvtest::CreateClipFilter(&source) != S_OK) return 1;
    std::vector<size_t> boundaries;
    size_t total = 0;
    for (int pass = 0; pass < 4; ++pass) {
        for (size_t clip = 0; clip < paths.size(); ++clip) {
            // Deep into the clip, so that opening it has to position.
            if (source.control->AddClip(paths[clip].c_str(), 1000 + 100 * clip, framesPerClip) != S_OK) return 1;
            if (total != 0) boundaries.push_back(total);
            total += framesPerClip;
        }
    }
    std::vector<double> arrivals(total);
    dvtest::GrabberGraph graph;
    graph.Recorder().KeepSampleData(false);
    graph.Recorder().SetSampleHook([&](size_t index) {
        if (index < arrivals.size()) arrivals[index] = Seconds();
    });
    if (graph.Build(source.filter.Get()) != S_OK || FAILED(graph.Control()->Run()) ||
        !graph.WaitForEvent(EC_COMPLETE, 60000)) {
        std::fprintf(stderr, "boundary run failed\n");
        return 1;
    }
    graph.Control()->Stop();
    std::vector<double> gaps;
    for (size_t i = 1; i < total; ++i) gaps.push_back(arrivals[i] - arrivals[i - 1]);
    double longestAtBoundary = 0;
    for (size_t boundary : boundaries) longestAtBoundary = std::max(longestAtBoundary, gaps[boundary - 1]);
    std::vector<double> sorted = gaps;
    std::sort(sorted.begin(), sorted.end());
    std::printf("clip boundaries: %lu clips of %lu frames, first frames 1000+\n", static_cast<unsigned long>(boundaries.size() + 1),
                static_cast<unsigned long>(framesPerClip));
    std::printf("  longest gap at a boundary %.3f ms, median gap %.3f ms, longest gap anywhere %.3f ms\n",
                longestAtBoundary * 1e3, sorted[sorted.size() / 2] * 1e3, sorted.back() * 1e3);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: clip_source_bench DATA_DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
    int exitCode = 1;
    {
        std::vector<std::string> clips;
        bool ready = true;
        for (DWORD clip = 0; clip < kThroughputClips && ready; ++clip) {
            dvtest::FixtureRecipe recipe;
            recipe.source = dvtest::FrameSource::RealDv;
            recipe.frameCount = kFramesPerThroughputClip;
            clips.push_back(dir + "\\throughput" + std::to_string(clip) + ".avi");
            ready = EnsureClip(clips.back(), recipe);
        }
        dvtest::FixtureRecipe longRecipe;
        longRecipe.frameCount = kLongClipFrames;
        longRecipe.framesPerRiff = kLongClipFramesPerRiff;
        longRecipe.sparseFrames = true;
        const std::string longClip = dir + "\\long_opendml_" + std::to_string(kLongClipFramesPerRiff) + ".avi";
        ready = ready && EnsureClip(longClip, longRecipe);
        if (!ready) {
            std::fprintf(stderr, "cannot write the clips into %s\n", dir.c_str());
        } else {
            exitCode = Throughput(clips);
            if (exitCode == 0) exitCode = ClipChange(longClip);
            if (exitCode == 0) exitCode = BoundaryGaps(clips);
            if (exitCode == 0) exitCode = Kinds(dir);
            std::fflush(stdout);
            if (exitCode == 0) exitCode = Admission(dir, longClip);
        }
    }
    CoUninitialize();
    return exitCode;
}
