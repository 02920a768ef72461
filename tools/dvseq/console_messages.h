// dvseq's messages on stderr: "dvseq: error: ..." and "dvseq: warning: ...".
#pragma once

#include <string>

namespace dvclip {

void ReportError(const std::string& text);
void ReportWarning(const std::string& text);

}  // namespace dvclip
