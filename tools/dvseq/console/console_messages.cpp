/*
 * Prefixes messages with their kind and sends them through WriteText. Errors always go out, while
 * warnings depend on warningsShown, a process-wide flag that ShowWarnings sets without locking.
 */
#include "dvseq/console/console_messages.h"

#include "dvseq/console/console_text.h"

namespace dvclip {

namespace {

bool warningsShown = true;

void Report(const char* kind, const std::string& text) {
    WriteText(stderr, std::string("dvseq: ") + kind + ": " + text + "\n");
}

}  // namespace

void ReportError(const std::string& text) { Report("error", text); }
void ReportWarning(const std::string& text) {
    if (warningsShown) Report("warning", text);
}

void ShowWarnings(bool shown) { warningsShown = shown; }

}  // namespace dvclip
