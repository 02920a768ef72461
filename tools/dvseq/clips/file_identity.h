// Which file a path names, as the file system itself tells: the volume and the file's index on
// it. Two paths name one file when their identities agree, however they are spelled (relative or
// absolute, a drive or a Unix path under Wine, another case, the "\\?\" prefix) and through a
// hard link, which no comparison of the names can see.
#pragma once

#include "base/platform.h"

#include <string>

namespace dvclip {

struct FileIdentity {
    DWORD volume = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;

    bool operator==(const FileIdentity& other) const {
        return volume == other.volume && indexHigh == other.indexHigh && indexLow == other.indexLow;
    }
};

// The identity of the file at path (an absolute Windows path); false when there is no file
// there to ask, or it cannot be opened even for its attributes.
bool IdentityOf(const std::wstring& path, FileIdentity* identity);

}  // namespace dvclip
