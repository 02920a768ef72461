/*
 * Puts two checks with readable reasons around the cut lists' path resolver: an empty path is
 * refused before the resolver is asked, and a path it rejects is quoted as written.
 */
#include "dvseq/clips/windows_path.h"

#include "base/text_encoding.h"
#include "engine/cut_list.h"

namespace dvclip {

bool ResolvePath(const std::wstring& written, const std::wstring& baseDir, std::wstring* resolved, std::string* error) {
    if (written.empty()) {
        *error = "the path is empty";
        return false;
    }
    if (!ResolveUserPath(written, baseDir, resolved)) {
        *error = "'" + Utf8FromWide(written) + "' is not a valid path";
        return false;
    }
    return true;
}

}  // namespace dvclip
