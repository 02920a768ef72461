#include "engine/clip_list.h"

#include <cstring>

namespace dvclip {

ClipList::~ClipList() { RemoveAll(); }

ClipEntry* ClipList::NewEntry(const char* path, DWORD firstFrame, DWORD frameCount) noexcept {
    auto* entry = new (std::nothrow) ClipEntry;
    if (!entry) return nullptr;
    std::memset(entry, 0, sizeof *entry);
    std::strncpy(entry->path, path, ClipEntry::kPathCapacity - 1);
    entry->firstFrame = firstFrame;
    entry->frameCount = frameCount;
    return entry;
}

void ClipList::AddTail(const char* path, DWORD firstFrame, DWORD frameCount) noexcept {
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

void ClipList::AddHead(const char* path, DWORD firstFrame, DWORD frameCount) noexcept {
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

BOOL ClipList::CopyOut(const ClipEntry* entry, char* pathOut, DWORD capacity, DWORD* firstFrame,
                       DWORD* frameCount) noexcept {
    if (!entry) return FALSE;
    std::strncpy(pathOut, entry->path, capacity);
    *firstFrame = entry->firstFrame;
    *frameCount = entry->frameCount;
    return TRUE;
}

BOOL ClipList::GetCurrent(char* pathOut, DWORD capacity, DWORD* firstFrame, DWORD* frameCount) const noexcept {
    return CopyOut(cursor_, pathOut, capacity, firstFrame, frameCount);
}

BOOL ClipList::GetHead(char* pathOut, DWORD capacity, DWORD* firstFrame, DWORD* frameCount) const noexcept {
    return CopyOut(head_, pathOut, capacity, firstFrame, frameCount);
}

BOOL ClipList::GetTail(char* pathOut, DWORD capacity, DWORD* firstFrame, DWORD* frameCount) const noexcept {
    return CopyOut(tail_, pathOut, capacity, firstFrame, frameCount);
}

void ClipList::Unlink(ClipEntry* entry) noexcept {
    if (entry->prev) entry->prev->next = entry->next; else head_ = entry->next;
    if (entry->next) entry->next->prev = entry->prev; else tail_ = entry->prev;
    if (cursor_ == entry) cursor_ = nullptr;
    --count_;
    delete entry;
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
        delete head_;
        head_ = next;
    }
    tail_ = nullptr;
    cursor_ = nullptr;
    count_ = 0;
}

}  // namespace dvclip
