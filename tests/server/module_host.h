// What a host does with the built module, for the tests that drive it: run a program to its end
// (regsvr32, a fresh process of a test program) and list the filter mapper's entries for a class;
// and the names the module registers under, as a host sees them.
#pragma once

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <string>
#include <vector>

#include "base/platform.h"
#include "base/unique_resource.h"

namespace dvclip {

namespace servertest {

inline constexpr wchar_t kClassKey[] = L"CLSID\\{3B8E2A51-7C40-4E19-A6D2-5F0B91C4E873}";
inline constexpr wchar_t kServerKey[] = L"CLSID\\{3B8E2A51-7C40-4E19-A6D2-5F0B91C4E873}\\InprocServer32";
inline constexpr wchar_t kModuleName[] = L"dvclipsource.ax";
inline constexpr char kFriendlyName[] = "Kestrovan DV Reader Filter";
// The type library's entry for a module of this process's width; in a win64 prefix the module
// of the other width registers its own entry beside it.
inline const std::wstring kTypeLibraryEntry =
    std::wstring(L"TypeLib\\{C9D4C2B6-8424-4ABA-A2E5-C16E73A78792}\\1.0\\0\\") +
    (sizeof(void*) == 8 ? L"win64" : L"win32");

inline std::wstring Widen(const std::string& text) {
    wchar_t wide[1024];
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide, 1024);
    return wide;
}

// Runs a program to its end with this program's output (its standard output into output, when
// given); its exit code, or ~0u when it could not be started or did not end within a minute.
inline DWORD RunProgram(std::wstring commandLine, HANDLE output = nullptr) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output != nullptr ? output : GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        return ~0u;
    }
    UniqueHandle processHandle(process.hProcess);
    UniqueHandle threadHandle(process.hThread);
    DWORD exitCode = ~0u;
    if (WaitForSingleObject(processHandle.get(), 60000) == WAIT_OBJECT_0) {
        GetExitCodeProcess(processHandle.get(), &exitCode);
    }
    return exitCode;
}

// The filter mapper's entries for a class: the friendly name of each.
inline std::vector<std::string> MapperEntries(REFCLSID classId) {
    using Microsoft::WRL::ComPtr;
    std::vector<std::string> names;
    ComPtr<IFilterMapper2> mapper;
    if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&mapper)))) {
        ADD_FAILURE() << "no filter mapper";
        return names;
    }
    ComPtr<IEnumMoniker> monikers;
    if (mapper->EnumMatchingFilters(&monikers, 0, FALSE, 0, FALSE, 0, nullptr, nullptr, nullptr, FALSE, FALSE, 0,
                                    nullptr, nullptr, nullptr) != S_OK) {
        ADD_FAILURE() << "the filter mapper enumerates nothing";
        return names;
    }
    for (ComPtr<IMoniker> moniker; monikers->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) == S_OK;) {
        ComPtr<IPropertyBag> properties;
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&properties)))) continue;
        VARIANT value;
        VariantInit(&value);
        CLSID entryClass = GUID_NULL;
        if (SUCCEEDED(properties->Read(L"CLSID", &value, nullptr)) && value.vt == VT_BSTR) {
            CLSIDFromString(value.bstrVal, &entryClass);
        }
        VariantClear(&value);
        if (!IsEqualCLSID(entryClass, classId)) continue;
        char name[256] = "";
        if (SUCCEEDED(properties->Read(L"FriendlyName", &value, nullptr)) && value.vt == VT_BSTR) {
            WideCharToMultiByte(CP_ACP, 0, value.bstrVal, -1, name, sizeof(name), nullptr, nullptr);
        }
        VariantClear(&value);
        names.push_back(name);
    }
    return names;
}

// An export of a loaded module as the function pointer type it has. GetProcAddress answers a
// generic function pointer, whose return type is pointer-sized on 64-bit, so the cast goes
// through void*, as elsewhere in the project.
template <typename FunctionPointer>
FunctionPointer ExportedFunction(HMODULE module, const char* name) {
    return reinterpret_cast<FunctionPointer>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace servertest

}  // namespace dvclip
