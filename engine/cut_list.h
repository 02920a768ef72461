// Cut lists: text files that name the clips to play, one clip per line:
//
//   # holiday.dvcut
//   beach.avi  250  500              frames 250 to 749
//   "harbour at night.avi"           the whole clip
//   D:\dv\sunset.avi 1000            from frame 1000 to the end
//
// A line is PATH [FIRST [COUNT]]: FIRST the first frame (0 when omitted), COUNT the number of
// frames (0 or omitted: to the end of the clip); or PATH @RANGE, a range named by the frames'
// timecode or by time from the clip's start (avi/dv_named_range.h):
//
//   beach.avi  @10:00:05:00-10:00:20:12     timecodes, in and out played
//   beach.avi  @12.5s+30s                    30 seconds from 12.5 s on Fields are separated by blanks; a path with
// blanks is written in double quotes; a field that starts with '#' begins a comment, which runs
// to the end of the line. A relative path is taken from the list's own folder, and a Unix path
// ("/home/me/a.avi") names, under Wine, the file Wine maps it to. The text is UTF-8, with or
// without a byte-order mark, or, when it is not valid UTF-8, in the ANSI code page.
//
// The filter's IFileSourceFilter::Load and dvseq read lists through this one parser.
#pragma once

#include "avi/dv_named_range.h"
#include "base/platform.h"

#include <string>
#include <vector>

namespace dvclip {

struct CutListEntry {
    std::wstring path;  // as written (ParseCutList) or resolved (ReadCutList)
    DWORD firstFrame = 0;
    DWORD frameCount = 0;  // 0: to the end of the clip
    unsigned line = 0;     // 1-based
    // A line of PATH @RANGE: the range as written (without the '@') and as read. ParseCutList
    // leaves the frames above 0; ReadCutList sets them to the frames the range names.
    bool named = false;
    std::wstring rangeText;
    DvNamedRange namedRange;
};

// What is wrong with a list: the line (0 when it is the file as a whole) and why, in words.
struct CutListError {
    unsigned line = 0;
    std::wstring reason;
};

// A frame number or count: decimal digits only, at most 4294967295.
bool ParseFrameNumber(const std::string& text, DWORD* value);
bool ParseFrameNumber(const std::wstring& text, DWORD* value);

// The text of a list's bytes: UTF-16 (little- or big-endian) after its byte-order mark; UTF-8
// after an optional byte-order mark when the bytes are valid UTF-8; otherwise the ANSI code page.
std::wstring DecodeCutListText(const std::string& bytes);

// The clips of a list's text, paths as written. On a malformed line, false with *error naming
// the line and nothing appended.
bool ParseCutList(const std::wstring& text, std::vector<CutListEntry>* entries, CutListError* error);

// Reads the list file at listPath and appends its clips with their paths resolved (see
// ResolveUserPath) and their named ranges made frames (ResolveNamedRange, which reads the
// clip). Results:
//   S_OK;
//   S_FALSE: the file is no text, so no cut list (nothing appended): its first bytes are those
//     of a DV file of one of the kinds (StartsAsDvFile, whatever its size), or it holds a NUL
//     byte without being UTF-16 after a byte-order mark;
//   VFW_E_INVALID_FILE_FORMAT: a malformed line, a path that resolves to no file name, or a
//     named range that names no frames of its clip (or whose clip cannot be read), named in
//     *error; nothing appended;
//   HRESULT_FROM_WIN32 of the error when the file cannot be opened or read (ERROR_BAD_FILE_TYPE
//     for a name that opens a device, see OpenClipFile), ERROR_FILE_TOO_LARGE for text of
//     kMaxCutListBytes or more;
//   E_OUTOFMEMORY.
constexpr DWORD kMaxCutListBytes = 16 * 1024 * 1024;
HRESULT ReadCutList(const wchar_t* listPath, std::vector<CutListEntry>* entries, CutListError* error) noexcept;

// A path as a user writes it, made an absolute Windows path: a Unix path ("/home/a.avi") is,
// under Wine, the drive path Wine maps it to (on Windows it keeps its Windows meaning, the
// root of the current drive); a relative path is taken against baseDir, or the current
// directory when baseDir is empty: a path from the root ("\clips\a.avi") from the root of
// baseDir's drive or share, a path relative to a drive ("D:a.avi") from baseDir when baseDir is on
// that drive. False for an empty path or one that names no file.
bool ResolveUserPath(const std::wstring& written, const std::wstring& baseDir, std::wstring* resolved);

bool IsUnixAbsolutePath(const std::wstring& path);
bool IsRelativeWindowsPath(const std::wstring& path);

// The folder part of a Windows path ("C:\a\b.txt" -> "C:\a", "C:\b.txt" -> "C:\"); empty when
// there is none.
std::wstring FolderOfPath(const std::wstring& path);

}  // namespace dvclip
