// Entry point and the standard exports of the in-process server. The proxy/stub code of the
// server's own interfaces is merged into this DLL and answers first.
#include <windows.h>
#include <objbase.h>

#include <string>

#include "plugin/module.h"
#include "plugin/module_folder.h"
#include "base/trace.h"

extern "C" {
// From the generated proxy/stub data, compiled with the Prx entry prefix.
extern HINSTANCE hProxyDll;
HRESULT WINAPI PrxDllCanUnloadNow(void);
HRESULT WINAPI PrxDllGetClassObject(REFCLSID clsid, REFIID iid, void** out);
HRESULT WINAPI PrxDllRegisterServer(void);
HRESULT WINAPI PrxDllUnregisterServer(void);

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);
STDAPI DllCanUnloadNow(void);
STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out);
STDAPI DllRegisterServer(void);
STDAPI DllUnregisterServer(void);
STDAPI DllInstall(BOOL install, LPCWSTR commandLine);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH: {
        hProxyDll = instance;
        Trace::Register(instance);
        char path[Plugin::kModulePathMax + 1] = {};
        DWORD n = GetModuleFileNameA(instance, path, static_cast<DWORD>(Plugin::kModulePathMax));
        if (n != 0 && n < Plugin::kModulePathMax)
            Plugin::SetModuleFolder(Plugin::ModuleFolderFromPath(std::string(path, n)));
        PluginModule().SetModuleInstance(instance);
        return PluginModule().Initialised() ? TRUE : FALSE;
    }
    case DLL_PROCESS_DETACH:
        Trace::UnregisterAll();
        PluginModule().SetModuleInstance(nullptr);
        return TRUE;
    default:
        return TRUE;
    }
}

STDAPI DllCanUnloadNow(void)
{
    HRESULT hr = PrxDllCanUnloadNow();
    if (hr == S_FALSE)
        return hr;
    return PluginModule().GetLockCount() != 0 ? S_FALSE : S_OK;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    HRESULT hr = PrxDllGetClassObject(clsid, iid, out);
    if (SUCCEEDED(hr))
        return hr;
    return PluginModule().GetClassObject(clsid, iid, out);
}

STDAPI DllRegisterServer(void)
{
    HRESULT hr = PluginModule().DllRegisterServer();
    if (FAILED(hr))
        return hr;
    return PrxDllRegisterServer();
}

STDAPI DllUnregisterServer(void)
{
    HRESULT hr = PluginModule().DllUnregisterServer();
    if (FAILED(hr))
        return hr;
    // The proxy entries are written once more before they are removed, so that removal
    // finds every key it deletes.
    hr = PrxDllRegisterServer();
    if (FAILED(hr))
        return hr;
    return PrxDllUnregisterServer();
}

STDAPI DllInstall(BOOL install, LPCWSTR)
{
    if (!install)
        return DllUnregisterServer();
    HRESULT hr = PluginModule().DllRegisterServer();
    if (SUCCEEDED(hr))
        hr = PrxDllRegisterServer();
    if (FAILED(hr))
        DllUnregisterServer();
    return hr;
}
