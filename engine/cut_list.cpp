#include "engine/cut_list.h"

#include "avi/dv_file_reader.h"
#include "engine/clip_file_source.h"
#include "engine/named_range.h"
#include "base/file_api_path.h"
#include "base/text_encoding.h"
#include "base/unique_resource.h"
#include "base/win32_result.h"

#include <cwctype>

namespace dvclip {

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

template <typename Char>
bool ParseDecimal(const std::basic_string<Char>& text, DWORD* value) {
    if (text.empty() || text.size() > 10) return false;
    ULONGLONG number = 0;
    for (Char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + static_cast<ULONGLONG>(c - '0');
    }
    if (number > 0xFFFFFFFFull) return false;
    *value = static_cast<DWORD>(number);
    return true;
}

// The fields of one line, up to a comment. False on a quote that is not closed or not followed
// by a blank.
bool SplitFields(const std::wstring& line, std::vector<std::wstring>* fields, std::wstring* reason) {
    size_t at = 0;
    while (true) {
        while (at < line.size() && IsBlank(line[at])) ++at;
        if (at == line.size() || line[at] == L'#') return true;
        if (line[at] == L'"') {
            size_t close = line.find(L'"', at + 1);
            if (close == std::wstring::npos) {
                *reason = L"the quote opened at column " + std::to_wstring(at + 1) + L" is not closed";
                return false;
            }
            fields->push_back(line.substr(at + 1, close - at - 1));
            at = close + 1;
            if (at < line.size() && !IsBlank(line[at])) {
                *reason = L"a blank must follow the closing quote at column " + std::to_wstring(at);
                return false;
            }
        } else {
            size_t end = at;
            while (end < line.size() && !IsBlank(line[end])) ++end;
            fields->push_back(line.substr(at, end - at));
            at = end;
        }
    }
}

bool ParseLine(const std::wstring& line, CutListEntry* entry, bool* empty, std::wstring* reason) {
    std::vector<std::wstring> fields;
    if (!SplitFields(line, &fields, reason)) return false;
    *empty = fields.empty();
    if (*empty) return true;
    entry->path = fields[0];
    if (entry->path.empty()) {
        *reason = L"the path is empty";
        return false;
    }
    if (fields.size() > 1 && !fields[1].empty() && fields[1][0] == L'@') {
        entry->named = true;
        entry->rangeText = fields[1].substr(1);
        std::string error;
        if (!ParseDvNamedRange(Utf8FromWide(entry->rangeText), &entry->namedRange, &error)) {
            *reason = WideFromUtf8(error);
            return false;
        }
        if (fields.size() > 2) {
            *reason = L"unexpected '" + fields[2] + L"' after the range";
            return false;
        }
        return true;
    }
    if (fields.size() > 1 && !ParseFrameNumber(fields[1], &entry->firstFrame)) {
        *reason = L"the first frame '" + fields[1] + L"' is not a frame number";
        return false;
    }
    if (fields.size() > 2 && !ParseFrameNumber(fields[2], &entry->frameCount)) {
        *reason = L"the frame count '" + fields[2] + L"' is not a frame number";
        return false;
    }
    if (fields.size() > 3) {
        *reason = L"unexpected '" + fields[3] + L"' after the frame count";
        return false;
    }
    return true;
}

HRESULT LastErrorFailure() noexcept {
    const DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

bool StartsAsUtf16(const std::string& bytes) {
    return bytes.compare(0, 2, "\xFF\xFE") == 0 || bytes.compare(0, 2, "\xFE\xFF") == 0;
}

// Text, by what the bytes are: no DV file, and no NUL byte but in UTF-16 after its mark.
bool IsText(const std::string& bytes) {
    if (StartsAsDvFile(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size())))
        return false;
    return StartsAsUtf16(bytes) || bytes.find('\0') == std::string::npos;
}

// The whole file, or S_FALSE when its first bytes show it is no text (a DV file of any size
// among them): the limit on a list's size applies to text only.
HRESULT ReadTextBytes(const wchar_t* path, std::string* bytes) {
    UniqueFile file = OpenClipFile(path, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN);
    if (!file) return LastErrorFailure();
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.get(), &size)) return LastErrorFailure();
    bytes->resize(static_cast<size_t>(size.QuadPart < kDvFileSignatureSize ? size.QuadPart : kDvFileSignatureSize));
    DWORD read = 0;
    if (!bytes->empty() && !ReadFile(file.get(), &(*bytes)[0], static_cast<DWORD>(bytes->size()), &read, nullptr)) {
        return LastErrorFailure();
    }
    bytes->resize(read);
    if (!IsText(*bytes)) return S_FALSE;
    if (size.QuadPart >= kMaxCutListBytes) return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    const size_t head = bytes->size();
    bytes->resize(static_cast<size_t>(size.QuadPart));
    read = 0;
    if (bytes->size() > head &&
        !ReadFile(file.get(), &(*bytes)[head], static_cast<DWORD>(bytes->size() - head), &read, nullptr)) {
        return LastErrorFailure();
    }
    bytes->resize(head + read);
    return IsText(*bytes) ? S_OK : S_FALSE;
}

