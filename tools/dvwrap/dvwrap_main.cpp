// dvwrap: wraps a raw DV stream (.dv, as ffmpeg writes it) into a type-1 DV AVI file that the
// DV clip source filter plays. Each frame is copied as it stands; the stream format (DVINFO)
// comes from the first frame.
#include "avi/dv_frame_info.h"
#include "dvseq/clips/windows_path.h"
#include "dvseq/console/console_text.h"
#include "dvseq/output/output_set.h"

#include "base/file_api_path.h"
#include "base/text_encoding.h"

#include <cwchar>
#include <string>
#include <vector>

using namespace dvclip;

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "Usage: dvwrap INPUT.dv OUTPUT.avi\n"
    "Wraps the raw DV stream INPUT into the type-1 DV AVI file OUTPUT (OpenDML past 1 GiB).\n";

int Fail(const std::string& text) {
    WriteText(stderr, "dvwrap: error: " + text + "\n");
    return kExitFailure;
}

// Reads up to size bytes; the count read, or -1 on a read error.
long ReadUpTo(HANDLE file, BYTE* buffer, DWORD size) {
    DWORD total = 0;
    while (total < size) {
        DWORD read = 0;
        if (!ReadFile(file, buffer + total, size - total, &read, nullptr)) return -1;
        if (read == 0) break;
        total += read;
    }
    return static_cast<long>(total);
}

}  // namespace

// The wide entry point: the command line reaches dvwrap whole, names outside the ANSI code page
// included.
int wmain(int argc, wchar_t** argv) {
    if (argc == 2 && (std::wcscmp(argv[1], L"--help") == 0 || std::wcscmp(argv[1], L"-h") == 0)) {
        WriteText(stdout, kUsage);
        return kExitSuccess;
    }
    OutputFormat format;
    if (argc != 3 || !OutputFormatOf(argv[2], &format) || format != OutputFormat::DvAvi) {
        WriteText(stderr, std::string(kUsage) + "Try 'dvwrap --help' for more information.\n");
        return kExitUsage;
    }
    std::wstring inputPath, outputPath;
    std::string failure;
    if (!ResolvePath(argv[1], L"", &inputPath, &failure) || !ResolvePath(argv[2], L"", &outputPath, &failure))
        return Fail(failure);
    const std::string shownInput = Utf8FromWide(inputPath);

    UniqueFile input(CreateFileW(FileApiPath(inputPath).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!input) return Fail("cannot open " + shownInput);

    // The largest DV frame there is; each frame's own header tells its size.
    std::vector<BYTE> frame(TraitsOf(DvSystem::Pal625).frameSize);
    const DWORD headerBlock = 80;
    OutputSet outputs(outputPath, OutputFormat::DvAvi, false, nullptr);
    FrameWriter* writer = outputs.BeginPart();
    for (ULONGLONG index = 0;; ++index) {
        long got = ReadUpTo(input.get(), frame.data(), headerBlock);
        if (got == 0) break;
        if (got < 0) return Fail("cannot read " + shownInput);
        DvSystem system;
        if (got != static_cast<long>(headerBlock))
            return Fail(shownInput + " ends inside frame " + std::to_string(index));
        if (!DvSystemOfHeaderBlock(frame.data(), &system))
            return Fail(shownInput + " holds no DV frame at frame " + std::to_string(index));
        const DWORD frameSize = TraitsOf(system).frameSize;
        const long rest = ReadUpTo(input.get(), frame.data() + headerBlock, frameSize - headerBlock);
        if (rest < 0) return Fail("cannot read " + shownInput);
        if (got + rest != static_cast<long>(frameSize))
            return Fail(shownInput + " ends inside frame " + std::to_string(index));
        if (FAILED(writer->WriteFrame(frame.data(), frameSize))) return Fail(writer->Failure());
    }
    if (writer->FramesWritten() == 0) return Fail(shownInput + " holds no DV frame");
    if (FAILED(outputs.Commit(&failure))) return Fail(failure);
    return kExitSuccess;
}
