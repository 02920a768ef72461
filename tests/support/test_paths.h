// Windows paths of test data and scratch files for test programs that run under Wine.
#pragma once

#include <string>

namespace dvclip {

namespace dvtest {

// A path in the ANSI code page as wide text, for the engine's wide-path calls.
std::wstring Wide(const std::string& path);

// A Unix path as Windows code under Wine reaches it: "/x/y" -> "Z:\x\y".
std::string WindowsPathFromUnix(const std::string& unixPath);

// The Windows path of a file in the test data directory: $DVTEST_DATA (a Unix path, set by
// CTest), else the build tree's testdata directory the test support library was built for.
std::string DataFile(const std::string& name);

// A fresh, empty directory under the Windows temporary directory, removed with everything in
// it when the owner goes. Each instance gets its own directory, also within one process.
class ScopedTempDir {
public:
    ScopedTempDir();
    ~ScopedTempDir();
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;

    // Empty when the directory could not be created.
    const std::string& Path() const { return path_; }
    bool Valid() const { return !path_.empty(); }
    // Path() + "\" + name.
    std::string File(const std::string& name) const;
    // The same as wide strings, for names outside the ANSI code page.
    std::wstring WidePath() const;
    std::wstring WideFile(const std::wstring& name) const;

private:
    std::string path_;
};

}  // namespace dvtest

}  // namespace dvclip
