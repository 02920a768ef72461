// Where dvseq gets the clip source filter from: the registered class (after regsvr32), or,
// registration-free, a module file it loads itself - dvclipsource.ax beside the program, or
// the one named by --module.
#pragma once

#include "base/unique_resource.h"

#include <wrl/client.h>

#include <string>

namespace dvclip {

class ClipSourceProvider {
public:
    ClipSourceProvider() = default;
    // Unloads a module it loaded, unless objects of it still live: so it must outlive every
    // reference on the filter.
    ~ClipSourceProvider();
    ClipSourceProvider(const ClipSourceProvider&) = delete;
    ClipSourceProvider& operator=(const ClipSourceProvider&) = delete;

    // modulePath empty: the registered class, else the module beside the program.
    HRESULT Create(const std::wstring& modulePath, Microsoft::WRL::ComPtr<IBaseFilter>* filter, std::string* failure);
    // Where the filter came from, in words (UTF-8).
    const std::string& Origin() const { return origin_; }

private:
    HRESULT CreateFromModule(const std::wstring& path, Microsoft::WRL::ComPtr<IBaseFilter>* filter,
                             std::string* failure);

    UniqueModule module_;
    std::string origin_;
};

// The module file beside the running program.
std::wstring ModuleBesideProgram();

}  // namespace dvclip
