#include "engine/dv_stream_probe.h"

#include "framework/unique_resource.h"

namespace {

// AVIFileInit and AVIFileExit, always paired.
class AviFileLibrary {
public:
    AviFileLibrary() noexcept { AVIFileInit(); }
    ~AviFileLibrary() { AVIFileExit(); }
    AviFileLibrary(const AviFileLibrary&) = delete;
    AviFileLibrary& operator=(const AviFileLibrary&) = delete;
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

constexpr FOURCC dvsdHandler = mmioFOURCC('d', 'v', 's', 'd');

}  // namespace

HRESULT ProbeDvStream(const char* path, DvStreamProbe* probe) noexcept {
    AviFileLibrary library;
    // Declared after the library so that both are released before AVIFileExit.
    UniqueResource<AviFileTraits> file;
    if (AVIFileOpenA(file.put(), path, OF_SHARE_DENY_WRITE, nullptr) != 0) return E_FAIL;
    UniqueResource<AviStreamTraits> stream;
    if (AVIFileGetStream(file.get(), stream.put(), 0, 0) != 0) return E_FAIL;

    AVISTREAMINFOA info = {};
    if (AVIStreamInfoA(stream.get(), &info, sizeof info) != 0) return E_FAIL;
    if (info.fccHandler != dvsdHandler) return E_FAIL;
    if (info.dwRate == 0 || info.dwScale == 0) return E_FAIL;

    LONG formatSize = 0;
    if (AVIStreamReadFormat(stream.get(), 0, nullptr, &formatSize) != 0) return E_FAIL;
    if (formatSize != static_cast<LONG>(sizeof(DVINFO))) return E_FAIL;
    DVINFO dvInfo = {};
    HRESULT hr = AVIStreamReadFormat(stream.get(), 0, &dvInfo, &formatSize);
    if (FAILED(hr)) return hr;

    probe->start = info.dwStart;
    probe->length = info.dwLength;
    probe->suggestedBufferSize = info.dwSuggestedBufferSize;
    probe->scale = info.dwScale;
    probe->rate = info.dwRate;
    probe->dvInfo = dvInfo;
    return S_OK;
}
