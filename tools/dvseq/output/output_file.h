// A file written front to back, whose headers are patched at known positions once the data
// behind them is known. Positions are 64-bit: an AVI with OpenDML continuations passes 4 GiB.
#pragma once

#include "dvseq/output/background_flush.h"

#include "base/unique_resource.h"

#include <string>

namespace dvclip {

// Whether Close waits for the data to reach the disk.
enum class Durability { Flushed, Cached };

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the file at the absolute path anew for writing (a file of that name is removed
    // first); others may read it meanwhile.
    HRESULT Create(const std::wstring& path);
    // Writes at the end of what has been written so far.
    HRESULT Append(const void* data, DWORD size);
    // Overwrites bytes already written; the next Append goes on at the end.
    HRESULT Patch(ULONGLONG offset, const void* data, DWORD size);
    // Bytes written so far: the position of the next Append.
    ULONGLONG Size() const { return size_; }
    bool IsOpen() const { return file_.valid(); }
    // While the file is written, what has been written is flushed to the disk every `bytes`
    // bytes (0: never) on a thread of the file's own (background_flush.h), so that the system
    // writes back as the job goes, not all in the flush at its end. For a file that Close will
    // flush.
    void FlushEvery(ULONGLONG bytes) { flushEvery_ = bytes; }
    // Flushes (when durability asks for it) and closes; the failure of either, or of a flush on
    // the way, is the result.
    HRESULT Close(Durability durability = Durability::Flushed);

private:
    HRESULT WriteHere(const void* data, DWORD size);
    HRESULT Seek(ULONGLONG offset);

    UniqueFile file_;
    ULONGLONG size_ = 0;
    ULONGLONG flushEvery_ = 0;
    ULONGLONG unflushed_ = 0;
    // Ends (and waits for its flush) before the file's handle is closed.
    BackgroundFlush flush_;
};

}  // namespace dvclip
