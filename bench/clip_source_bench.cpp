// The clip source filter measured as an application runs it, against references measured in the
// same run:
//   throughput   frames/s over a list of clips, each row counting the frames that reached its
//                sink, against a plain sequential ReadFile loop over the same files (the read
//                limit of this machine for such a process): the filter in a graph (no clock) into
//                the Null Renderer and into a counting sink with each allocator (the runtime's
//                memory allocator, and a free list that takes no kernel call), and an ideal source
//                that only takes a sample, reads a frame into it and delivers it, with each
//                allocator; ffmpeg's stream copy is measured by run_benchmarks.sh beside it
//   short clips  10,000 one-frame clips of one file against one clip of its 10,000 frames
//   admission    AddClipW through the built module's filter, as a host calls it: the first range
//                of a file, each further range, and 10,000 ranges of one file in all, against
//                their targets; AddClip on OpenDML files of 2,500 to 100,100 frames
//   cost         CPU time per frame (GetProcessTimes) and peak memory of that run, system calls of
//                the clip reader per frame
//   sound        the filter into the free-list sink over type-2 clips whose frames carry no sound,
//                with the PCM stream written into every frame, against the same frames passed
//                through (their twin files name a stream DV does not carry)
//   clip change  reads, seeks and time to open a clip at first frame 0, 1,000 and 100,000 of an
//                OpenDML file, by the index and by the chunk walk; the longest gap between two
//                delivered samples at a clip boundary against the median gap
//
//   clip_source_bench DATA_DIR [throughput|admission|sound]
//                DATA_DIR: a Windows path; the clips are written there once; "throughput" runs
//                only the throughput rows, "admission" only the admission rows, "sound" only the
//                sound rows

#include "base/unique_resource.h"
#include "bench/bench_clock.h"
#include "bench/counting_sink.h"
#include "tests/filter/clip_filter_harness.h"
#include "tests/support/dv_avi_fixture.h"
#include "tests/support/graph_helpers.h"
#include "tests/support/module_filter.h"
#include "tests/support/runtime_filters.h"
#include "tests/support/test_paths.h"

#include <psapi.h>
#include <wrl/client.h>

#include <algorithm>
#include <memory>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace dvclip;

namespace {

using Microsoft::WRL::ComPtr;

constexpr DWORD kThroughputClips = 4;
constexpr DWORD kFramesPerThroughputClip = 2500;
constexpr DWORD kLongClipFrames = 100100;
constexpr DWORD kShortClipFileFrames = 10000;
constexpr DWORD kFrameSize = 144000;
constexpr long kSampleBuffers = 10;
// About 1 GB per RIFF, as OpenDML recorders write them.
constexpr DWORD kLongClipFramesPerRiff = 7000;
constexpr int rounds = 3;
// Rounds of the throughput rows that take no kernel call per sample.
constexpr int kFastRounds = 9;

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
    std::vector<BYTE> buffer(dvtest::FrameSize(DvSystem::Pal625));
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

enum class Sink { NullRenderer, CountingRuntimeAllocator, CountingFreeList };

const char* SinkName(Sink sink) {
    switch (sink) {
    case Sink::NullRenderer: return "filter -> Null Renderer";
    case Sink::CountingRuntimeAllocator: return "filter -> sink, runtime alloc";
    case Sink::CountingFreeList: return "filter -> sink, free list";
    }
    return "";
}

// A timed run and the frames its sink received.
struct Run {
    double seconds = -1;
    ULONGLONG frames = 0;