// The text of UTF-16 bytes after their mark, little- or big-endian as the mark says; an odd
// last byte is no character.
std::wstring WideFromUtf16(const std::string& bytes) {
    const bool bigEndian = bytes[0] == '\xFE';
    std::wstring text;
    text.reserve(bytes.size() / 2);
    for (size_t at = 2; at + 1 < bytes.size(); at += 2) {
        const unsigned first = static_cast<unsigned char>(bytes[at]);
        const unsigned second = static_cast<unsigned char>(bytes[at + 1]);
        text.push_back(static_cast<wchar_t>(bigEndian ? (first << 8) | second : (second << 8) | first));
    }
    return text;
}

// The drive ("C:") or share ("\\server\share") a full path lies on; empty for neither.
std::wstring RootOf(const std::wstring& path) {
    if (path.size() >= 2 && std::iswalpha(path[0]) && path[1] == L':') return path.substr(0, 2);
    if (path.compare(0, 2, L"\\\\") != 0) return std::wstring();
    const size_t server = path.find_first_of(L"\\/", 2);
    if (server == std::wstring::npos) return path;
    const size_t share = path.find_first_of(L"\\/", server + 1);
    return share == std::wstring::npos ? path : path.substr(0, share);
}

bool IsRootRelative(const std::wstring& path) {
    return !path.empty() && path[0] == L'\\' && (path.size() == 1 || (path[1] != L'\\' && path[1] != L'/'));
}

bool IsDriveRelative(const std::wstring& path) {
    return path.size() >= 2 && std::iswalpha(path[0]) && path[1] == L':' &&
           (path.size() == 2 || (path[2] != L'\\' && path[2] != L'/'));
}

std::wstring Joined(const std::wstring& folder, const std::wstring& rest) {
    const wchar_t last = folder.back();
    return folder + (last == L'\\' || last == L'/' ? L"" : L"\\") + rest;
}

// Wine's own conversion from a Unix path to the drive path it maps to; absent on Windows.
using UnixToDosName = WCHAR*(CDECL*)(const char*);

