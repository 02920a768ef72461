// The malformed-input campaign that the fast set and the long stress campaign share: damaged
// copies of fixture files go through admission and, when admitted, through playback into
// guarded sample buffers. Every case has to end in a refusal at admission or an orderly end of
// the stream, within a time bound, with nothing read or written outside a buffer and the clip
// file let go of afterwards.
#pragma once

#include "engine/clip_engine.h"
#include "base/unique_resource.h"
#include "tests/engine/sample_allocator.h"
#include "tests/filter/clip_filter_harness.h"
#include "tests/support/dv_avi_fixture.h"
#include "tests/support/fixture_mutator.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace dvclip {

namespace enginetest {

// A media sample whose buffer ends where a PAGE_NOACCESS page starts and that has guard bytes
// in front of it: a write past its end faults at once, a write before it shows in the guard.
// SetActualDataLength refuses lengths outside the buffer, as the platform's samples do.
class GuardedSample final : public IMediaSample {
public:
    explicit GuardedSample(DWORD capacity) : capacity_(capacity) {
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        const SIZE_T page = system.dwPageSize;
        const SIZE_T usable = (capacity + kGuardBytes + page - 1) / page * page;
        region_ = static_cast<BYTE*>(VirtualAlloc(nullptr, usable + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        if (!region_) return;
        DWORD previous = 0;
        if (!VirtualProtect(region_ + usable, page, PAGE_NOACCESS, &previous)) return;
        buffer_ = region_ + usable - capacity;
        std::memset(region_, kGuardPattern, static_cast<size_t>(buffer_ - region_));
    }
    ~GuardedSample() {
        if (region_) VirtualFree(region_, 0, MEM_RELEASE);
    }
    GuardedSample(const GuardedSample&) = delete;
    GuardedSample& operator=(const GuardedSample&) = delete;

    bool Valid() const { return buffer_ != nullptr; }
    bool GuardIntact() const {
        return std::all_of(region_, buffer_, [](BYTE b) { return b == kGuardPattern; });
    }
    // Ready for the next frame: no length, no times.
    void Clear() {
        actualLength_ = 0;
        timesSet_ = false;
        syncPoint_ = false;
    }
    long ActualLength() const { return actualLength_; }
    bool TimesSet() const { return timesSet_; }
    REFERENCE_TIME Start() const { return start_; }
    REFERENCE_TIME Stop() const { return stop_; }
    bool SyncPoint() const { return syncPoint_; }

    // IUnknown: the sample lives on the test's stack, so references are not counted.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMediaSample)) {
            *ppv = static_cast<IMediaSample*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    // IMediaSample:
    HRESULT STDMETHODCALLTYPE GetPointer(BYTE** buffer) override {
        if (!buffer) return E_POINTER;
        *buffer = buffer_;
        return S_OK;
    }
    long STDMETHODCALLTYPE GetSize() override { return static_cast<long>(capacity_); }
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override {
        if (!timesSet_) return VFW_E_SAMPLE_TIME_NOT_SET;
        if (start) *start = start_;
        if (stop) *stop = stop_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override {
        timesSet_ = start && stop;
        if (start) start_ = *start;
        if (stop) stop_ = *stop;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsSyncPoint() override { return syncPoint_ ? S_OK : S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL sync) override {
        syncPoint_ = sync != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsPreroll() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetPreroll(BOOL) override { return S_OK; }
    long STDMETHODCALLTYPE GetActualDataLength() override { return actualLength_; }
    HRESULT STDMETHODCALLTYPE SetActualDataLength(long length) override {
        if (length < 0 || static_cast<DWORD>(length) > capacity_) return VFW_E_BUFFER_OVERFLOW;
        actualLength_ = length;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** type) override {
        if (!type) return E_POINTER;
        *type = nullptr;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsDiscontinuity() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG*, LONGLONG*) override { return VFW_E_MEDIA_TIME_NOT_SET; }
    HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }

private:
    static constexpr size_t kGuardBytes = 64;
    static constexpr BYTE kGuardPattern = 0xA5;

    DWORD capacity_;
    BYTE* region_ = nullptr;
    BYTE* buffer_ = nullptr;
    long actualLength_ = 0;
    bool timesSet_ = false;
    REFERENCE_TIME start_ = 0;
    REFERENCE_TIME stop_ = 0;
    bool syncPoint_ = false;
};

// How one case ended.
struct CaseOutcome {
    bool admitted = false;
    bool played = false;    // a sample buffer of the stream's frame size could be had
    size_t frames = 0;      // produced with S_OK
    HRESULT ending = S_OK;  // the last ProduceFrame answer
    std::string fault;      // empty when the case ended as it must
};

// The counts of a campaign, for its report.
struct CampaignCounts {
    size_t cases = 0;
    size_t refused = 0;
    size_t endedCleanly = 0;  // admitted, played to the end of the list
    size_t endedByError = 0;  // admitted, ended by a failure of the clip
    size_t unplayable = 0;    // admitted with a frame size no allocator would grant
    size_t frames = 0;
};

class MalformedClipCampaign {
public:
    // Buffers above this are refused by the platform's allocator for ten of them; such a
    // stream cannot be connected and so is never played.
    static constexpr DWORD kLargestPlayableFrame = 16 * 1024 * 1024;
    static constexpr ULONGLONG kCaseTimeBoundMs = 10000;

    // Writes the undamaged base files into dir and parses them. False when one cannot be had.
    bool Prepare(const dvtest::ScopedTempDir& dir) {
        casePath_ = dir.File("case.avi");
        int index = 0;
        for (const dvtest::FixtureRecipe& recipe : BaseRecipes()) {
            const std::string path = dir.File("base" + std::to_string(index++) + ".avi");
            if (dvtest::WriteDvAvi(path, recipe) != S_OK) return false;
            std::vector<BYTE> bytes = dvtest::ReadWholeFile(path);
            if (bytes.empty()) return false;
            mutators_.emplace_back(std::move(bytes));
        }
        return true;
    }

    const std::string& CasePath() const { return casePath_; }
    size_t BaseCount() const { return mutators_.size(); }
    const dvtest::FixtureMutator& Base(size_t index) const { return mutators_[index]; }

    // The damaged file of a seed: base seed % BaseCount(), damaged by that seed.
    dvtest::Mutant MutantOf(DWORD seed) const { return mutators_[seed % mutators_.size()].Mutate(seed); }

    // Runs every seed in [first, first + count) through admission and playback on a fresh
    // engine; each fault is a test failure naming the seed and its damage.
    CampaignCounts RunEngineCases(DWORD first, DWORD count) const {
        CampaignCounts counts;
        // A crash ends the process before any report: with DVTEST_CAMPAIGN_TRACE set, each seed
        // is named on stderr before it runs, so the last one named is the culprit.
        const bool trace = GetEnvironmentVariableA("DVTEST_CAMPAIGN_TRACE", nullptr, 0) != 0;
        for (DWORD seed = first; seed != first + count; ++seed) {
            const dvtest::Mutant mutant = MutantOf(seed);
            if (trace) std::fprintf(stderr, "%s\n", mutant.description.c_str());
            const CaseOutcome outcome = RunEngineCase(mutant.bytes, RangeOf(seed));
            EXPECT_EQ("", outcome.fault) << mutant.description;
            Count(outcome, &counts);
        }
        return counts;
    }

    // Admission and playback of one file, with the range handed to AddClip.
    struct Range {
        DWORD firstFrame;
        DWORD frameCount;
    };
    CaseOutcome RunEngineCase(const std::vector<BYTE>& bytes, Range range) const {
        CaseOutcome outcome;
        const HRESULT written = dvtest::WriteWholeFile(casePath_, bytes);
        if (written != S_OK) {
            outcome.fault = "the case file cannot be written (is the last one still held?): " + Hex(written);
            return outcome;
        }
        const ULONGLONG started = GetTickCount64();
        {
            // Admitted through the filter's interface, played by its engine.
            dvtest::ClipFilter filter;
            const HRESULT created = dvtest::CreateClipFilter(&filter);
            if (created != S_OK) {
                outcome.fault = "no filter: " + Hex(created);
                return Finish(started, outcome);
            }
            const HRESULT added = filter.control->AddClip(casePath_.c_str(), range.firstFrame, range.frameCount);
            if (added != S_OK && SUCCEEDED(added)) outcome.fault = "AddClip answered the success " + Hex(added);
            if (added != S_OK) return Finish(started, outcome);
            outcome.admitted = true;
            ClipEngine& engine = filter.object->Engine();
            Play(&engine, bytes.size(), &outcome);
            const HRESULT rewound = engine.RewindClips();
            if (rewound != S_OK && outcome.fault.empty()) outcome.fault = "RewindClips answered " + Hex(rewound);
        }
        UniqueFile exclusive(CreateFileA(casePath_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        if (!exclusive && outcome.fault.empty())
            outcome.fault = "the clip file is still held after the engine let go of it";
        return Finish(started, outcome);
    }

    // The same file through the filter in a real graph: a refusal at admission or at
    // connection, or a run that ends with EC_COMPLETE or EC_ERRORABORT and a stop that returns;
    // then the file is let go of.
    std::string RunGraphCase(const std::vector<BYTE>& bytes, Range range, bool* ran) const {
        *ran = false;
        const HRESULT written = dvtest::WriteWholeFile(casePath_, bytes);
        if (written != S_OK) return "the case file cannot be written: " + Hex(written);
        std::string fault;
        {
            dvtest::ClipFilter filter;
            HRESULT hr = dvtest::CreateClipFilter(&filter);
            if (hr != S_OK) return "no filter: " + Hex(hr);
            if (filter.control->AddClip(casePath_.c_str(), range.firstFrame, range.frameCount) != S_OK) return "";
            dvtest::GrabberGraph graph;
            graph.Recorder().KeepSampleData(false);
            if (graph.Build(filter.filter.Get()) != S_OK) return "";
            *ran = true;
            if (FAILED(graph.Control()->Run())) return "Run failed";
            const ULONGLONG deadline = GetTickCount64() + kCaseTimeBoundMs;
            while (graph.CountEvents(EC_COMPLETE) == 0 && graph.CountEvents(EC_ERRORABORT) == 0 &&
                   GetTickCount64() < deadline) {
                graph.CollectEvents(20);
            }
            if (graph.CountEvents(EC_COMPLETE) == 0 && graph.CountEvents(EC_ERRORABORT) == 0) {
                fault = "the stream did not end within the bound";
            }
            hr = graph.Control()->Stop();
            if (hr != S_OK && fault.empty()) fault = "Stop answered " + Hex(hr);
        }
        UniqueFile exclusive(CreateFileA(casePath_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        if (!exclusive && fault.empty()) fault = "the clip file is still held after the filter went";
        return fault;
    }

    static Range RangeOf(DWORD seed) {
        const Range ranges[] = {{0, 0}, {0, 0}, {0, 0}, {1, 0}, {1, 1}, {2, 1}, {0, 2}};
        return ranges[(seed / 7) % (sizeof ranges / sizeof ranges[0])];
    }

    static void Count(const CaseOutcome& outcome, CampaignCounts* counts) {
        ++counts->cases;
        counts->frames += outcome.frames;
        if (!outcome.admitted) {
            ++counts->refused;
        } else if (!outcome.played) {
            ++counts->unplayable;
        } else if (outcome.ending == S_FALSE) {
            ++counts->endedCleanly;
        } else {
            ++counts->endedByError;
        }
    }

    static std::string Hex(HRESULT hr) {
        char text[16];
        wsprintfA(text, "0x%08lX", static_cast<unsigned long>(hr));
        return text;
    }

private:
    // The bases cover the layouts and kinds the reader takes: a plain file, audio and JUNK
    // chunks between frames (NTSC), an OpenDML file with continuations, idx1, indx and ix00, a
    // stream that starts after the file's first frame with a suggested size that is not a
    // multiple of 16; frames in 'rec ' lists; type-2 files of one RIFF and of the OpenDML
    // layout with JUNK; and raw DV.
    static std::vector<dvtest::FixtureRecipe> BaseRecipes() {
        std::vector<dvtest::FixtureRecipe> recipes(8);
        recipes[0].frameCount = 3;
        recipes[1].system = DvSystem::Ntsc525;
        recipes[1].frameCount = 3;
        recipes[1].junkEvery = 1;
        recipes[2].frameCount = 4;
        recipes[2].framesPerRiff = 2;
        recipes[3].frameCount = 3;
        recipes[3].start = 1;
        recipes[3].suggestedBufferSize = dvtest::FrameSize(DvSystem::Pal625) + 8;
        recipes[4].frameCount = 3;
        recipes[4].recordLists = dvtest::RecordLists::EveryFrame;
        recipes[5].kind = dvtest::FileKind::Type2Avi;
        recipes[5].frameCount = 3;
        recipes[6].kind = dvtest::FileKind::Type2Avi;
        recipes[6].system = DvSystem::Ntsc525;
        recipes[6].frameCount = 4;
        recipes[6].framesPerRiff = 2;
        recipes[6].junkEvery = 2;
        recipes[7].kind = dvtest::FileKind::RawDv;
        recipes[7].frameCount = 3;
        return recipes;
    }

    // Plays the admitted clip as the pin's worker does, into a sample of the stream's frame
    // size, until the stream ends. Every read consumes at least a chunk header of the file, so
    // more frames than fileSize / 8 would mean the reader goes round in circles.
    static void Play(ClipEngine* engine, size_t fileSize, CaseOutcome* outcome) {
        const DWORD frameSize = engine->FrameSize();
        if (frameSize == 0 || frameSize > kLargestPlayableFrame) return;
        GuardedSample sample(frameSize);
        if (!sample.Valid()) {
            outcome->fault = "no guarded buffer of " + std::to_string(frameSize) + " bytes";
            return;
        }
        outcome->played = true;
        const size_t mostFrames = fileSize / 8 + 1;
        engine->ResetStreamCounters();
        for (;;) {
            sample.Clear();
            const HRESULT hr = engine->ProduceFrame(&sample);
            outcome->ending = hr;
            if (!sample.GuardIntact()) {
                outcome->fault = "a write before the sample's buffer";
                return;
            }
            if (hr != S_OK) {
                if (SUCCEEDED(hr) && hr != S_FALSE) outcome->fault = "ProduceFrame answered the success " + Hex(hr);
                if (hr == E_NOTIMPL) outcome->fault = "ProduceFrame answered E_NOTIMPL, which skips a sample";
                return;
            }
            if (sample.ActualLength() != static_cast<long>(engine->FrameSize()) || !sample.TimesSet() ||
                !sample.SyncPoint()) {
                outcome->fault = "frame " + std::to_string(outcome->frames) + " came with length " +
                                 std::to_string(sample.ActualLength()) + ", times " +
                                 (sample.TimesSet() ? "set" : "unset") + ", sync point " +
                                 (sample.SyncPoint() ? "set" : "unset");
                return;
            }
            if (++outcome->frames > mostFrames) {
                outcome->fault = "more frames than the file can hold: the reader goes round in circles";
                return;
            }
        }
    }

    static CaseOutcome Finish(ULONGLONG started, CaseOutcome outcome) {
        const ULONGLONG elapsed = GetTickCount64() - started;
        if (elapsed > kCaseTimeBoundMs && outcome.fault.empty()) {
            outcome.fault = "the case took " + std::to_string(elapsed) + " ms";
        }
        return outcome;
    }

    std::string casePath_;
    std::vector<dvtest::FixtureMutator> mutators_;
};

}  // namespace enginetest

}  // namespace dvclip
