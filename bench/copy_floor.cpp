// The floor of the real job for any Windows program on this host: the same files copied into one
// output in frame-sized ReadFile and WriteFile calls through one buffer, nothing parsed, nothing
// loaded beyond the C runtime. Measured as a whole process beside dvseq and ffmpeg, it is what a
// program pays for its own start and for the copy through this host's file layer; the best a tool
// that writes the same bytes could do.
//
//   copy_floor OUTPUT INPUT...      Windows paths; OUTPUT is made new
//
// The output is created new, as dvseq creates its own: a file truncated over an old one (Wine's
// CREATE_ALWAYS) is written back whole inside its close on ext4, which is no floor.

#include "base/unique_resource.h"

#include <cstdio>
#include <vector>

using dvclip::UniqueFile;

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: copy_floor OUTPUT INPUT...\n");
        return 2;
    }
    constexpr DWORD kBlockBytes = 144000;  // one PAL DV frame
    std::vector<BYTE> block(kBlockBytes);
    DeleteFileW(argv[1]);
    UniqueFile output(CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!output) {
        std::fprintf(stderr, "copy_floor: cannot create the output (error %lu)\n", GetLastError());
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        UniqueFile input(CreateFileW(argv[i], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        if (!input) {
            std::fprintf(stderr, "copy_floor: cannot open input %d (error %lu)\n", i - 1, GetLastError());
            return 1;
        }
        DWORD read = 0, written = 0;
        while (ReadFile(input.get(), block.data(), kBlockBytes, &read, nullptr) && read != 0) {
            if (!WriteFile(output.get(), block.data(), read, &written, nullptr) || written != read) {
                std::fprintf(stderr, "copy_floor: cannot write the output (error %lu)\n", GetLastError());
                return 1;
            }
        }
    }
    return CloseHandle(output.release()) ? 0 : 1;
}
