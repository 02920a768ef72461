#include "clip_probe.h"

#include "error_text.h"

#include "engine/dv_stream_probe.h"
#include "base/unique_resource.h"

#include <cstdio>

namespace dvclip {

namespace {

// The bits of the AAUX source pack that carry the 50/60 system and the signal type.
constexpr DWORD kSystemBits = 0x003F0000;
constexpr DWORD kPal625Signature = 0x00200000;
constexpr DWORD kNtsc525Signature = 0x00000000;

// The AVI library, initialised for as long as the object lives.
class AviLibrary {
public:
    AviLibrary() { AVIFileInit(); }
    ~AviLibrary() { AVIFileExit(); }
    AviLibrary(const AviLibrary&) = delete;
    AviLibrary& operator=(const AviLibrary&) = delete;
};

struct AviFileTraits {
    using Type = PAVIFILE;
    static Type None() noexcept { return nullptr; }
    static bool IsValid(Type f) noexcept { return f != nullptr; }
    static void Close(Type f) noexcept { AVIFileRelease(f); }
};
struct AviStreamTraits {
    using Type = PAVISTREAM;
    static Type None() noexcept { return nullptr; }
    static bool IsValid(Type s) noexcept { return s != nullptr; }
    static void Close(Type s) noexcept { AVIStreamRelease(s); }
};

std::string FourCcText(FOURCC code) {
    std::string text = "'";
    for (int shift = 0; shift < 32; shift += 8) {
        char c = static_cast<char>((code >> shift) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text + "'";
}

// The handlers a type-2 DV AVI's video stream is written with, in either case.
bool IsDvVideoHandler(FOURCC handler) {
    const FOURCC lower = handler | 0x20202020;
    return lower == mmioFOURCC('d', 'v', 's', 'd') || lower == mmioFOURCC('d', 'v', '2', '5') ||
           lower == mmioFOURCC('d', 'v', 's', 'l') || lower == mmioFOURCC('c', 'd', 'v', 'c');
}

bool HasAviHeader(const std::string& path, HRESULT* openError) {
    UniqueFile file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        *openError = HRESULT_FROM_WIN32(GetLastError());
        return false;
    }
    BYTE header[12] = {};
    DWORD read = 0;
    return ReadFile(file.get(), header, sizeof header, &read, nullptr) && read == sizeof header &&
           memcmp(header, "RIFF", 4) == 0 && memcmp(header + 8, "AVI ", 4) == 0;
}

}  // namespace

ClipProbe ProbeClip(const std::string& path) {
    ClipProbe probe;
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        probe.verdict = (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
                            ? ClipProbe::Verdict::NotFound
                            : ClipProbe::Verdict::Unreadable;
        probe.openError = HRESULT_FROM_WIN32(error);
        return probe;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        probe.verdict = ClipProbe::Verdict::Folder;
        return probe;
    }
    HRESULT openError = S_OK;
    if (!HasAviHeader(path, &openError)) {
        probe.verdict = FAILED(openError) ? ClipProbe::Verdict::Unreadable : ClipProbe::Verdict::NotAvi;
        probe.openError = openError;
        return probe;
    }

    // The library crashes on some damaged files, and never returns from others.
    const HRESULT layout = CheckAviLayout(path.c_str());
    if (layout == HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)) {
        probe.verdict = ClipProbe::Verdict::FirstRiffTooLarge;
        return probe;
    }
    if (FAILED(layout)) {
        probe.verdict = ClipProbe::Verdict::Damaged;
        return probe;
    }

