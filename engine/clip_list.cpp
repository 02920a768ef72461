#include "engine/clip_list.h"

#include <cstring>
#include <cwchar>
#include <new>

namespace dvclip {

ClipList::~ClipList() { RemoveAll(); }

ClipEntry* ClipList::NewEntry(const wchar_t* path, DWORD firstFrame, DWORD frameCount) noexcept {
    auto* entry = new (std::nothrow) ClipEntry;
    if (!entry) return nullptr;
    std::memset(entry, 0, sizeof *entry);
    const size_t length = wcsnlen(path, ClipEntry::kLongestPath);
    entry->path = new (std::nothrow) wchar_t[length + 1];
    if (!entry->path) {
        delete entry;
        return nullptr;
    }
    std::wmemcpy(entry->path, path, length);
    entry->path[length] = L'\0';
    entry->firstFrame = firstFrame;
    entry->frameCount = frameCount;
    return entry;
}

void ClipList::DeleteEntry(ClipEntry* entry) noexcept {
    delete[] entry->path;
    delete entry;
}

void ClipList::AddTail(const wchar_t* path, DWORD firstFrame, DWORD frameCount) noexcept {
    ClipEntry* entry = NewEntry(path, firstFrame, frameCount);
    if (!entry) return;
    entry->prev = tail_;
    if (tail_) {
        tail_->next = entry;
    } else {
        head_ = entry;
        cursor_ = entry;
    }
    tail_ = entry;
    ++count_;
}

void ClipList::AddHead(const wchar_t* path, DWORD firstFrame, DWORD frameCount) noexcept {
    ClipEntry* entry = NewEntry(path, firstFrame, frameCount);
    if (!entry) return;
    entry->next = head_;
    if (head_) {
        head_->prev = entry;
    } else {
        tail_ = entry;
        cursor_ = entry;
    }
    head_ = entry;
    ++count_;
}

void ClipList::MoveNext() noexcept {
    if (cursor_) cursor_ = cursor_->next;
}

void ClipList::MovePrev() noexcept {
    if (cursor_) cursor_ = cursor_->prev;
}

BOOL ClipList::CopyOut(const ClipEntry* entry, wchar_t* pathOut, DWORD capacity, DWORD* firstFrame,
                       DWORD* frameCount) noexcept {
    if (!entry) return FALSE;
    std::wcsncpy(pathOut, entry->path, capacity);
    *firstFrame = entry->firstFrame;
    *frameCount = entry->frameCount;
    return TRUE;
}

BOOL ClipList::GetCurrent(wchar_t* pathOut, DWORD capacity, DWORD* firstFrame, DWORD* frameCount) const noexcept {
    return CopyOut(cursor_, pathOut, capacity, firstFrame, frameCount);
}

BOOL ClipList::GetHead(wchar_t* pathOut, DWORD capacity, DWORD* firstFrame, DWORD* frameCount) const noexcept {
    return CopyOut(head_, pathOut, capacity, firstFrame, frameCount);
}

BOOL ClipList::GetTail(wchar_t* pathOut, DWORD capacity, DWORD* firstFrame, DWORD* frameCount) const noexcept {
    return CopyOut(tail_, pathOut, capacity, firstFrame, frameCount);
}

void ClipList::Unlink(ClipEntry* entry) noexcept {
    if (entry->prev) entry->prev->next = entry->next; else head_ = entry->next;
    if (entry->next) entry->next->prev = entry->prev; else tail_ = entry->prev;
    if (cursor_ == entry) cursor_ = nullptr;
    --count_;
    DeleteEntry(entry);
}

void ClipList::RemoveHead() noexcept {
    if (head_) Unlink(head_);
}

void ClipList::RemoveTail() noexcept {
    if (tail_) Unlink(tail_);
}

void ClipList::RemoveAll() noexcept {
    while (head_) {
        ClipEntry* next = head_->next;
        DeleteEntry(head_);
        head_ = next;
    }
    tail_ = nullptr;
    cursor_ = nullptr;
    count_ = 0;
}

}  // namespace dvclip
