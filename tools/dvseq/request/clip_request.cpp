/*
 * Turns what the user typed, or the lines of a cut list, into ClipRequest records. For an
 * argument, SplitPath takes the path off first, with DrivePrefixLength keeping a drive's colon out
 * of the search, and ParseClipArgument then reads the remainder as frame numbers or as a named
 * range, depending on the separator. Cut lists go through the engine's parser, and their clips are
 * added only once the whole list has been read.
 */
#include "dvseq/request/clip_request.h"

#include "dvseq/console/error_text.h"
#include "base/text_encoding.h"
#include "engine/cut_list.h"

#include <cctype>

namespace dvclip {

namespace {

// The length of a drive prefix at the argument's start ("C:", "\\\\?\\C:"), whose colon starts no
// range.
size_t DrivePrefixLength(const std::string& argument) {
    size_t from = 0;
    for (const char* prefix : {"\\\\?\\", "\\\\.\\"}) {
        if (argument.compare(0, std::char_traits<char>::length(prefix), prefix) == 0) {
            from = std::char_traits<char>::length(prefix);
        }
    }
    // A letter and a colon at this place always count as a drive. "C:\a.avi" gives 2 and
    // "\\?\C:\a.avi" gives 4 + 2 = 6; with no drive, the length of the device prefix alone
    // remains, or 0.
    if (argument.size() > from + 1 && argument[from + 1] == ':' &&
        std::isalpha(static_cast<unsigned char>(argument[from]))) {
        from += 2;
    }
    return from;
}

// The argument's path, with doubled ':' and '@' made single, up to the first single one, which
// *separator then holds (0 when there is none); *rest is what follows it.
std::string SplitPath(const std::string& argument, char* separator, std::string* rest) {
    const size_t drive = DrivePrefixLength(argument);
    std::string path = argument.substr(0, drive);
    *separator = 0;
    for (size_t at = drive; at < argument.size(); ++at) {
        const char c = argument[at];
        if (c != ':' && c != '@') {
            path += c;
            continue;
        }
        // Pairs are taken from the left, so in "a:::5" the first two colons give the path "a:" and
        // the third is the separator, leaving "5". Skipping the second of a pair keeps it from
        // being read as a separator itself.
        if (at + 1 < argument.size() && argument[at + 1] == c) {
            path += c;
            ++at;
            continue;
        }
        *separator = c;
        *rest = argument.substr(at + 1);
        break;
    }
    return path;
}

}  // namespace

ClipRequest ClipOfFrames(const std::wstring& path, DWORD firstFrame, DWORD frameCount, const std::string& origin) {
    ClipRequest clip;
    clip.path = path;
    clip.firstFrame = firstFrame;
    clip.frameCount = frameCount;
    clip.origin = origin;
    return clip;
}

bool ParseClipArgument(const std::string& argument, ClipRequest* clip, std::string* error) {
    char separator = 0;
    std::string range;
    const std::string path = SplitPath(argument, &separator, &range);
    if (path.empty()) {
        *error = "'" + argument + "' names no file";
        return false;
    }
    // The fields are filled in as parsing goes on, so after a false return *clip may be half set
    // and should not be used. Its origin is left to the caller.
    clip->path = WideFromUtf8(path);
    clip->firstFrame = 0;
    clip->frameCount = 0;
    clip->named = false;
    if (separator == 0) return true;

    if (separator == '@') {
        std::string why;
        if (!ParseDvNamedRange(range, &clip->namedRange, &why)) {
            *error = "'" + argument + "': " + why;
            return false;
        }
        clip->named = true;
        clip->rangeText = range;
        return true;
    }

    // "a.avi:100:50" arrives here as "100:50" and gives first 100 and count 50. Without a second
    // colon, find returns npos, so first takes the whole range and frameCount stays 0, meaning to
    // the end of the clip.
    const size_t second = range.find(':');
    const std::string first = range.substr(0, second);
    const std::string count = second == std::string::npos ? std::string() : range.substr(second + 1);
    const char* const kFrameNumber = " is not a frame number (a whole number from 0 to 4294967295)";
    // A third colon ends up inside count: "1:2:3" splits into "1" and "2:3". It is caught here so
    // that the message explains the form and not a bad number.
    if (count.find(':') != std::string::npos) {
        *error = "'" + argument + "': a clip takes FIRST or FIRST:COUNT after its path, not '" + range + "'";
        return false;
    }
    if (!ParseFrameNumber(first, &clip->firstFrame)) {
        *error = "'" + argument + "': the first frame '" + first + "'" + kFrameNumber;
        return false;
    }
    if (second != std::string::npos && !ParseFrameNumber(count, &clip->frameCount)) {
        *error = "'" + argument + "': the frame count '" + count + "'" + kFrameNumber;
        return false;
    }
    return true;
}

bool ReadListedClips(const std::wstring& listPath, const std::string& listName, std::vector<ClipRequest>* clips,
                     std::string* error) {
    std::vector<CutListEntry> entries;
    CutListError listError;
    const HRESULT hr = ReadCutList(listPath.c_str(), &entries, &listError);
    // S_FALSE is a success code, so the FAILED test below would let it through and an unreadable
    // list would pass as an empty one.
    if (hr == S_FALSE) {
        *error = "the cut list " + Utf8FromWide(listPath) + " is no text file";
        return false;
    }
    if (hr == VFW_E_INVALID_FILE_FORMAT) {
        *error = listName + ":" + std::to_string(listError.line) + ": " + Utf8FromWide(listError.reason);
        return false;
    }
    if (FAILED(hr)) {
        *error = "cannot read the cut list " + Utf8FromWide(listPath) + ": " + ErrorText(hr);
        return false;
    }
    // Built apart and inserted in one go, after the last error return, so the caller's earlier
    // clips keep their place in front.
    std::vector<ClipRequest> listed;
    for (const CutListEntry& entry : entries)
        listed.push_back(
            ClipOfFrames(entry.path, entry.firstFrame, entry.frameCount, listName + ":" + std::to_string(entry.line)));
    clips->insert(clips->end(), listed.begin(), listed.end());
    return true;
}

}  // namespace dvclip