    AviLibrary library;
    UniqueResource<AviFileTraits> file;
    HRESULT hr = AVIFileOpenA(file.put(), path.c_str(), OF_SHARE_DENY_WRITE, nullptr);
    if (FAILED(hr)) {
        probe.verdict = ClipProbe::Verdict::AviUnreadable;
        probe.openError = hr;
        return probe;
    }
    UniqueResource<AviStreamTraits> stream;
    AVISTREAMINFOA info = {};
    if (FAILED(AVIFileGetStream(file.get(), stream.put(), 0, 0)) ||
        FAILED(AVIStreamInfoA(stream.get(), &info, sizeof info))) {
        probe.verdict = ClipProbe::Verdict::NoStream;
        return probe;
    }
    probe.verdict = ClipProbe::Verdict::StreamRead;
    probe.streamType = info.fccType;
    probe.handler = info.fccHandler;
    probe.start = info.dwStart;
    probe.length = info.dwLength;
    probe.scale = info.dwScale;
    probe.rate = info.dwRate;
    if (FAILED(AVIStreamReadFormat(stream.get(), 0, nullptr, &probe.formatSize))) probe.formatSize = 0;
    if (probe.formatSize == static_cast<LONG>(sizeof(DVINFO))) {
        LONG size = probe.formatSize;
        if (FAILED(AVIStreamReadFormat(stream.get(), 0, &probe.dvInfo, &size))) probe.dvInfo = DVINFO();
    }
    return probe;
}

std::string DvSystemName(const DVINFO& info) {
    const DWORD signature = info.dwDVAAuxSrc & kSystemBits;
    if (signature == kPal625Signature) return "625/50 PAL";
    if (signature == kNtsc525Signature) return "525/60 NTSC";
    char text[48];
    std::snprintf(text, sizeof text, "DV signal type 0x%02lX", static_cast<unsigned long>(signature >> 16));
    return text;
}

std::string RangeOutsideClip(const ClipProbe& probe, DWORD firstFrame, DWORD frameCount) {
    // The stream's frames are [start, start + length); a first frame of 0 means start, a count
    // of 0 the rest of the stream.
    const ULONGLONG streamEnd = ULONGLONG(probe.start) + probe.length;
    const ULONGLONG first = firstFrame != 0 ? firstFrame : probe.start;
    const ULONGLONG count = frameCount != 0 ? frameCount : (streamEnd > first ? streamEnd - first : 0);
    if (first >= probe.start && count != 0 && first + count <= streamEnd) return std::string();
    const std::string asked = frameCount != 0
                                  ? "frames " + std::to_string(first) + " to " + std::to_string(first + count - 1)
                                  : "frames from " + std::to_string(first) + " on";
    if (probe.length == 0) return asked + " lie outside the clip, which holds no frames";
    return asked + " lie outside the clip, whose frames are " + std::to_string(probe.start) + " to " +
           std::to_string(streamEnd - 1) + " (" + std::to_string(probe.length) + " frames)";
}

std::string ExplainRefusal(const ClipProbe& probe, DWORD firstFrame, DWORD frameCount, HRESULT addResult,
                           const ClipProbe* firstAdmitted) {
    if (addResult == E_INVALIDARG) return "the path is too long for the filter (at most 1023 characters)";
    switch (probe.verdict) {
    case ClipProbe::Verdict::NotFound:
        return "not found";
    case ClipProbe::Verdict::Unreadable:
        return "cannot be opened: " + ErrorText(probe.openError);
    case ClipProbe::Verdict::Folder:
        return "a folder, not a clip file";
    case ClipProbe::Verdict::NotAvi:
        return "not an AVI file";
    case ClipProbe::Verdict::Damaged:
        return "a damaged AVI file: its chunks run past the lists that hold them, or its headers, index "
               "or frame list are incomplete or name streams it does not declare";
    case ClipProbe::Verdict::FirstRiffTooLarge:
        return "its first RIFF is larger than 2 GiB, which the platform's AVI library cannot open; "
               "write long recordings in the OpenDML layout, whose first RIFF stays within 1 GiB";
    case ClipProbe::Verdict::AviUnreadable:
        return "not a readable AVI file: " + ErrorText(probe.openError);
    case ClipProbe::Verdict::NoStream:
        return "an AVI file without streams";
    case ClipProbe::Verdict::StreamRead:
        break;
    }

    if (probe.streamType == streamtypeVIDEO && probe.formatSize != static_cast<LONG>(sizeof(DVINFO))) {
        if (IsDvVideoHandler(probe.handler))
            return "not a type-1 DV AVI: a type-2 DV AVI (DV video " + FourCcText(probe.handler) +
                   " with its sound in a stream of its own); the filter plays type-1 files, whose one "
                   "'iavs' stream interleaves both";
        return "not a type-1 DV AVI: its first stream is video " + FourCcText(probe.handler) + ", not DV";
    }
    if (probe.handler != mmioFOURCC('d', 'v', 's', 'd'))
        return "not a type-1 DV AVI: its first stream is " + FourCcText(probe.streamType) + " with handler " +
               FourCcText(probe.handler) + ", not interleaved DV 'dvsd'";
    if (probe.formatSize != static_cast<LONG>(sizeof(DVINFO)))
        return "not a type-1 DV AVI: its stream format is " + std::to_string(probe.formatSize) +
               " bytes, not a 32-byte DVINFO";
    if (probe.scale == 0 || probe.rate == 0) return "its stream header gives no frame rate";
    if (probe.length == 0) return "the clip holds no frames";

    const std::string outside = RangeOutsideClip(probe, firstFrame, frameCount);
    if (!outside.empty()) return outside;

    if (firstAdmitted != nullptr &&
        (probe.dvInfo.dwDVAAuxSrc & kSystemBits) != (firstAdmitted->dvInfo.dwDVAAuxSrc & kSystemBits))
        return "another DV system (" + DvSystemName(probe.dvInfo) + ") than the first clip's (" +
               DvSystemName(firstAdmitted->dvInfo) + ")";

    // Every header the probe reads is sound: what the filter saw and the probe did not is in the
    // file's chunks further on.
    return "refused by the filter (" + ErrorText(addResult) + "): the AVI file looks damaged or incomplete";
}

}  // namespace dvclip
