#include "engine/clip_list.h"

#include <cstring>

ClipList::~ClipList() { RemoveAll(); }

ClipEntry* ClipList::NewEntry(const char* path, DWORD firstFrame, DWORD frameCount) noexcept {
    auto* entry = new (std::nothrow) ClipEntry;
    if (!entry) return nullptr;
    std::memset(entry, 0, sizeof *entry);
    std::strncpy(entry->path, path, ClipEntry::pathCapacity - 1);
    entry->firstFrame = firstFrame;
    entry->frameCount = frameCount;
    return entry;
}

void ClipList::AddTail(const char* path, DWORD firstFrame, DWORD frameCount) noexcept {
    ClipEntry* entry = NewEntry(path, firstFrame, frameCount);
    if (!entry) return;
    entry->prev = tail;
    if (tail) {
        tail->next = entry;
    } else {
        head = entry;
        cursor = entry;
    }
    tail = entry;
    ++count;
}

void ClipList::AddHead(const char* path, DWORD firstFrame, DWORD frameCount) noexcept {
    ClipEntry* entry = NewEntry(path, firstFrame, frameCount);
    if (!entry) return;
    entry->next = head;
    if (head) {
        head->prev = entry;
    } else {
        tail = entry;
        cursor = entry;
    }
    head = entry;
    ++count;
}

void ClipList::MoveNext() noexcept {
    if (cursor) cursor = cursor->next;
}

void ClipList::MovePrev() noexcept {
    if (cursor) cursor = cursor->prev;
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
    return CopyOut(cursor, pathOut, capacity, firstFrame, frameCount);
}

BOOL ClipList::GetHead(char* pathOut, DWORD capacity, DWORD* firstFrame, DWORD* frameCount) const noexcept {
    return CopyOut(head, pathOut, capacity, firstFrame, frameCount);
}

BOOL ClipList::GetTail(char* pathOut, DWORD capacity, DWORD* firstFrame, DWORD* frameCount) const noexcept {
    return CopyOut(tail, pathOut, capacity, firstFrame, frameCount);
}

void ClipList::Unlink(ClipEntry* entry) noexcept {
    if (entry->prev) entry->prev->next = entry->next; else head = entry->next;
    if (entry->next) entry->next->prev = entry->prev; else tail = entry->prev;
    if (cursor == entry) cursor = nullptr;
    --count;
    delete entry;
}

void ClipList::RemoveHead() noexcept {
    if (head) Unlink(head);
}

void ClipList::RemoveTail() noexcept {
    if (tail) Unlink(tail);
}

void ClipList::RemoveAll() noexcept {
    while (head) {
        ClipEntry* next = head->next;
        delete head;
        head = next;
    }
    tail = nullptr;
    cursor = nullptr;
    count = 0;
}
