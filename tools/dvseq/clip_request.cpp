/*
 * Turns what the user wrote into clip requests, from a single argument or from a whole cut list.
 * An argument is taken apart from its right end, which leaves the colon of a drive in the path; a
 * list goes through ReadCutList and its entries are then converted one by one. Failures come back
 * as false with a message in error.
 */
#include "clip_request.h"

#include "error_text.h"
#include "windows_path.h"
#include "engine/cut_list.h"

#include <cctype>

namespace dvclip {

namespace {

// Accepts ASCII digits whatever the locale, and needs no cast for the negative char values that
// UTF-8 bytes can have, as std::isdigit would.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Splits a trailing ":digits" off text when it can only be a range field.
bool TakeRangeSuffix(std::string* text, std::string* suffix) {
    size_t colon = text->rfind(':');
    if (colon == std::string::npos || colon + 1 == text->size()) return false;
    for (size_t i = colon + 1; i < text->size(); ++i)
        if (!IsDigit((*text)[i])) return false;
    // "C:" before the colon is a drive, not a path.
    if (colon == 0 || (colon == 1 && std::isalpha(static_cast<unsigned char>((*text)[0])))) return false;
    *suffix = text->substr(colon + 1);
    text->erase(colon);
    return true;
}

}  // namespace

bool ParseClipArgument(const std::string& argument, ClipRequest* clip, std::string* error) {
    std::string path = argument;
    std::string last, beforeLast;
    // "a.avi:40:10" yields last "10" and then beforeLast "40": first frame 40, count 10. For
    // "a.avi:40" the second call fails but last keeps "40", which the next branch takes as the
    // first frame.
    if (TakeRangeSuffix(&path, &last) && TakeRangeSuffix(&path, &beforeLast)) {
        if (!ParseFrameNumber(beforeLast, &clip->firstFrame) || !ParseFrameNumber(last, &clip->frameCount)) {
            *error = "the frame range of '" + argument + "' is out of range";
            return false;
        }
    } else if (!last.empty()) {
        clip->frameCount = 0;
        if (!ParseFrameNumber(last, &clip->firstFrame)) {
            *error = "the first frame of '" + argument + "' is out of range";
            return false;
        }
    }
    if (path.empty()) {
        *error = "'" + argument + "' names no file";
        return false;
    }
    clip->path = path;
    return true;
}

bool ReadListedClips(const std::string& listPath, const std::string& listName, std::vector<ClipRequest>* clips,
                     std::string* error) {
    std::vector<CutListEntry> entries;
    CutListError listError;
    const HRESULT hr = ReadCutList(WidePath(listPath).c_str(), &entries, &listError);
    // S_FALSE is a success code, so the FAILED test below would let it pass.
    if (hr == S_FALSE) {
        *error = "the cut list " + listPath + " is no text file";
        return false;
    }
    if (hr == VFW_E_INVALID_FILE_FORMAT) {
        *error = listName + ":" + std::to_string(listError.line) + ": " + NarrowForMessage(listError.reason);
        return false;
    }
    if (FAILED(hr)) {
        *error = "cannot read the cut list " + listPath + ": " + ErrorText(hr);
        return false;
    }
    // Entries are collected here first, so that a failure at a later one leaves the caller's clips
    // as they were.
    std::vector<ClipRequest> listed;
    for (const CutListEntry& entry : entries) {
        ClipRequest clip;
        clip.origin = listName + ":" + std::to_string(entry.line);
        if (!AnsiFromWide(entry.path, &clip.path)) {
            *error = clip.origin + ": '" + NarrowForMessage(entry.path) + "' cannot be written in the ANSI code page";
            return false;
        }
        clip.firstFrame = entry.firstFrame;
        clip.frameCount = entry.frameCount;
        listed.push_back(clip);
    }
    clips->insert(clips->end(), listed.begin(), listed.end());
    return true;
}

}  // namespace dvclip
