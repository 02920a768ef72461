// The filter as a host that has not registered the module makes it: the built module file loaded
// by its path, its DllGetClassObject asked for the class factory, the factory for a new filter.
// Tests and benchmarks that must see what a host sees (the module's own statics, its error
// objects, its exports) create the filter this way instead of linking the filter's code.
#pragma once

#include "base/unique_resource.h"

#include <wrl/client.h>

#include <string>

namespace dvclip {

namespace dvtest {

class ModuleFilterFactory {
public:
    // modulePath: the module's Windows path.
    explicit ModuleFilterFactory(const std::wstring& modulePath);
    ~ModuleFilterFactory();
    ModuleFilterFactory(const ModuleFilterFactory&) = delete;
    ModuleFilterFactory& operator=(const ModuleFilterFactory&) = delete;

    // S_OK, or why the module did not load or give its class factory.
    HRESULT Status() const { return status_; }
    // A new filter, asked for riid.
    HRESULT Create(REFIID riid, void** object);

private:
    HMODULE module_ = nullptr;
    Microsoft::WRL::ComPtr<IClassFactory> factory_;
    HRESULT status_ = E_FAIL;
};

}  // namespace dvtest

}  // namespace dvclip
