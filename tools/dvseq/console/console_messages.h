// dvseq's messages on stderr: "dvseq: error: ..." and "dvseq: warning: ...".
#pragma once

#include <string>

namespace dvclip {

void ReportError(const std::string& text);
void ReportWarning(const std::string& text);

// --quiet: warnings are not shown from then on; errors always are.
void ShowWarnings(bool shown);

}  // namespace dvclip
