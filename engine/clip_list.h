// The clips to play, in playing order, with a cursor on the next clip to open.
#pragma once

#include "base/platform.h"

namespace dvclip {

struct ClipEntry {
    // The longest path kept: the platform's limit for extended-length paths.
    static constexpr size_t kLongestPath = 32767;

    DWORD firstFrame;
    DWORD frameCount;
    wchar_t* path;  // terminated, owned by the entry
    ClipEntry* prev;
    ClipEntry* next;
};

// Takes no lock: its owner calls it under the engine's lock.
class ClipList {
public:
    ClipList() noexcept = default;
    virtual ~ClipList();
    ClipList(const ClipList&) = delete;
    ClipList& operator=(const ClipList&) = delete;

    // Both copy at most kLongestPath characters of path. An entry that cannot be allocated
    // changes nothing.
    void AddTail(const wchar_t* path, DWORD firstFrame, DWORD frameCount) noexcept;
    void AddHead(const wchar_t* path, DWORD firstFrame, DWORD frameCount) noexcept;

    int GetCount() const noexcept { return count_; }
    // Whether the cursor designates an entry (it does not on an empty list or past the tail).
    bool HasCurrent() const noexcept { return cursor_ != nullptr; }
    void ResetCursor() noexcept { cursor_ = head_; }
    void CursorToTail() noexcept { cursor_ = tail_; }
    void MoveNext() noexcept;
    void MovePrev() noexcept;

    // FALSE when there is no such entry; otherwise a bounded copy of the path into pathOut
    // (NUL-filled when shorter, unterminated when the path fills capacity) and the two numbers.
    BOOL GetCurrent(wchar_t* pathOut, DWORD capacity, DWORD* firstFrame, DWORD* frameCount) const noexcept;
    BOOL GetHead(wchar_t* pathOut, DWORD capacity, DWORD* firstFrame, DWORD* frameCount) const noexcept;
    BOOL GetTail(wchar_t* pathOut, DWORD capacity, DWORD* firstFrame, DWORD* frameCount) const noexcept;
    // The entry at the cursor, or null; valid until the entry is removed.
    const ClipEntry* Current() const noexcept { return cursor_; }

    void RemoveHead() noexcept;
    void RemoveTail() noexcept;
    void RemoveAll() noexcept;

private:
    static ClipEntry* NewEntry(const wchar_t* path, DWORD firstFrame, DWORD frameCount) noexcept;
    static void DeleteEntry(ClipEntry* entry) noexcept;
    static BOOL CopyOut(const ClipEntry* entry, wchar_t* pathOut, DWORD capacity, DWORD* firstFrame,
                        DWORD* frameCount) noexcept;
    void Unlink(ClipEntry* entry) noexcept;

    ClipEntry* head_ = nullptr;
    ClipEntry* tail_ = nullptr;
    ClipEntry* cursor_ = nullptr;
    int count_ = 0;
};

}  // namespace dvclip
