// The probes of the files admitted last, so that further ranges of a file already probed are
// admitted without reading it again: a scene list names many ranges of one capture. A probe is
// reused only while the file's size and last-write time are those it had when it was probed.
#pragma once

#include "engine/dv_stream_probe.h"
#include "base/sync_primitives.h"

#include <string>
#include <vector>

namespace dvclip {

// Callable from any thread: it has a lock of its own, held only while it looks or keeps.
class ProbeCache {
public:
    // What identifies the file's contents for the cache; false when it cannot be told.
    struct FileStamp {
        ULONGLONG size = 0;
        FILETIME written = {};
    };
    static bool StampOf(const wchar_t* path, FileStamp* stamp) noexcept;

    // The probe kept for path when the file still has stamp.
    bool Find(const wchar_t* path, const FileStamp& stamp, DvStreamProbe* probe) const noexcept;
    // Keeps probe for path, taken of the file with stamp, in place of the oldest one kept.
    void Keep(const wchar_t* path, const FileStamp& stamp, const DvStreamProbe& probe) noexcept;

private:
    struct Entry {
        std::wstring path;
        FileStamp stamp;
        DvStreamProbe probe;
    };
    // A few files at a time: lists alternate between a handful of captures.
    static constexpr size_t kFilesKept = 8;

    mutable SectionLock lock_;
    std::vector<Entry> entries_;
    size_t oldest_ = 0;
};

}  // namespace dvclip
