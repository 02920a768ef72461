// A small output written in one go (a cut list, a picture, a page): under its pending name
// first, so that a failed write leaves no half file and an older file of the name as it was.
#pragma once

#include "base/platform.h"

#include <string>
#include <vector>

namespace dvclip {

// Writes bytes to the absolute path. False, with the reason (UTF-8) in failure, when it cannot.
bool WriteWholeFile(const std::wstring& path, const std::string& bytes, std::string* failure);

// Every file that writing the path whole may create or replace, for the run's guard against
// writing over what it reads (output_guard.h).
std::vector<std::wstring> FilesOfWholeFile(const std::wstring& path);

}  // namespace dvclip
