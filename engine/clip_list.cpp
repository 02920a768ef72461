/*
 * Keeps the clips in a vector and the cursor as an index into it, so adding clips leaves the
 * cursor valid, while removing them may mean pulling it back.
 */
#include "engine/clip_list.h"

#include <cwchar>
#include <new>

namespace dvclip {

bool ClipList::AddTail(const wchar_t* path, DWORD firstFrame, DWORD frameCount) noexcept {
    try {
        entries_.push_back(
            ClipEntry{std::wstring(path, wcsnlen(path, ClipEntry::kLongestPath)), firstFrame, frameCount});
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void ClipList::Truncate(size_t count) noexcept {
    if (count >= entries_.size()) return;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(count), entries_.end());
    // With five clips and the cursor at 4, Truncate(2) sets it to 2, the new size, so the next
    // clip added becomes current.
    if (cursor_ > count) cursor_ = count;
}

BOOL ClipList::GetCurrent(wchar_t* pathOut, DWORD capacity, DWORD* firstFrame, DWORD* frameCount) const noexcept {
    const ClipEntry* entry = Current();
    if (!entry) return FALSE;
    std::wcsncpy(pathOut, entry->path.c_str(), capacity);
    *firstFrame = entry->firstFrame;
    *frameCount = entry->frameCount;
    return TRUE;
}

}  // namespace dvclip
