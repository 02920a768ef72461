#include "server/self_registration.h"

#include <wrl/client.h>

#include "server/class_table.h"
#include "server/filter_mapper_registration.h"
#include "server/module_entry.h"
#include "server/registry_keys.h"
#include "server/type_library_registration.h"
#include "base/unique_resource.h"
#include "base/win32_result.h"

namespace dvclip {

using Microsoft::WRL::ComPtr;

namespace {

// The module's path as COM will read it back from InprocServer32. GetModuleFileNameA cuts a
// long path short and writes '?' for characters outside the ANSI code page; either would
// register a module that COM cannot load, so such a path is refused here, before anything is
// written or removed.
HRESULT ReadModulePath(wchar_t (&modulePath)[MAX_PATH]) {
    char ansiPath[MAX_PATH];
    DWORD ansiLength = GetModuleFileNameA(moduleHandle, ansiPath, MAX_PATH);
    if (ansiLength == 0) return HresultFromWin32Error(GetLastError());
    if (ansiLength >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);

    if (MultiByteToWideChar(CP_ACP, 0, ansiPath, -1, modulePath, MAX_PATH) == 0) {
        return HresultFromWin32Error(GetLastError());
    }

    wchar_t actualPath[MAX_PATH + 1];
    DWORD actualLength = GetModuleFileNameW(moduleHandle, actualPath, MAX_PATH + 1);
    if (actualLength == 0) return HresultFromWin32Error(GetLastError());
    if (actualLength >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    if (lstrcmpW(modulePath, actualPath) != 0) return HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION);
    return S_OK;
}

HRESULT UpdateFilterMapper(BOOL registering) {
    ComPtr<IFilterMapper2> mapper2;
    ComPtr<IFilterMapper> mapper;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&mapper2));
    if (FAILED(hr)) {
        hr = CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&mapper));
        if (FAILED(hr)) return hr;
    }
    for (int row = 0; row < classTemplateCount; ++row) {
        const FilterSetupInfo* info = classTemplates[row].setupInfo;
        if (info == nullptr) continue;
        hr = mapper2 ? RegisterWithMapper2(info, mapper2.Get(), registering)
                     : RegisterWithMapper(info, mapper.Get(), registering);
        if (FAILED(hr)) return hr;
    }
    return hr;
}

}  // namespace

HRESULT UpdateClassKeys(LPCWSTR modulePath, BOOL registering) {
    HRESULT hr = S_OK;
    for (int row = 0; row < classTemplateCount; ++row) {
        const ClassTemplate& entry = classTemplates[row];
        if (registering) {
            hr = WriteClassKey(*entry.classId, entry.displayName, modulePath, L"Both", L"InprocServer32");
            if (SUCCEEDED(hr) && entry.sourceExtension)
                hr = WriteExtensionSource(entry.sourceExtension, *entry.classId);
        } else {
            if (entry.sourceExtension) RemoveExtensionSource(entry.sourceExtension, *entry.classId);
            hr = RemoveClassKey(*entry.classId);
        }
        if (FAILED(hr)) return hr;
    }
    return hr;
}

HRESULT RegisterServer(BOOL registering) {
    wchar_t modulePath[MAX_PATH];
    HRESULT hr = ReadModulePath(modulePath);
    if (FAILED(hr)) return hr;

    // The class keys and the type library go in before the filter mapper is touched...
    if (registering) {
        hr = UpdateClassKeys(modulePath, TRUE);
        if (SUCCEEDED(hr)) hr = RegisterTypeLibrary(modulePath);
        if (FAILED(hr)) return hr;
    }

    {
        // Registration runs on whatever thread the tool calls it on; COM is set up for the call
        // only when this thread had not set it up already.
        UniqueComInitialisation com(CoInitialize(nullptr));
        hr = UpdateFilterMapper(registering);
        // The mapper may have loaded modules of its own; they can go now.
        CoFreeUnusedLibraries();
    }
    if (FAILED(hr) || registering) return hr;

    // ...and come out last, once the filter mapper has let go of the filter.
    hr = UpdateClassKeys(modulePath, FALSE);
    if (FAILED(hr)) return hr;
    return UnregisterTypeLibrary(modulePath);
}

}  // namespace dvclip

using namespace dvclip;

STDAPI DllRegisterServer() { return RegisterServer(TRUE); }

STDAPI DllUnregisterServer() { return RegisterServer(FALSE); }
