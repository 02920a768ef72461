// A look at a clip file of dvseq's own, to say in words why the filter refused it: the filter
// answers a refusal with a bare failure code. The file is read by the engine's probe, the same
// reader admission uses.
#pragma once

#include "engine/dv_stream_probe.h"
#include "base/platform.h"

#include <string>

namespace dvclip {

struct ClipProbe {
    enum class Verdict {
        NotFound,    // no such file or folder
        Unreadable,  // there, but cannot be opened for reading (openError)
        Folder,      // a folder, not a file
        Examined,    // read: stream.verdict tells what it is
    };
    Verdict verdict = Verdict::NotFound;
    HRESULT openError = S_OK;
    DvStreamProbe stream;
};

// Looks at the file with the engine's probe.
ClipProbe ProbeClip(const std::wstring& path);

// Why frames [firstFrame, firstFrame + frameCount) do not fit the probed stream ("frames 40 to 49
// lie outside the clip, ..."), with firstFrame 0 for the stream's start and frameCount 0 for the
// rest of it; empty when they fit.
std::string RangeOutsideClip(const ClipProbe& probe, DWORD firstFrame, DWORD frameCount);

// Why a clip was refused, as far as the probe tells: "not found", "not a DV file ...",
// "frames ... lie outside ...", "another DV system ...". firstAdmitted is the probe of the first
// clip the filter took, or null when it has taken none. addResult is the filter's answer.
std::string ExplainRefusal(const ClipProbe& probe, DWORD firstFrame, DWORD frameCount, HRESULT addResult,
                           const ClipProbe* firstAdmitted);

// "625/50 PAL", "525/60 NTSC", from a DVINFO's AAUX source pack.
std::string DvSystemName(const DVINFO& info);

// The kinds of clip file dvseq takes, for messages and the help text.
extern const char kClipKinds[];

}  // namespace dvclip