UnixToDosName WineUnixToDos() {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return nullptr;
    return reinterpret_cast<UnixToDosName>(reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_dos_file_name")));
}

// Wine's name for the code page of the Unix side: that of file names and of the command line's
// bytes, which Wine made the program's wide command line from (UTF-8 in a UTF-8 locale).
constexpr UINT kWineUnixCodePage = 65010;

// The Unix path in the Unix file name encoding.
bool UnixToWindows(const std::wstring& unixPath, std::wstring* windowsPath) {
    UnixToDosName convert = WineUnixToDos();
    if (convert == nullptr) {
        *windowsPath = unixPath;
        return true;
    }
    const int length = WideCharToMultiByte(kWineUnixCodePage, 0, unixPath.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return false;
    std::string bytes(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(kWineUnixCodePage, 0, unixPath.c_str(), -1, &bytes[0], length, nullptr, nullptr);
    WCHAR* converted = convert(bytes.c_str());
    if (converted == nullptr) return false;
    *windowsPath = converted;
    HeapFree(GetProcessHeap(), 0, converted);
    return true;
}

}  // namespace

bool ParseFrameNumber(const std::string& text, DWORD* value) { return ParseDecimal(text, value); }
bool ParseFrameNumber(const std::wstring& text, DWORD* value) { return ParseDecimal(text, value); }

std::wstring DecodeCutListText(const std::string& bytes) {
    if (StartsAsUtf16(bytes)) return WideFromUtf16(bytes);
    static const char kByteOrderMark[] = "\xEF\xBB\xBF";
    const size_t skipped = bytes.compare(0, 3, kByteOrderMark) == 0 ? 3 : 0;
    const std::string text = bytes.substr(skipped);
    return IsUtf8(text) ? WideFromUtf8(text) : WideFromAnsi(text);
}

bool ParseCutList(const std::wstring& text, std::vector<CutListEntry>* entries, CutListError* error) {
    std::vector<CutListEntry> parsed;
    size_t at = 0;
    for (unsigned lineNumber = 1; at <= text.size(); ++lineNumber) {
        size_t end = text.find(L'\n', at);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = text.substr(at, end - at);
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        at = end + 1;

        CutListEntry entry;
        entry.line = lineNumber;
        bool empty = false;
        if (!ParseLine(line, &entry, &empty, &error->reason)) {
            error->line = lineNumber;
            return false;
        }
        if (!empty) parsed.push_back(std::move(entry));
    }
    entries->insert(entries->end(), parsed.begin(), parsed.end());
    return true;
}

HRESULT ReadCutList(const wchar_t* listPath, std::vector<CutListEntry>* entries, CutListError* error) noexcept {
    if (!listPath || !entries || !error) return E_POINTER;
    try {
        // The list is read where its folder is taken from: a Unix path names the file Wine maps it
        // to, whatever the current drive. Relative paths in it are the list's, whatever the
        // current directory.
        std::wstring fullListPath;
        if (!ResolveUserPath(listPath, L"", &fullListPath)) fullListPath = listPath;
        std::string bytes;
        HRESULT hr = ReadTextBytes(fullListPath.c_str(), &bytes);
        if (hr != S_OK) return hr;
        std::vector<CutListEntry> parsed;
        if (!ParseCutList(DecodeCutListText(bytes), &parsed, error)) return VFW_E_INVALID_FILE_FORMAT;
        const std::wstring folder = FolderOfPath(fullListPath);
        for (CutListEntry& entry : parsed) {
            std::wstring resolved;
            if (!ResolveUserPath(entry.path, folder, &resolved)) {
                error->line = entry.line;
                error->reason = L"'" + entry.path + L"' names no file";
                return VFW_E_INVALID_FILE_FORMAT;
            }
            entry.path = std::move(resolved);
            if (!entry.named) continue;
            std::wstring reason;
            hr = ResolveNamedRange(entry.path.c_str(), entry.namedRange, &entry.firstFrame, &entry.frameCount, &reason);
            if (hr == E_OUTOFMEMORY) return hr;
            if (FAILED(hr)) {
                error->line = entry.line;
                if (reason.empty())
                    reason = L"cannot read " + entry.path + L" to find the range @" + entry.rangeText + L": " +
                             HresultText(hr);
                error->reason = std::move(reason);
                return VFW_E_INVALID_FILE_FORMAT;
            }
        }
        entries->insert(entries->end(), parsed.begin(), parsed.end());
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

bool IsUnixAbsolutePath(const std::wstring& path) {
    return path.size() >= 1 && path[0] == L'/' && (path.size() == 1 || path[1] != L'/');
}

bool IsRelativeWindowsPath(const std::wstring& path) {
    if (path.empty()) return true;
    if (path[0] == L'\\' || path[0] == L'/') return false;
    return !(path.size() >= 2 && std::iswalpha(path[0]) && path[1] == L':');
}

bool ResolveUserPath(const std::wstring& written, const std::wstring& baseDir, std::wstring* resolved) {
    if (written.empty()) return false;
    std::wstring path = written;
    if (IsUnixAbsolutePath(written)) {
        if (!UnixToWindows(written, &path)) return false;
    } else if (!baseDir.empty()) {
        // "\clips\a.avi" lies on baseDir's drive or share, "D:a.avi" in baseDir when baseDir is
        // on drive D (on another drive, in that drive's current folder).
        const std::wstring root = RootOf(baseDir);
        if (IsRootRelative(written) && !root.empty()) {
            path = root + written;
        } else if (IsDriveRelative(written)) {
            if (root.size() == 2 && std::towupper(root[0]) == std::towupper(written[0]))
                path = Joined(baseDir, written.substr(2));
        } else if (IsRelativeWindowsPath(written)) {
            path = Joined(baseDir, written);
        }
    }
    return FullPathOf(path, resolved);
}

std::wstring FolderOfPath(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) {
        // "C:name" lies in the current folder of drive C.
        return path.size() >= 2 && path[1] == L':' ? path.substr(0, 2) : std::wstring();
    }
    // Keep the root's separator: the folder of "C:\a.avi" is "C:\".
    if (slash == 0 || (slash == 2 && path[1] == L':')) return path.substr(0, slash + 1);
    return path.substr(0, slash);
}

}  // namespace dvclip
