// A look at a clip file of dvseq's own, to say in words why the filter refused it: the filter
// answers a refusal with a bare failure code.
#pragma once

#include "base/platform.h"

#include <string>

namespace dvclip {

struct ClipProbe {
    enum class Verdict {
        NotFound,        // no such file or folder
        Unreadable,      // there, but cannot be opened for reading (openError)
        Folder,          // a folder, not a file
        NotAvi,          // no "RIFF" ... "AVI " header
        Damaged,         // an AVI whose chunk structure the AVI library cannot be handed
        FirstRiffTooLarge,  // an AVI whose first RIFF ends past 2 GiB, which the library cannot open
        AviUnreadable,   // AVI header, but the AVI library cannot open it (openError)
        NoStream,        // an AVI without streams
        StreamRead,      // the first stream's header and format were read
    };
    Verdict verdict = Verdict::NotFound;
    HRESULT openError = S_OK;
    FOURCC streamType = 0;
    FOURCC handler = 0;
    DWORD start = 0;
    DWORD length = 0;
    DWORD scale = 0;
    DWORD rate = 0;
    LONG formatSize = 0;
    DVINFO dvInfo = {};  // when formatSize is that of a DVINFO
};

// Looks at the file with plain file I/O and, when its structure allows, the platform's AVI library.
ClipProbe ProbeClip(const std::string& path);

// Why frames [firstFrame, firstFrame + frameCount) do not fit the probed stream ("frames 40 to 49
// lie outside the clip, ..."), with firstFrame 0 for the stream's start and frameCount 0 for the
// rest of it; empty when they fit.
std::string RangeOutsideClip(const ClipProbe& probe, DWORD firstFrame, DWORD frameCount);

// Why a clip was refused, as far as the probe tells: "not found", "not an AVI file", "not a
// type-1 DV AVI ...", "frames ... lie outside ...", "another DV system ...". firstAdmitted is
// the probe of the first clip the filter took, or null when it has taken none.
// addResult is the filter's answer.
std::string ExplainRefusal(const ClipProbe& probe, DWORD firstFrame, DWORD frameCount, HRESULT addResult,
                           const ClipProbe* firstAdmitted);

// "625/50 PAL", "525/60 NTSC", from a DVINFO's AAUX source pack.
std::string DvSystemName(const DVINFO& info);

}  // namespace dvclip