    double FramesPerSecond() const { return static_cast<double>(frames) / seconds; }
};

// The clips (path, first frame, frame count) admitted to a new filter.
struct ClipSpan {
    std::string path;
    DWORD first;
    DWORD count;
};

// Every clip through the filter into the sink, the graph without a clock.
Run GraphRun(const std::vector<ClipSpan>& clips, Sink sinkKind) {
    Run run;
    dvtest::ClipFilter source;
    if (dvtest::CreateClipFilter(&source) != S_OK) return run;
    for (const ClipSpan& clip : clips) {
        if (source.control->AddClip(clip.path.c_str(), clip.first, clip.count) != S_OK) return run;
    }
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> renderer;
    std::unique_ptr<CountingSink> sink;
    ComPtr<IPin> output, input;
    ComPtr<IMediaFilter> graphClock;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    if (sinkKind == Sink::NullRenderer) {
        if (FAILED(dvtest::CreateRuntimeFilter(CLSID_NullRenderer, &renderer))) return run;
    } else {
        sink.reset(
            new CountingSink(sinkKind == Sink::CountingFreeList ? SinkAllocator::FreeList : SinkAllocator::Runtime));
        renderer = sink->Filter();
    }
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph))) ||
        FAILED(graph->AddFilter(source.filter.Get(), L"Source")) || FAILED(graph->AddFilter(renderer.Get(), L"Sink")) ||
        FAILED(dvtest::FindPinByDirection(source.filter.Get(), PINDIR_OUTPUT, &output)) ||
        FAILED(dvtest::FindPinByDirection(renderer.Get(), PINDIR_INPUT, &input)) ||
        FAILED(graph->ConnectDirect(output.Get(), input.Get(), nullptr)) || FAILED(graph.As(&graphClock)) ||
        FAILED(graphClock->SetSyncSource(nullptr)) || FAILED(graph.As(&control)) ||
        FAILED(graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(events.GetAddressOf())))) {
        return run;
    }
    const double start = Seconds();
    if (FAILED(control->Run())) return run;
    long code = 0;
    const bool ended =
        sink ? sink->Pin().WaitForEnd(120000) : events->WaitForCompletion(120000, &code) == S_OK && code == EC_COMPLETE;
    const double seconds = Seconds() - start;
    control->Stop();
    if (!ended) return run;
    if (sink) {
        run.frames = sink->Pin().Frames();
    } else {
        // The Null Renderer counts nothing it could tell: the frames it took are those the
        // filter delivered.
        LONGLONG delivered = 0;
        source.control->GetFramesDelivered(&delivered);
        run.frames = static_cast<ULONGLONG>(delivered);
    }
    run.seconds = seconds;
    return run;
}

std::vector<ClipSpan> WholeClips(const std::vector<std::string>& paths) {
    std::vector<ClipSpan> clips;
    for (const std::string& path : paths) clips.push_back({path, 0, 0});
    return clips;
}

// The ideal source: on this thread, for every frame of the files, a sample from the allocator,
// one ReadFile into it and its delivery to the sink's pin, which is made active by hand.
Run IdealSource(const std::vector<std::string>& paths, SinkAllocator kind) {
    Run run;
    CountingSink sink(SinkAllocator::Runtime);
    ComPtr<IMemAllocator> allocator;
    if (kind == SinkAllocator::FreeList) {
        allocator = new FreeListAllocator();
    } else if (FAILED(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                       reinterpret_cast<void**>(allocator.GetAddressOf())))) {
        return run;
    }
    ALLOCATOR_PROPERTIES request = {kSampleBuffers, static_cast<long>(kFrameSize), 1, 0}, granted = {};
    ComPtr<IMemInputPin> input;
    if (FAILED(allocator->SetProperties(&request, &granted)) || FAILED(allocator->Commit()) ||
        FAILED(sink.Input()->QueryInterface(IID_PPV_ARGS(&input))) || FAILED(sink.Pin().Activate())) {
        return run;
    }
    const double start = Seconds();
    for (const std::string& path : paths) {
        UniqueFile file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        if (!file) return run;
        while (true) {
            ComPtr<IMediaSample> sample;
            BYTE* data = nullptr;
            DWORD read = 0;
            if (FAILED(allocator->GetBuffer(&sample, nullptr, nullptr, 0)) || FAILED(sample->GetPointer(&data)))
                return run;
            if (!ReadFile(file.get(), data, kFrameSize, &read, nullptr) || read != kFrameSize) break;
            sample->SetActualDataLength(static_cast<long>(read));
            if (input->Receive(sample.Get()) != S_OK) return run;
        }
    }
    run.seconds = Seconds() - start;
    run.frames = sink.Pin().Frames();
    sink.Pin().Deactivate();
    allocator->Decommit();
    return run;
}

