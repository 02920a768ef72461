// The clips to play, in playing order, with a cursor on the next clip to open.
#pragma once

#include "base/platform.h"

#include <string>
#include <vector>

namespace dvclip {

struct ClipEntry {
    // The longest path kept: the platform's limit for extended-length paths.
    static constexpr size_t kLongestPath = 32767;

    std::wstring path;
    DWORD firstFrame;
    DWORD frameCount;
};

// Takes no lock: its owner calls it under the engine's lock.
class ClipList {
public:
    // Adds a clip after the last, its path cut at kLongestPath characters. False, with nothing
    // changed, when there is no memory for it.
    bool AddTail(const wchar_t* path, DWORD firstFrame, DWORD frameCount) noexcept;
    // Takes away the clips from the count-th on; a cursor on one of them comes to rest past the
    // last clip left.
    void Truncate(size_t count) noexcept;

    size_t Count() const noexcept { return entries_.size(); }
    // The cursor stands on a clip, or past the last one: on an empty list, and once the last clip
    // has been passed. A cursor past the last clip stands on the first clip added after that.
    bool HasCurrent() const noexcept { return cursor_ < entries_.size(); }
    void ResetCursor() noexcept { cursor_ = 0; }
    void MoveNext() noexcept {
        if (HasCurrent()) ++cursor_;
    }

    // FALSE, writing nothing, when the cursor is past the last clip; otherwise a bounded copy of
    // the path into pathOut (NUL-filled when shorter, unterminated when the path fills capacity)
    // and the two numbers.
    BOOL GetCurrent(wchar_t* pathOut, DWORD capacity, DWORD* firstFrame, DWORD* frameCount) const noexcept;
    // The clip at the cursor, or null; valid until the list changes.
    const ClipEntry* Current() const noexcept { return HasCurrent() ? &entries_[cursor_] : nullptr; }

private:
    std::vector<ClipEntry> entries_;
    size_t cursor_ = 0;  // entries_.size() when past the last clip
};

}  // namespace dvclip
