// write_fixture SYSTEM FRAMES PATH [FRAMES_PER_RIFF [JUNK_EVERY]]
// Writes a DV AVI fixture of real DV frames to a Windows path, so that tools outside Wine
// (ffprobe, ffmpeg) can show that an independent decoder reads what the fixture writer makes.
//   SYSTEM           pal or ntsc
//   FRAMES           number of frames (the data file's frames, cycled)
//   FRAMES_PER_RIFF  OpenDML layout with this many frames per RIFF (0: one RIFF)
//   JUNK_EVERY       a JUNK and an audio chunk before every n-th frame (0: none)
#include "tests/support/dv_avi_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace dvclip;

namespace {

bool ParseCount(const char* text, DWORD* value) {
    char* end = nullptr;
    const unsigned long parsed = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0') return false;
    *value = static_cast<DWORD>(parsed);
    return true;
}

int Usage() {
    std::fprintf(stderr, "usage: write_fixture pal|ntsc FRAMES PATH [FRAMES_PER_RIFF [JUNK_EVERY]]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 6) return Usage();
    dvtest::FixtureRecipe recipe;
    recipe.source = dvtest::FrameSource::RealDv;
    if (std::strcmp(argv[1], "pal") == 0) {
        recipe.system = DvSystem::Pal625;
    } else if (std::strcmp(argv[1], "ntsc") == 0) {
        recipe.system = DvSystem::Ntsc525;
    } else {
        return Usage();
    }
    if (!ParseCount(argv[2], &recipe.frameCount)) return Usage();
    if (argc > 4 && !ParseCount(argv[4], &recipe.framesPerRiff)) return Usage();
    if (argc > 5 && !ParseCount(argv[5], &recipe.junkEvery)) return Usage();

    const HRESULT hr = dvtest::WriteDvAvi(argv[3], recipe);
    if (FAILED(hr)) {
        std::fprintf(stderr, "write_fixture: writing %s failed with 0x%08lX\n", argv[3],
                     static_cast<unsigned long>(hr));
        return 1;
    }
    return 0;
}