// The clip reader alone over the files: its system calls per frame.
bool ReaderCalls(const std::vector<std::string>& paths, double* callsPerFrame) {
    // As the filter's samples are: room behind the frame for the next chunk's header.
    std::vector<BYTE> buffer(dvtest::FrameSize(DvSystem::Pal625) + ClipReader::kChunkHeaderRoom);
    ULONGLONG calls = 0, frames = 0;
    for (const std::string& path : paths) {
        ClipReader reader;
        ClipFormat format;
        if (reader.Open(dvtest::Wide(path).c_str(), 0, &format) != S_OK) return false;
        const FileAccessCounts opened = reader.AccessCounts();
        while (reader.ReadFrame(buffer.data(), static_cast<DWORD>(buffer.size())) == S_OK) ++frames;
        calls += reader.AccessCounts().reads + reader.AccessCounts().seeks - opened.reads - opened.seeks;
    }
    *callsPerFrame = static_cast<double>(calls) / static_cast<double>(frames);
    return true;
}

void PrintRow(const char* name, const Run& run, const Run& reference) {
    std::printf("  %-32s %9.0f frames/s %8lu frames  ratio to read loop %5.2f\n", name, run.FramesPerSecond(),
                static_cast<unsigned long>(run.frames), run.FramesPerSecond() / reference.FramesPerSecond());
}

// The best of the rounds: the run with the most frames per second.
void KeepBest(Run* best, const Run& run) {
    if (best->seconds < 0 || run.FramesPerSecond() > best->FramesPerSecond()) *best = run;
}

int Throughput(const std::vector<std::string>& paths) {
    DWORD frames = 0;
    if (ReadLoop(paths, &frames) < 0) return 1;  // brings the files into the cache
    const std::vector<ClipSpan> clips = WholeClips(paths);
    const Sink sinks[] = {Sink::NullRenderer, Sink::CountingRuntimeAllocator, Sink::CountingFreeList};
    const SinkAllocator allocators[] = {SinkAllocator::Runtime, SinkAllocator::FreeList};
    Run bestRead, bestGraph[3], bestIdeal[2];
    // CPU of the rounds that run every row.
    double cpuAll = 0;
    const double cpuBefore = ProcessCpuSeconds();
    double nullRendererSeconds = 0;
    // The rows without the runtime's allocator take about a tenth of a second each, short enough
    // for a busy moment of the host to spoil one: they get more rounds. Every round runs its rows
    // one after the other, so that such a moment falls on all of them alike.
    for (int round = 0; round < kFastRounds; ++round) {
        const bool all = round < rounds;
        Run read;
        read.seconds = ReadLoop(paths, &frames);
        read.frames = frames;
        if (read.seconds < 0) return 1;
        KeepBest(&bestRead, read);
        for (int i = 0; i < 3; ++i) {
            if (!all && sinks[i] != Sink::CountingFreeList) continue;
            const Run run = GraphRun(clips, sinks[i]);
            if (run.seconds < 0) {
                std::fprintf(stderr, "throughput run into %s failed\n", SinkName(sinks[i]));
                return 1;
            }
            if (i == 0) nullRendererSeconds += run.seconds;
            KeepBest(&bestGraph[i], run);
        }
        for (int i = 0; i < 2; ++i) {
            if (!all && allocators[i] != SinkAllocator::FreeList) continue;
            const Run run = IdealSource(paths, allocators[i]);
            if (run.seconds < 0) {
                std::fprintf(stderr, "ideal source run failed\n");
                return 1;
            }
            KeepBest(&bestIdeal[i], run);
        }
        if (round + 1 == rounds) cpuAll = ProcessCpuSeconds() - cpuBefore;
    }
    double callsPerFrame = 0;
    if (!ReaderCalls(paths, &callsPerFrame)) return 1;
    PROCESS_MEMORY_COUNTERS memory = {};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);

    std::printf(
        "throughput over %lu PAL frames in %lu clips, best of %d rounds (%d with the runtime's allocator);\n"
        "frames counted at each sink\n",
        static_cast<unsigned long>(frames), static_cast<unsigned long>(paths.size()), kFastRounds, rounds);
    PrintRow("ReadFile loop", bestRead, bestRead);
    for (int i = 0; i < 3; ++i) PrintRow(SinkName(sinks[i]), bestGraph[i], bestRead);
    PrintRow("ideal source, runtime alloc", bestIdeal[0], bestRead);
    PrintRow("ideal source, free list", bestIdeal[1], bestRead);
    std::printf("  ratio filter / ideal source, free list        %5.2f\n",
                bestGraph[2].FramesPerSecond() / bestIdeal[1].FramesPerSecond());
    std::printf("  ratio filter / ideal source, runtime alloc    %5.2f\n",
                bestGraph[1].FramesPerSecond() / bestIdeal[0].FramesPerSecond());
    std::printf("THROUGHPUT_FILTER_FPS %.0f\n", bestGraph[0].FramesPerSecond());
    std::printf("THROUGHPUT_FILTER_FREE_LIST_FPS %.0f\n", bestGraph[2].FramesPerSecond());
    std::fflush(stdout);
    std::printf("cost\n");
    std::printf("  CPU per frame (the rounds of every row)     %.1f us\n", cpuAll * 1e6 / (6.0 * rounds * frames));
    std::printf("  wall time per frame into the Null Renderer  %.1f us\n",
                nullRendererSeconds * 1e6 / (rounds * frames));
    std::printf("  clip reader system calls per frame         %.2f\n", callsPerFrame);
    std::printf("  peak working set  %.1f MiB, peak pagefile usage %.1f MiB\n",
                static_cast<double>(memory.PeakWorkingSetSize) / 1048576.0,
                static_cast<double>(memory.PeakPagefileUsage) / 1048576.0);
    return 0;
}

