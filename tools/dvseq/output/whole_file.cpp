/*
 * Writes a byte string to a pending file, closes it and then renames it over the final path, so
 * the final name changes only after the bytes are down.
 */
#include "dvseq/output/whole_file.h"

#include "dvseq/console/error_text.h"
#include "dvseq/output/output_file.h"
#include "dvseq/output/output_set.h"

#include "base/file_api_path.h"
#include "base/text_encoding.h"
#include "base/win32_result.h"

namespace dvclip {

bool WriteWholeFile(const std::wstring& path, const std::string& bytes, std::string* failure) {
    const std::wstring pending = PendingPath(path);
    OutputFile file;
    HRESULT hr = file.Create(pending);
    if (SUCCEEDED(hr)) hr = file.Append(bytes.data(), static_cast<DWORD>(bytes.size()));
    // Close runs even after a failed step, since the file has to be closed before it is renamed or
    // deleted. Its result counts only when nothing failed earlier.
    const HRESULT closed = file.Close();
    if (SUCCEEDED(hr)) hr = closed;
    if (SUCCEEDED(hr) &&
        !MoveFileExW(FileApiPath(pending).c_str(), FileApiPath(path).c_str(), MOVEFILE_REPLACE_EXISTING))
        hr = HresultFromLastError();
    if (FAILED(hr)) {
        DeleteFileW(FileApiPath(pending).c_str());
        *failure = "cannot write " + Utf8FromWide(path) + ": " + ErrorText(hr);
        return false;
    }
    return true;
}

std::vector<std::wstring> FilesOfWholeFile(const std::wstring& path) { return {path, PendingPath(path)}; }

}  // namespace dvclip
