#include "dvseq/console/error_text.h"

#include "base/text_encoding.h"
#include "base/win32_result.h"

namespace dvclip {

// In UTF-8, as every message: the system's words are in the user's language.
std::string ErrorText(HRESULT hr) { return Utf8FromWide(HresultText(hr)); }

}  // namespace dvclip