// 10,000 one-frame clips of one file against one clip of all its frames, both into the counting
// sink with the free list.
int ShortClips(const std::string& path) {
    std::vector<ClipSpan> oneFrameClips, wholeClip{{path, 0, 0}};
    for (DWORD frame = 0; frame < kShortClipFileFrames; ++frame) oneFrameClips.push_back({path, frame, 1});
    Run bestShort, bestWhole;
    for (int round = 0; round < rounds; ++round) {
        const Run shortRun = GraphRun(oneFrameClips, Sink::CountingFreeList);
        const Run wholeRun = GraphRun(wholeClip, Sink::CountingFreeList);
        if (shortRun.seconds < 0 || wholeRun.seconds < 0) {
            std::fprintf(stderr, "short clip run failed\n");
            return 1;
        }
        KeepBest(&bestShort, shortRun);
        KeepBest(&bestWhole, wholeRun);
    }
    std::printf("short clips: one file of %lu frames, into the sink with the free list, best of %d\n",
                static_cast<unsigned long>(kShortClipFileFrames), rounds);
    std::printf("  %-32s %9.0f frames/s %8lu frames\n", "one clip of every frame", bestWhole.FramesPerSecond(),
                static_cast<unsigned long>(bestWhole.frames));
    std::printf("  %-32s %9.0f frames/s %8lu frames\n", "one-frame clips", bestShort.FramesPerSecond(),
                static_cast<unsigned long>(bestShort.frames));
    std::printf("  ratio one-frame clips / one clip %5.2f\n",
                bestShort.FramesPerSecond() / bestWhole.FramesPerSecond());
    return 0;
}

// The filter as a host makes it: from the built module's class factory.
dvtest::ModuleFilterFactory& ModuleFilters() {
    static dvtest::ModuleFilterFactory factory(dvtest::Wide(dvtest::WindowsPathFromUnix(DVCLIPSOURCE_MODULE_PATH)));
    return factory;
}

HRESULT CreateModuleFilter(ComPtr<IClipSequenceControl2>* control) {
    return ModuleFilters().Create(IID_PPV_ARGS(control->ReleaseAndGetAddressOf()));
}

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

