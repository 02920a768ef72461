/*
 * Opens a clip, has ReadDvFile judge its whole structure through a ClipFileSource and, for a file
 * that is taken, restates the six auxiliary words it found as a DVINFO. The result is reset first,
 * so after the one E_FAIL a caller can tell from openError, or else from the verdict, which step
 * refused the file.
 */
#include "engine/dv_stream_probe.h"

#include "engine/clip_file_source.h"
#include "base/win32_result.h"

#include <new>

namespace dvclip {

DVINFO ToDvInfo(const DvInfoWords& words) noexcept {
    DVINFO info = {};
    info.dwDVAAuxSrc = words.aauxSource;
    info.dwDVAAuxCtl = words.aauxControl;
    info.dwDVAAuxSrc1 = words.aauxSource1;
    info.dwDVAAuxCtl1 = words.aauxControl1;
    info.dwDVVAuxSrc = words.vauxSource;
    info.dwDVVAuxCtl = words.vauxControl;
    return info;
}

HRESULT ProbeDvStream(const wchar_t* path, DvStreamProbe* probe) noexcept {
    *probe = DvStreamProbe{};
    UniqueFile file = OpenClipFile(path, FILE_ATTRIBUTE_NORMAL);
    if (!file) {
        probe->openError = HresultFromLastError();
        return E_FAIL;
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.get(), &size)) {
        probe->openError = HresultFromLastError();
        return E_FAIL;
    }
    DWORD reads = 0;
    ClipFileSource source(file.get(), &reads);
    try {
        probe->verdict =
            ReadDvFile(source, static_cast<std::uint64_t>(size.QuadPart), DvFileCheck::WholeStructure, &probe->facts);
    } catch (const std::bad_alloc&) {
        // An exception leaving a noexcept function would end the process, so running out of memory
        // becomes a verdict other than Taken.
        probe->verdict = DvFileVerdict::Damaged;
    }
    if (probe->verdict != DvFileVerdict::Taken) return E_FAIL;
    probe->dvInfo = ToDvInfo(probe->facts.dvInfo);
    return S_OK;
}

}  // namespace dvclip
