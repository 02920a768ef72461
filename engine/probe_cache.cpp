/*
 * Keeps up to kFilesKept probes, one for each path, and hands one back only while the file's stamp
 * matches. Find and Keep share the entries under lock_; StampOf touches no shared state and reads
 * the file's attributes without the lock.
 */
#include "engine/probe_cache.h"

#include "base/file_api_path.h"

#include <new>

namespace dvclip {

namespace {

bool SameStamp(const ProbeCache::FileStamp& a, const ProbeCache::FileStamp& b) noexcept {
    return a.size == b.size && CompareFileTime(&a.written, &b.written) == 0;
}

}  // namespace

bool ProbeCache::StampOf(const wchar_t* path, FileStamp* stamp) noexcept {
    WIN32_FILE_ATTRIBUTE_DATA data;
    try {
        if (!GetFileAttributesExW(FileApiPath(path).c_str(), GetFileExInfoStandard, &data)) return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    stamp->size = (ULONGLONG{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    stamp->written = data.ftLastWriteTime;
    return true;
}

bool ProbeCache::Find(const wchar_t* path, const FileStamp& stamp, DvStreamProbe* probe) const noexcept {
    ScopedLock hold(lock_);
    for (const Entry& entry : entries_) {
        // Paths are compared character by character, so two spellings of one file have separate
        // entries.
        if (entry.path == path && SameStamp(entry.stamp, stamp)) {
            *probe = entry.probe;
            return true;
        }
    }
    return false;
}

void ProbeCache::Keep(const wchar_t* path, const FileStamp& stamp, const DvStreamProbe& probe) noexcept {
    ScopedLock hold(lock_);
    // Without memory for it the probe is simply not kept.
    try {
        // A path already kept is renewed in its slot; a second entry would leave the stale one to
        // be met first.
        for (Entry& entry : entries_) {
            if (entry.path == path) {
                entry.stamp = stamp;
                entry.probe = probe;
                return;
            }
        }
        if (entries_.size() < kFilesKept) {
            entries_.push_back(Entry{path, stamp, probe});
            return;
        }
        // Once full, the slots are replaced in turn: 0, 1, up to 7, then 0 again.
        entries_[oldest_] = Entry{path, stamp, probe};
        oldest_ = (oldest_ + 1) % kFilesKept;
    } catch (const std::bad_alloc&) {
    }
}

}  // namespace dvclip