// AddClipW of one-frame ranges of one file into a new filter of the module, as a host calls it:
// the first range (the file probed), each further one (the probe kept), and all of them.
int ShortRangeAdmission(const std::string& path) {
    constexpr double kFurtherRangeTargetMs = 0.05;
    constexpr double kAllRangesTargetSeconds = 1.0;
    const std::wstring widePath = dvtest::Wide(path);
    double bestFirst = 1e30, bestFurther = 1e30, bestAll = 1e30;
    for (int round = 0; round < rounds; ++round) {
        ComPtr<IClipSequenceControl2> control;
        if (FAILED(CreateModuleFilter(&control))) {
            std::fprintf(stderr, "the module gives no filter: 0x%08lx\n",
                         static_cast<unsigned long>(ModuleFilters().Status()));
            return 1;
        }
        const double start = Seconds();
        if (control->AddClipW(widePath.c_str(), 0, 1) != S_OK) return 1;
        const double firstDone = Seconds();
        for (DWORD frame = 1; frame < kShortClipFileFrames; ++frame) {
            if (control->AddClipW(widePath.c_str(), frame, 1) != S_OK) return 1;
        }
        const double end = Seconds();
        bestFirst = std::min(bestFirst, firstDone - start);
        bestFurther = std::min(bestFurther, (end - firstDone) / (kShortClipFileFrames - 1));
        bestAll = std::min(bestAll, end - start);
    }
    std::printf("admission: AddClipW of one-frame ranges of a file of %lu frames, the module's filter, best of %d\n",
                static_cast<unsigned long>(kShortClipFileFrames), rounds);
    std::printf("  first range of the file            %8.3f ms\n", bestFirst * 1e3);
    std::printf("  each further range (mean)          %8.4f ms   target <= %.2f ms: %s\n", bestFurther * 1e3,
                kFurtherRangeTargetMs, Verdict(bestFurther * 1e3 <= kFurtherRangeTargetMs));
    std::printf("  %lu ranges in all                %8.3f s    target <= %.1f s: %s\n",
                static_cast<unsigned long>(kShortClipFileFrames), bestAll, kAllRangesTargetSeconds,
                Verdict(bestAll <= kAllRangesTargetSeconds));
    return 0;
}

int ClipChange(const std::string& longClip) {
    std::printf("clip change on an OpenDML clip of %lu frames, RIFFs of %lu\n",
                static_cast<unsigned long>(kLongClipFrames), static_cast<unsigned long>(kLongClipFramesPerRiff));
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
                if (reader.Open(dvtest::Wide(longClip).c_str(), first, &format, positioning) != S_OK) return 1;
                best = std::min(best, Seconds() - start);
                counts = reader.AccessCounts();
                byIndex = reader.PositionedByIndex();
            }
            std::printf("  %-7lu %-6s %6lu %6lu %10.3f\n", static_cast<unsigned long>(first),
                        byIndex ? "index" : "walk", static_cast<unsigned long>(counts.reads),
                        static_cast<unsigned long>(counts.seeks), best * 1e3);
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
        ComPtr<IClipSequenceControl2> control;
        if (FAILED(CreateModuleFilter(&control))) return 1;
        const double start = Seconds();
        const HRESULT added = control->AddClip(path.c_str(), 0, 0);
        const double seconds = Seconds() - start;
        if (added != S_OK) {
            std::fprintf(stderr, "AddClip on %lu frames failed: 0x%08lx\n", static_cast<unsigned long>(frames),
                         static_cast<unsigned long>(added));
            return 1;
        }
        std::printf("  %8lu %10.2f %12.1f\n", static_cast<unsigned long>(frames), seconds * 1e3,
                    seconds * 1e9 / frames);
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
    std::printf("kinds: %lu PAL frames each, best of %d; ratios to type-1\n", static_cast<unsigned long>(frames),
                rounds);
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
            ComPtr<IClipSequenceControl2> control;
            if (FAILED(CreateModuleFilter(&control))) return 1;
            double start = Seconds();
            if (control->AddClip(path.c_str(), 0, 0) != S_OK) return 1;
            admission = std::min(admission, Seconds() - start);
            ClipReader reader;
            ClipFormat format;
            start = Seconds();
            if (reader.Open(dvtest::Wide(path).c_str(), frames - 1, &format) != S_OK) return 1;
            open = std::min(open, Seconds() - start);
            counts = reader.AccessCounts();
        }
        if (referenceAdmission == 0) {
            referenceAdmission = admission;
            referenceOpen = open;
        }
        std::printf("  %-7s %10.3f %6.2f %14.3f %6.2f %6lu %6lu\n", k.name, admission * 1e3,
                    admission / referenceAdmission, open * 1e3, open / referenceOpen,
                    static_cast<unsigned long>(counts.reads), static_cast<unsigned long>(counts.seeks));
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
            const DWORD firstFrame = static_cast<DWORD>(1000 + 100 * clip);
            if (source.control->AddClip(paths[clip].c_str(), firstFrame, framesPerClip) != S_OK) return 1;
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
    std::printf("clip boundaries: %lu clips of %lu frames, first frames 1000+\n",
                static_cast<unsigned long>(boundaries.size() + 1), static_cast<unsigned long>(framesPerClip));
    std::printf("  longest gap at a boundary %.3f ms, median gap %.3f ms, longest gap anywhere %.3f ms\n",
                longestAtBoundary * 1e3, sorted[sorted.size() / 2] * 1e3, sorted.back() * 1e3);
    return 0;
}

