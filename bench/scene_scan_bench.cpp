// What reading the frames' own packs costs over the reads it cannot avoid: dvseq --info's scan
// (ScanClip: every frame of the range read through the clip reader, its packs read, breaks
// found) and --scenes' (ScanScenes: the same, cut into scenes) over a one-hour PAL capture of
// 90,000 frames, against a plain read loop in the same run: the same clip reader reading the
// same frames into one buffer and nothing else. The pack reader alone is measured on frames in
// memory: a real one, and one of the capture.
//
// The capture is an OpenDML type-1 file written once, sparse: each frame keeps only its first
// 480 bytes (the header, subcode and VAUX blocks of a real ffmpeg frame, with the timecode and
// recording time of its place in the hour), the rest reads as zeros. Every 15 minutes the
// recording time jumps by 10 minutes, so the scan finds 3 breaks and 4 scenes; a figure is
// thrown out unless it does. Every figure is the best of several rounds, after a round that
// brings the file into the cache.
//
// The damage scan (every block of every frame looked at: its ID, its error status, its sound
// samples) is measured on whole real frames, as it looks at all of a frame's bytes: a type-1
// file of 5,000 of ffmpeg's PAL frames, scanned through ScanClip as --info and --frames scan
// it, against the read loop over the same file. The frames carry no damage; a figure is thrown
// out unless the scan finds none. The scan alone is measured on a real frame in memory.
//
//   scene_scan_bench DATA_DIR [rounds]      DATA_DIR: a Windows path; default 3 rounds

#include "bench/bench_clock.h"
#include "avi/dv_frame_damage.h"
#include "dvseq/inspect/clip_scan.h"
#include "dvseq/inspect/scene_list.h"
#include "engine/clip_reader.h"
#include "tests/support/dv_avi_fixture.h"
#include "tests/support/test_paths.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace dvclip;

