/*
 * Turns command-line arguments and cut-list text into ClipRequest values. An argument is read from
 * its end, peeling off up to two numeric suffixes, while a list is cut into lines, then into
 * fields, then checked field by field. Both paths share ParseFrameNumber for range and digit
 * checks. Failures return false with a message in error; paths are neither resolved nor opened
 * here.
 */
#include "cut_list.h"

#include <cctype>

namespace dvclip {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The fields of one line, up to a comment. False on a quote that is not closed.
bool SplitFields(const std::string& line, std::vector<std::string>* fields, std::string* error) {
    size_t at = 0;
    while (true) {
        while (at < line.size() && IsBlank(line[at])) ++at;
        // A '#' starts a comment only where a field would begin, so a#1.avi stays a whole path.
        if (at == line.size() || line[at] == '#') return true;
        if (line[at] == '"') {
            size_t close = line.find('"', at + 1);
            if (close == std::string::npos) {
                *error = "the quote opened at column " + std::to_string(at + 1) + " is not closed";
                return false;
            }
            // The quotes are dropped and nothing inside them is an escape. An empty pair still
            // yields an empty field, which ParseCutList rejects when it stands as the path.
            fields->push_back(line.substr(at + 1, close - at - 1));
            at = close + 1;
            if (at < line.size() && !IsBlank(line[at])) {
                *error = "a blank must follow the closing quote at column " + std::to_string(at);
                return false;
            }
        } else {
            size_t end = at;
            while (end < line.size() && !IsBlank(line[end])) ++end;
            fields->push_back(line.substr(at, end - at));
            at = end;
        }
    }
}

// Splits a trailing ":digits" off text when it can only be a range field.
bool TakeRangeSuffix(std::string* text, std::string* suffix) {
    // Works from the last colon, and erases the suffix on success, so a second call finds the
    // number before it. On false both strings are left untouched.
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

bool ParseFrameNumber(const std::string& text, DWORD* value) {
    // Ten digits are the length of 4294967295, so longer text is refused even when it only has
    // leading zeros. The cap also keeps the 64-bit sum from overflowing before the range check.
    if (text.empty() || text.size() > 10) return false;
    ULONGLONG number = 0;
    for (char c : text) {
        if (!IsDigit(c)) return false;
        number = number * 10 + static_cast<ULONGLONG>(c - '0');
    }
    if (number > 0xFFFFFFFFull) return false;
    *value = static_cast<DWORD>(number);
    return true;
}

bool ParseClipArgument(const std::string& argument, ClipRequest* clip, std::string* error) {
    std::string path = argument;
    std::string last, beforeLast;
    // For a.avi:100:250 the first call takes 250 and the second 100, leaving a.avi; the number
    // nearest the path is the first frame and the last one the count.
    if (TakeRangeSuffix(&path, &last) && TakeRangeSuffix(&path, &beforeLast)) {
        if (!ParseFrameNumber(beforeLast, &clip->firstFrame) || !ParseFrameNumber(last, &clip->frameCount)) {
            *error = "the frame range of '" + argument + "' is out of range";
            return false;
        }
    } else if (!last.empty()) {
        // With a single suffix, as in a.avi:100, the number is the first frame and the clip runs
        // to its end.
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

bool ParseCutList(const std::string& text, const std::string& listName, const std::string& baseDir,
                  std::vector<ClipRequest>* clips, std::string* error) {
    static const char kByteOrderMark[] = "\xEF\xBB\xBF";
    // Skips a UTF-8 byte order mark, which would otherwise become part of the first path.
    size_t at = text.compare(0, 3, kByteOrderMark) == 0 ? 3 : 0;
    std::vector<ClipRequest> parsed;
    // The <= lets a last line without a line end be read. After a final line end it gives one more
    // empty line, which yields no fields and is skipped.
    for (unsigned lineNumber = 1; at <= text.size(); ++lineNumber) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        // Lists with CR LF line ends would otherwise carry the CR into the last field, making a
        // number invalid.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        at = end + 1;

        const std::string where = listName + ":" + std::to_string(lineNumber);
        std::vector<std::string> fields;
        std::string problem;
        if (!SplitFields(line, &fields, &problem)) {
            *error = where + ": " + problem;
            return false;
        }
        if (fields.empty()) continue;

        ClipRequest clip;
        clip.path = fields[0];
        clip.origin = where;
        clip.baseDir = baseDir;
        if (clip.path.empty()) {
            *error = where + ": the path is empty";
            return false;
        }
        if (fields.size() > 1 && !ParseFrameNumber(fields[1], &clip.firstFrame)) {
            *error = where + ": the first frame '" + fields[1] + "' is not a frame number";
            return false;
        }
        if (fields.size() > 2 && !ParseFrameNumber(fields[2], &clip.frameCount)) {
            *error = where + ": the frame count '" + fields[2] + "' is not a frame number";
            return false;
        }
        if (fields.size() > 3) {
            *error = where + ": unexpected '" + fields[3] + "' after the frame count";
            return false;
        }
        parsed.push_back(clip);
    }
    // The caller's vector is touched only after the whole text has parsed, so a bad line leaves it
    // as it was.
    clips->insert(clips->end(), parsed.begin(), parsed.end());
    return true;
}

}  // namespace dvclip