constexpr DWORD kSoundClips = 2;

// Type-2 clips of real DV frames whose audio blocks are blank, as encoders given no sound leave
// them, with the fixture's 48 kHz PCM stream (a frame's sound after each frame): the filter
// writes the stream into them. The twin files differ only in the stream's format tag, one DV
// does not carry (ADPCM), so that their frames pass through as the file holds them. Both are
// copies of one staged file, written the same way: the page cache keeps a file in pieces as
// large as the writes that made it, and a file patched frame by frame in place reads back
// slower than a copy: with only the twin a copy, the sound's ratio read 0.66-0.80, and 0.72-0.77
// with no sound written at all; with both copies, 0.84-0.90.
bool EnsureSoundClips(const std::string& silent, const std::string& passedThrough) {
    if (Exists(silent) && Exists(passedThrough)) return true;
    std::printf("writing %s and %s\n", silent.c_str(), passedThrough.c_str());
    std::fflush(stdout);
    const std::string staged = silent + ".staged";
    dvtest::FixtureRecipe recipe;
    recipe.kind = dvtest::FileKind::Type2Avi;
    recipe.source = dvtest::FrameSource::RealDv;
    recipe.frameCount = kFramesPerThroughputClip;
    dvtest::FixtureLayout layout;
    if (dvtest::WriteDvAvi(staged, recipe, &layout) != S_OK) return false;
    {
        UniqueFile file(CreateFileA(staged.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return false;
        std::vector<BYTE> frame(kFrameSize);
        for (ULONGLONG offset : layout.frameDataOffsets) {
            LARGE_INTEGER at;
            at.QuadPart = static_cast<LONGLONG>(offset);
            DWORD done = 0;
            if (!SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN) ||
                !ReadFile(file.get(), frame.data(), kFrameSize, &done, nullptr) || done != kFrameSize)
                return false;
            for (DWORD sequence = 0; sequence < 12; ++sequence)
                for (DWORD block = 0; block < 9; ++block)
                    std::memset(&frame[sequence * 12000 + (6 + 16 * block) * 80 + 3], 0xFF, 77);
            if (!SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN) ||
                !WriteFile(file.get(), frame.data(), kFrameSize, &done, nullptr) || done != kFrameSize)
                return false;
        }
    }
    // The sound stream's format is the header list's second strf: its tag, PCM (1), becomes
    // ADPCM (2).
    std::vector<BYTE> bytes(64 * 1024);
    UniqueFile file(CreateFileA(staged.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD done = 0;
    if (!file || !ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr)) return false;
    file.reset();
    const BYTE strf[] = {'s', 't', 'r', 'f'};
    auto first = std::search(bytes.begin(), bytes.begin() + done, std::begin(strf), std::end(strf));
    auto second = std::search(first + 4, bytes.begin() + done, std::begin(strf), std::end(strf));
    if (second == bytes.begin() + done || second[8] != 1 || second[9] != 0) return false;
    const LONGLONG tagAt = (second - bytes.begin()) + 8;
    const bool copied =
        CopyFileA(staged.c_str(), silent.c_str(), FALSE) && CopyFileA(staged.c_str(), passedThrough.c_str(), FALSE);
    DeleteFileA(staged.c_str());
    if (!copied) return false;
    UniqueFile twin(
        CreateFileA(passedThrough.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER at;
    at.QuadPart = tagAt;
    const BYTE adpcm[2] = {2, 0};
    return twin && SetFilePointerEx(twin.get(), at, nullptr, FILE_BEGIN) &&
           WriteFile(twin.get(), adpcm, sizeof adpcm, &done, nullptr) && done == sizeof adpcm;
}

// Whether the clip reader writes a stream's sound into the frames of the file.
bool WritesSound(const std::string& path) {
    ClipReader reader;
    ClipFormat format;
    return reader.Open(dvtest::Wide(path).c_str(), 0, &format) == S_OK && reader.WritesStreamSound();
}

// The filter into the free-list sink over the silent clips (the sound written into every frame)
// and over their twins (the same frames passed through), in interleaved rounds.
int SoundThroughput(const std::string& dir) {
    std::vector<std::string> silent, passedThrough;
    for (DWORD clip = 0; clip < kSoundClips; ++clip) {
        silent.push_back(dir + "\\silent_frames_pcm" + std::to_string(clip) + ".avi");
        passedThrough.push_back(dir + "\\silent_frames_adpcm" + std::to_string(clip) + ".avi");
        if (!EnsureSoundClips(silent.back(), passedThrough.back())) {
            std::fprintf(stderr, "cannot write the sound clips into %s\n", dir.c_str());
            return 1;
        }
        if (!WritesSound(silent.back()) || WritesSound(passedThrough.back())) {
            std::fprintf(stderr, "the sound clips are not what they should be\n");
            return 1;
        }
    }
    DWORD frames = 0;
    if (ReadLoop(silent, &frames) < 0 || ReadLoop(passedThrough, &frames) < 0) return 1;
    Run bestWritten, bestPassed;
    // Each round's two runs follow each other, so their ratio sees one moment of the host.
    std::vector<double> roundRatios;
    for (int round = 0; round < kFastRounds; ++round) {
        // Which of the two goes first changes from round to round.
        Run passed, written;
        if (round % 2 == 0) {
            passed = GraphRun(WholeClips(passedThrough), Sink::CountingFreeList);
            written = GraphRun(WholeClips(silent), Sink::CountingFreeList);
        } else {
            written = GraphRun(WholeClips(silent), Sink::CountingFreeList);
            passed = GraphRun(WholeClips(passedThrough), Sink::CountingFreeList);
        }
        if (passed.seconds < 0 || written.seconds < 0) {
            std::fprintf(stderr, "sound throughput run failed\n");
            return 1;
        }
        KeepBest(&bestPassed, passed);
        KeepBest(&bestWritten, written);
        roundRatios.push_back(written.FramesPerSecond() / passed.FramesPerSecond());
    }
    std::sort(roundRatios.begin(), roundRatios.end());
    const double medianRatio = roundRatios[roundRatios.size() / 2];
    std::printf(
        "sound: %lu type-2 PAL frames without sound of their own and a 48 kHz PCM stream, filter -> sink,\n"
        "free list, best of %d rounds\n",
        static_cast<unsigned long>(bestWritten.frames), kFastRounds);
    for (const Run* run : {&bestPassed, &bestWritten}) {
        std::printf("  %-32s %9.0f frames/s %8lu frames  ratio to passed through %5.2f\n",
                    run == &bestPassed ? "frames passed through" : "sound written into them", run->FramesPerSecond(),
                    static_cast<unsigned long>(run->frames), run->FramesPerSecond() / bestPassed.FramesPerSecond());
    }
    std::printf("  ratio of the two runs of a round: median %.2f (%.2f-%.2f)\n", medianRatio, roundRatios.front(),
                roundRatios.back());
    std::printf("SOUND_WRITTEN_RATIO %.2f\n", medianRatio);
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: clip_source_bench DATA_DIR [throughput|admission|sound]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::string only = argc == 3 ? argv[2] : "";
    UniqueComInitialisation com(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    if (!com) return 1;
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
        dvtest::FixtureRecipe shortClipsRecipe;
        shortClipsRecipe.source = dvtest::FrameSource::RealDv;
        shortClipsRecipe.frameCount = kShortClipFileFrames;
        const std::string shortClipsFile = dir + "\\short_clips_source.avi";
        ready = ready && EnsureClip(shortClipsFile, shortClipsRecipe);
        if (!ready) {
            std::fprintf(stderr, "cannot write the clips into %s\n", dir.c_str());
        } else {
            if (only == "admission") {
                exitCode = ShortRangeAdmission(shortClipsFile);
            } else if (only == "sound") {
                exitCode = SoundThroughput(dir);
            } else {
                exitCode = Throughput(clips);
            }
            if (only.empty()) {
                if (exitCode == 0) exitCode = SoundThroughput(dir);
                if (exitCode == 0) exitCode = ShortClips(shortClipsFile);
                if (exitCode == 0) exitCode = ShortRangeAdmission(shortClipsFile);
                if (exitCode == 0) exitCode = ClipChange(longClip);
                if (exitCode == 0) exitCode = BoundaryGaps(clips);
                if (exitCode == 0) exitCode = Kinds(dir);
                std::fflush(stdout);
                if (exitCode == 0) exitCode = Admission(dir, longClip);
            }
        }
    }
    return exitCode;
}
