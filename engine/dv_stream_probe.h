// Probes a clip's file before it is admitted, with the reader of avi/: what kind of DV file it
// is and what its DV stream says about itself. Only the headers are read, and for the kinds
// that hold no DVINFO (type-2 AVI, raw DV) the first frame.
#pragma once

#include "avi/dv_file_reader.h"
#include "base/platform.h"

namespace dvclip {

struct DvStreamProbe {
    DvFileVerdict verdict = DvFileVerdict::NotRecognised;
    // The failure of opening the file, when it did not open (verdict then says nothing).
    HRESULT openError = S_OK;
    DvFileFacts facts;
    DVINFO dvInfo = {};  // facts.dvInfo as the stream's format block
};

DVINFO ToDvInfo(const DvInfoWords& words) noexcept;

// S_OK and *probe filled when path opens as a DV file of one of the kinds of dv_file_reader.h,
// sound in its structure (DvFileCheck::WholeStructure). E_FAIL when it does not: the file is
// missing or cannot be read, or probe->verdict tells why it is not taken. Callable without any
// lock of the engine: it touches nothing but the file, which it lets go of before returning.
HRESULT ProbeDvStream(const wchar_t* path, DvStreamProbe* probe) noexcept;

}  // namespace dvclip
