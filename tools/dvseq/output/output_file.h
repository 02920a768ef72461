// A file written front to back, whose headers are patched at known positions once the data
// behind them is known. Positions are 64-bit: an AVI with OpenDML continuations passes 4 GiB.
//
// Appends of bytes that the caller keeps for it (KeepUntilWritten) are gathered instead of
// written: each one that continues the run gathered so far in memory joins it, and the run goes
// to the disk in one call when WriteGathered asks for it, or before anything else is written.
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
    // Writes at the end of what has been written so far (or gathers the bytes, see above).
    HRESULT Append(const void* data, DWORD size);
    // Appends from [begin, end) may be gathered: the caller keeps those bytes as they are until
    // GatheredBytes() is 0 again. Null, null: none may.
    void KeepUntilWritten(const BYTE* begin, const BYTE* end) {
        keptBegin_ = begin;
        keptEnd_ = end;
    }
    // Writes the run gathered so far.
    HRESULT WriteGathered();
    DWORD GatheredBytes() const { return gatheredBytes_; }
    // Overwrites bytes already written; the next Append goes on at the end.
    HRESULT Patch(ULONGLONG offset, const void* data, DWORD size);
    // Bytes appended so far, gathered ones included: the position of the next Append.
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
    // Bytes appended have reached the system: a flush on the way is asked for every flushEvery_.
    void Appended(DWORD size);
    HRESULT Seek(ULONGLONG offset);

    UniqueFile file_;
    ULONGLONG size_ = 0;
    ULONGLONG flushEvery_ = 0;
    ULONGLONG unflushed_ = 0;
    // Ends (and waits for its flush) before the file's handle is closed.
    BackgroundFlush flush_;
    const BYTE* keptBegin_ = nullptr;
    const BYTE* keptEnd_ = nullptr;
    const BYTE* gathered_ = nullptr;
    DWORD gatheredBytes_ = 0;
    // The first failed write: the gathered bytes are gone with it, and every later call fails so.
    HRESULT failure_ = S_OK;
};

}  // namespace dvclip
