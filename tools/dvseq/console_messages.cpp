/*
 * Writes each message as one line to stderr and flushes it at once, so it is out before the caller
 * goes on.
 */
#include "console_messages.h"

#include <cstdio>

namespace dvclip {

namespace {

void Report(const char* kind, const std::string& text) {
    std::fprintf(stderr, "dvseq: %s: %s\n", kind, text.c_str());
    std::fflush(stderr);
}

}  // namespace

void ReportError(const std::string& text) { Report("error", text); }
void ReportWarning(const std::string& text) { Report("warning", text); }

}  // namespace dvclip