namespace {

constexpr DWORD kFrames = 90000;
constexpr DWORD kFramesPerRiff = 7000;
constexpr DWORD kKeptBytes = 6 * 80;             // header, two subcode and three VAUX blocks
constexpr DWORD kFramesPerScene = 15 * 60 * 25;  // the recording time jumps every 15 minutes
constexpr DWORD kJumpSeconds = 10 * 60;

BYTE Bcd(unsigned value, BYTE keep) { return BYTE((keep & 0xC0) | ((value / 10) << 4) | (value % 10)); }

// Frame n's first bytes from a real frame's: its packs with the timecode 00:00:00:00 + n and the recording
// time 14:00:00 + n / 25 s, plus the jumps before it.
void StampPacks(std::vector<BYTE>* head, DWORD n) {
    const unsigned seconds = n / 25;
    const unsigned clock = 14 * 3600 + seconds + (n / kFramesPerScene) * kJumpSeconds;
    BYTE* bytes = head->data();
    for (DWORD at = 80; at < kKeptBytes; at += 80) {
        BYTE* block = bytes + at;
        const bool subcode = (block[0] >> 5) == 1;
        for (DWORD pack = subcode ? 6 : 3; pack + 5 <= 80; pack += subcode ? 8 : 5) {
            BYTE* p = block + pack;
            if (subcode && p[0] == 0x13) {
                p[1] = Bcd(n % 25, p[1] & 0x80);
                p[2] = Bcd(seconds % 60, p[2]);
                p[3] = Bcd(seconds / 60 % 60, p[3]);
                p[4] = Bcd(seconds / 3600, p[4]);
            } else if (!subcode && p[0] == 0x63) {
                p[2] = Bcd(clock % 60, p[2]);
                p[3] = Bcd(clock / 60 % 60, p[3]);
                p[4] = Bcd(clock / 3600, p[4]);
            }
        }
    }
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool WriteCapture(const std::string& path) {
    const std::vector<std::vector<BYTE>> real = dvtest::FramesOfDataFile("pal-dated.dv", DvSystem::Pal625);
    if (real.empty()) return false;
    dvtest::FixtureRecipe recipe;
    recipe.frameCount = kFrames;
    recipe.framesPerRiff = kFramesPerRiff;
    recipe.sparseFrames = true;
    dvtest::FixtureLayout layout;
    const std::string pending = path + ".partial";
    if (dvtest::WriteDvAvi(pending, recipe, &layout) != S_OK) return false;
    UniqueFile file(
        CreateFileA(pending.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    const std::vector<BYTE> first(real[0].begin(), real[0].begin() + kKeptBytes);
    for (DWORD n = 0; n < kFrames; ++n) {
        std::vector<BYTE> head = first;
        StampPacks(&head, n);
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(layout.frameDataOffsets[n]);
        at.OffsetHigh = static_cast<DWORD>(layout.frameDataOffsets[n] >> 32);
        DWORD written = 0;
        if (!WriteFile(file.get(), head.data(), kKeptBytes, &written, &at) || written != kKeptBytes) return false;
    }
    file.reset();
    return MoveFileExA(pending.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

// Each measurement answers seconds, or a negative figure on a fault (with the reason printed).

double ReadLoop(const ClipRequest& range) {
    ClipReader reader;
    ClipFormat format;
    if (FAILED(reader.Open(range.path.c_str(), 0, &format))) return -1;
    std::vector<BYTE> buffer(format.frameSize);
    const double start = Seconds();
    for (DWORD n = 0; n < range.frameCount; ++n)
        if (FAILED(reader.ReadFrame(buffer.data()))) return -1;
    return Seconds() - start;
}

double InfoScan(const ClipRequest& range) {
    ClipDetails details;
    std::string failure;
    const double start = Seconds();
    if (!ScanClip(range, 1.0, &details, &failure)) {
        std::fprintf(stderr, "scan: %s\n", failure.c_str());
        return -1;
    }
    const double seconds = Seconds() - start;
    if (details.framesRead != kFrames || details.breaks.size() != kFrames / kFramesPerScene - 1) {
        std::fprintf(stderr, "scan: %lu frames, %u breaks\n", static_cast<unsigned long>(details.framesRead),
                     static_cast<unsigned>(details.breaks.size()));
        return -1;
    }
    return seconds;
}

double SceneScan(const ClipRequest& range) {
    std::vector<Scene> scenes;
    const double start = Seconds();
    if (!ScanScenes({range}, 1.0, &scenes)) return -1;
    const double seconds = Seconds() - start;
    if (scenes.size() != kFrames / kFramesPerScene) {
        std::fprintf(stderr, "scenes: %u\n", static_cast<unsigned>(scenes.size()));
        return -1;
    }
    return seconds;
}

constexpr DWORD kRealFrames = 5000;

bool WriteRealCapture(const std::string& path) {
    dvtest::FixtureRecipe recipe;
    recipe.source = dvtest::FrameSource::RealDv;
    recipe.frameCount = kRealFrames;
    const std::string pending = path + ".partial";
    return dvtest::WriteDvAvi(pending, recipe) == S_OK &&
           MoveFileExA(pending.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

// What --frames does with each frame besides the scan: looks at its damage and breaks.
double DamageScan(const ClipRequest& range) {
    ClipDetails details;
    std::string failure;
    ULONGLONG reported = 0;  // the frames' data file repeats, so its timecode breaks; none is damaged
    const FrameVisitor visit = [&](const FrameReport& report) { reported += report.damage.Any(); };
    const double start = Seconds();
    if (!ScanClip(range, 1.0, &details, &failure, visit)) {
        std::fprintf(stderr, "damage scan: %s\n", failure.c_str());
        return -1;
    }
    const double seconds = Seconds() - start;
    if (details.framesRead != range.frameCount || details.damage.frames != 0 || reported != 0) {
        std::fprintf(stderr, "damage scan: %lu frames, %llu damaged\n", static_cast<unsigned long>(details.framesRead),
                     static_cast<unsigned long long>(details.damage.frames));
        return -1;
    }
    return seconds;
}

double DamageOnly(const std::vector<BYTE>& frame, DWORD count) {
    DvFrameDamage damage;
    std::vector<std::uint8_t> flags(kDvMaxFrameBlocks);
    unsigned sound = 0;
    const double start = Seconds();
    for (DWORD n = 0; n < count; ++n) sound += ScanDvFrameDamage(frame.data(), frame.size(), &damage) && !damage.Any();
    const double seconds = Seconds() - start;
    return sound == count ? seconds : -1;
}

double PacksOnly(const std::vector<BYTE>& frame, DWORD count) {
    DvFramePacks packs;
    unsigned found = 0;
    const double start = Seconds();
    for (DWORD n = 0; n < count; ++n)
        found += ReadDvFramePacks(frame.data(), frame.size(), &packs) && packs.hasTimecode;
    const double seconds = Seconds() - start;
    return found == count ? seconds : -1;
}

double Best(double (*measure)(const ClipRequest&), const ClipRequest& range, int rounds) {
    double best = -1;
    for (int round = 0; round < rounds; ++round) {
        const double seconds = measure(range);
        if (seconds < 0) return -1;
        if (best < 0 || seconds < best) best = seconds;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: scene_scan_bench DATA_DIR [rounds]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    ClipRequest range;
    const std::string capturePath = std::string(argv[1]) + "\\capture-1h.avi";
    range.path = dvtest::Wide(capturePath);
    range.origin = "bench";
    range.frameCount = kFrames;
    if (!Exists(capturePath)) {
        std::printf("writing %s\n", capturePath.c_str());
        std::fflush(stdout);
        if (!WriteCapture(capturePath)) {
            std::fprintf(stderr, "cannot write %s\n", capturePath.c_str());
            return 1;
        }
    }
    if (ReadLoop(range) < 0) {  // brings the file into the cache
        std::fprintf(stderr, "cannot read %s\n", capturePath.c_str());
        return 1;
    }
    const double read = Best(ReadLoop, range, rounds);
    const double info = Best(InfoScan, range, rounds);
    const double scenes = Best(SceneScan, range, rounds);
    if (read < 0 || info < 0 || scenes < 0) return 1;

    const std::vector<std::vector<BYTE>> real = dvtest::FramesOfDataFile("pal-dated.dv", DvSystem::Pal625);
    const DWORD parsed = 200000;
    const double packs = real.empty() ? -1 : PacksOnly(real[0], parsed);

    std::printf("one-hour PAL capture, %lu frames (best of %d)\n", static_cast<unsigned long>(kFrames), rounds);
    std::printf("  read loop (clip reader)   %9.0f frames/s\n", kFrames / read);
    std::printf("  --info scan               %9.0f frames/s   ratio to the read loop %.2f\n", kFrames / info,
                read / info);
    std::printf("  --scenes scan             %9.0f frames/s   ratio to the read loop %.2f\n", kFrames / scenes,
                read / scenes);
    std::vector<BYTE> sparse;
    ClipFrameReader frames;
    const double sparsePacks = SUCCEEDED(frames.Read(range.path, 0, &sparse)) ? PacksOnly(sparse, parsed) : -1;
    if (packs > 0) std::printf("  pack reader alone         %9.0f frames/s (a real frame in memory)\n", parsed / packs);
    if (sparsePacks > 0)
        std::printf(
            "  pack reader alone         %9.0f frames/s (a frame of the capture: no audio packs, so every\n"
            "                                             sound block of the frame is looked at)\n",
            parsed / sparsePacks);
    std::printf("  one hour: read %.2f s, --info %.2f s, --scenes %.2f s\n", read, info, scenes);

    ClipRequest real5k = range;
    const std::string realPath = std::string(argv[1]) + "\\real-5000.avi";
    real5k.path = dvtest::Wide(realPath);
    real5k.frameCount = kRealFrames;
    if (!Exists(realPath) && !WriteRealCapture(realPath)) {
        std::fprintf(stderr, "cannot write %s\n", realPath.c_str());
        return 1;
    }
    if (ReadLoop(real5k) < 0) return 1;  // into the cache
    // Interleaved rounds, so that a slow moment of the host falls on both.
    double realRead = -1, damage = -1;
    for (int round = 0; round < rounds + 2; ++round) {
        const double r = ReadLoop(real5k), d = DamageScan(real5k);
        if (r < 0 || d < 0) return 1;
        if (realRead < 0 || r < realRead) realRead = r;
        if (damage < 0 || d < damage) damage = d;
    }
    const double damageAlone = real.empty() ? -1 : DamageOnly(real[0], 20000);
    std::printf("%lu real PAL frames, whole (best of %d)\n", static_cast<unsigned long>(kRealFrames), rounds + 2);
    std::printf("  read loop (clip reader)   %9.0f frames/s\n", kRealFrames / realRead);
    std::printf("  damage scan (--frames)    %9.0f frames/s   ratio to the read loop %.2f\n", kRealFrames / damage,
                realRead / damage);
    if (damageAlone > 0)
        std::printf("  damage scan alone         %9.0f frames/s (a real frame in memory)\n", 20000 / damageAlone);
    return 0;
}
