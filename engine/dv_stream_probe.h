// Probes a clip's file with the platform's AVIFile library before it is admitted: only the
// headers are read, never a frame.
#pragma once

#include "base/platform.h"

namespace dvclip {

// What the first stream of a DV AVI file says about itself.
struct DvStreamProbe {
    DWORD start = 0;                // dwStart
    DWORD length = 0;               // dwLength
    DWORD suggestedBufferSize = 0;  // dwSuggestedBufferSize
    DWORD scale = 0;                // dwScale
    DWORD rate = 0;                 // dwRate
    DVINFO dvInfo = {};             // the 32-byte format block
};

// Whether the platform's AVIFile library can be handed the file: S_OK when its chunk structure
// is sound; HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE) when its first RIFF ends past 2 GiB, which
// the library never finishes opening; E_FAIL when the file cannot be read or is damaged in a way
// the library cannot take (it crashes the process on some damaged files). Plain reads only.
HRESULT CheckAviLayout(const char* path) noexcept;

// S_OK and *probe filled when path opens as an AVI file whose first stream has the handler
// "dvsd", a 32-byte format, a rate and scale other than 0 and a suggested buffer size of at most
// 1 MiB. E_FAIL when it does not (the file is missing or not an AVI file, has no stream, or its
// first stream is not such a DV stream), and also when CheckAviLayout, run first, refuses the
// file. The failure of AVIStreamReadFormat when reading the format block fails. *probe is
// written only on success.
// The library is initialised and released again around each call.
HRESULT ProbeDvStream(const char* path, DvStreamProbe* probe) noexcept;

}  // namespace dvclip
