#include "test_paths.h"

#include "base/platform.h"
#include "base/text_encoding.h"
#include "base/unique_resource.h"

#include <cstdlib>

namespace dvclip {

namespace dvtest {
namespace {

struct FindHandleTraits {
    using Type = HANDLE;
    static Type None() noexcept { return INVALID_HANDLE_VALUE; }
    static bool IsValid(Type h) noexcept { return h != INVALID_HANDLE_VALUE; }
    static void Close(Type h) noexcept { FindClose(h); }
};
using UniqueFind = UniqueResource<FindHandleTraits>;

// dir is "\\?\"-prefixed, so that names of every character and trees deeper than MAX_PATH go.
void RemoveTree(const std::wstring& dir) {
    WIN32_FIND_DATAW entry;
    UniqueFind find(FindFirstFileW((dir + L"\\*").c_str(), &entry));
    if (find) {
        do {
            const std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring path = dir + L"\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path);
            } else {
                // Tests make files read-only to provoke failures; that must not keep them here.
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(find.get(), &entry));
    }
    find.reset();
    RemoveDirectoryW(dir.c_str());
}

}  // namespace

std::wstring Wide(const std::string& path) { return WideFromAnsi(path); }

std::string WindowsPathFromUnix(const std::string& unixPath) {
    std::string path = unixPath;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    if (!path.empty() && path[0] == '\\') path.insert(0, "Z:");
    return path;
}

std::string DataFile(const std::string& name) {
    const char* dataDir = std::getenv("DVTEST_DATA");
    std::string dir = dataDir && *dataDir ? dataDir : DVTEST_FRAMES_DIR;
    return WindowsPathFromUnix(dir) + "\\" + name;
}

ScopedTempDir::ScopedTempDir() {
    char base[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof(base), base);
    if (length == 0 || length > MAX_PATH) return;
    // The process id keeps parallel test programs apart, the counter the instances of one.
    static volatile LONG instanceCounter = 0;
    const DWORD process = GetCurrentProcessId();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const LONG instance = InterlockedIncrement(&instanceCounter);
        char name[64];
        wsprintfA(name, "dvtest-%lu-%ld", process, instance);
        std::string candidate = std::string(base) + name;
        if (CreateDirectoryA(candidate.c_str(), nullptr)) {
            path_ = candidate;
            return;
        }
        // A directory left behind by a crashed run of an earlier process with the same id.
        if (GetLastError() != ERROR_ALREADY_EXISTS) return;
    }
}

ScopedTempDir::~ScopedTempDir() {
    if (Valid()) RemoveTree(L"\\\\?\\" + WidePath());
}

std::string ScopedTempDir::File(const std::string& name) const { return path_ + "\\" + name; }

std::wstring ScopedTempDir::WidePath() const { return Wide(path_); }

std::wstring ScopedTempDir::WideFile(const std::wstring& name) const { return WidePath() + L"\\" + name; }

}  // namespace dvtest

}  // namespace dvclip
