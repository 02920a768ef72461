#include "tests/support/module_filter.h"

#include "base/win32_result.h"
#include "dvclipsource.h"

namespace dvclip {

namespace dvtest {

namespace {

using GetClassObjectFunction = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

}  // namespace

ModuleFilterFactory::ModuleFilterFactory(const std::wstring& modulePath)
    : module_(LoadLibraryExW(modulePath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) {
    if (module_ == nullptr) {
        status_ = HresultFromLastError();
        return;
    }
    auto getClassObject =
        reinterpret_cast<GetClassObjectFunction>(reinterpret_cast<void*>(GetProcAddress(module_, "DllGetClassObject")));
    if (getClassObject == nullptr) {
        status_ = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
        return;
    }
    status_ = getClassObject(CLSID_ClipSourceFilter, IID_PPV_ARGS(&factory_));
}

ModuleFilterFactory::~ModuleFilterFactory() {
    factory_.Reset();
    // Objects of the module may still live in the caller's hands; their code must stay.
    // The process's end unloads it.
}

HRESULT ModuleFilterFactory::Create(REFIID riid, void** object) {
    if (FAILED(status_)) return status_;
    return factory_->CreateInstance(nullptr, riid, object);
}

}  // namespace dvtest

}  // namespace dvclip
