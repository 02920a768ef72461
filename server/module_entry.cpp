/*
 * Connects the module to the loader and to COM: process attach records the handle,
 * DllGetClassObject wraps a class table row in a factory, and DllCanUnloadNow weighs the lock
 * count and the object count.
 */
#include "server/module_entry.h"

#include "server/class_table.h"
#include "server/filter_class_factory.h"

namespace dvclip {

HINSTANCE moduleHandle = nullptr;

}  // namespace dvclip

using namespace dvclip;

// Runs under the loader's lock: nothing here may wait.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        // DllMain acts on process attach alone, so thread notifications are switched off.
        DisableThreadLibraryCalls(module);
        moduleHandle = module;
        break;
    default: break;
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* ppv) {
    // The interface is checked before the class.
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) return E_NOINTERFACE;
    const ClassTemplate* classTemplate = FindClassTemplate(clsid);
    if (classTemplate == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
    if (ppv == nullptr) return E_POINTER;

    FilterClassFactory* factory = new (std::nothrow) FilterClassFactory(classTemplate);
    *ppv = static_cast<IClassFactory*>(factory);
    if (factory == nullptr) return E_OUTOFMEMORY;
    // A new factory starts at 0; this reference belongs to the caller.
    factory->AddRef();
    return S_OK;
}

STDAPI DllCanUnloadNow() { return serverLockCount > 0 || objectCount != 0 ? S_FALSE : S_OK; }
