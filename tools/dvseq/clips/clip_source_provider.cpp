/*
 * Creates the clip source filter through COM registration or straight from a module file, and
 * remembers in words which of the two served. A module loaded here is called through its own
 * exports, as COM would do it, and is kept in the provider once it has made a filter, because the
 * filter's code lives in it. Unloading first asks the module whether objects of it remain.
 */
#include "dvseq/clips/clip_source_provider.h"

#include <utility>

#include "dvseq/console/error_text.h"

#include "dvclipsource.h"

#include "base/file_api_path.h"
#include "base/text_encoding.h"
#include "base/win32_result.h"

#include <vector>

namespace dvclip {

using Microsoft::WRL::ComPtr;

namespace {

constexpr wchar_t kModuleFileName[] = L"dvclipsource.ax";

using GetClassObjectFunction = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using CanUnloadNowFunction = HRESULT(STDAPICALLTYPE*)();

// Null when the module has no such export, which the callers test for. The step through void*
// keeps compilers from warning about a cast between unlike function types.
template <typename Function>
Function ExportOf(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Unloads the module unless objects of it still live: their code would be gone under them.
void UnloadIfIdle(UniqueModule* module) {
    if (!*module) return;
    CanUnloadNowFunction canUnloadNow = ExportOf<CanUnloadNowFunction>(module->get(), "DllCanUnloadNow");
    // Giving up the handle makes the reset below free nothing, so the module stays loaded until
    // the process ends. A module without the export cannot say whether it is idle and is kept as
    // well.
    if (canUnloadNow == nullptr || canUnloadNow() != S_OK) module->release();
    module->reset();
}

}  // namespace

std::wstring ModuleBesideProgram() {
    std::vector<wchar_t> path(MAX_PATH);
    while (true) {
        DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return kModuleFileName;
        // A path cut short is reported as a length equal to the buffer's size, so only a smaller
        // length proves it whole. Otherwise the buffer doubles, from 260 to 520 characters and so
        // on, and the call is repeated.
        if (length < path.size()) break;
        path.resize(path.size() * 2);
    }
    std::wstring program(path.data());
    size_t slash = program.find_last_of(L"\\/");
    // The separator is kept with the folder: "C:\tools\dvseq.exe" gives
    // "C:\tools\dvclipsource.ax".
    return (slash == std::wstring::npos ? std::wstring() : program.substr(0, slash + 1)) + kModuleFileName;
}

ClipSourceProvider::~ClipSourceProvider() { UnloadIfIdle(&module_); }

HRESULT ClipSourceProvider::Create(const std::wstring& modulePath, ComPtr<IBaseFilter>* filter, std::string* failure) {
    // A module named by the user is the only one tried: its failure is not covered up by falling
    // back to the registered class.
    if (!modulePath.empty()) return CreateFromModule(modulePath, filter, failure);

    HRESULT registered = CoCreateInstance(CLSID_ClipSourceFilter, nullptr, CLSCTX_INPROC_SERVER,
                                          IID_PPV_ARGS(filter->ReleaseAndGetAddressOf()));
    if (SUCCEEDED(registered)) {
        origin_ = "the registered class";
        return S_OK;
    }
    // Any failure of the registered class leads here, not just a missing registration. The first
    // reason is kept, so that the message can give both, while the code returned is that of the
    // second attempt.
    std::string besideFailure;
    HRESULT beside = CreateFromModule(ModuleBesideProgram(), filter, &besideFailure);
    if (SUCCEEDED(beside)) return S_OK;
    const std::string registration = registered == REGDB_E_CLASSNOTREG
                                         ? "the filter is not registered"
                                         : "the registered filter cannot be created (" + ErrorText(registered) + ")";
    *failure = registration + " and " + besideFailure;
    return beside;
}

HRESULT ClipSourceProvider::CreateFromModule(const std::wstring& path, ComPtr<IBaseFilter>* filter,
                                             std::string* failure) {
    const std::string shownPath = Utf8FromWide(path);
    // The altered search path makes Windows look for the module's own dependencies in the module's
    // folder instead of the program's.
    UniqueModule module(LoadLibraryExW(FileApiPath(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (!module) {
        HRESULT hr = HresultFromLastError();
        *failure = "the module " + shownPath + " cannot be loaded: " + ErrorText(hr);
        return hr;
    }
    GetClassObjectFunction getClassObject = ExportOf<GetClassObjectFunction>(module.get(), "DllGetClassObject");
    if (getClassObject == nullptr) {
        *failure = shownPath + " exports no DllGetClassObject: it is not the filter's module";
        return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    }
    ComPtr<IClassFactory> factory;
    HRESULT hr = getClassObject(CLSID_ClipSourceFilter, IID_PPV_ARGS(&factory));
    if (SUCCEEDED(hr)) hr = factory->CreateInstance(nullptr, IID_PPV_ARGS(filter->ReleaseAndGetAddressOf()));
    // The factory is an object of the module, so it has to go before the idle test: held longer,
    // it could keep the module loaded, or be released into code already unloaded.
    factory.Reset();
    if (FAILED(hr)) {
        *failure = "the module " + shownPath + " does not create the filter: " + ErrorText(hr);
        UnloadIfIdle(&module);
        return hr;
    }
    module_ = std::move(module);
    origin_ = "the module " + shownPath;
    return S_OK;
}

}  // namespace dvclip
