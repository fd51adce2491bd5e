// The GPU-kernel runtime stand-in for Windows tests: the driver's install folder in the
// registry of the prefix, and control of the stand-in library that the loader will find there.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/kx/kx_standin.h"

namespace TestSupport {

constexpr wchar_t kGraphicsKey[] = L"SOFTWARE\\Vemor\\Display\\gpxvcui";

// Folder of the test executable, where the build puts both runtime libraries.
inline std::wstring ExeFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    return folder.substr(0, folder.find_last_of(L'\\'));
}

// Sets "InstPath" for the scope and removes the key afterwards. Tests that use it share the
// prefix's registry and run one at a time.
class InstallPathValue {
public:
    InstallPathValue() { Remove(); }
    ~InstallPathValue() { Remove(); }

    void Set(const std::wstring& path) { SetRaw(REG_SZ, path.c_str(), (path.size() + 1) * sizeof(wchar_t)); }
    void SetRaw(DWORD type, const void* data, size_t bytes)
    {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kGraphicsKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr,
                            &key, nullptr) != ERROR_SUCCESS)
            return;
        RegSetValueExW(key, L"InstPath", 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(bytes));
        RegCloseKey(key);
    }
    static void Remove() { RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kGraphicsKey, KEY_WOW64_64KEY, 0); }
};

// The Direct3D 11 flavour of the stand-in beside the executable, loaded by its full path and
// kept loaded, so that what is configured here is what the loader's module does.
class KxStandIn {
public:
    KxStandIn() : module_(LoadLibraryW((ExeFolder() + L"\\gpxv11kxrt64.dll").c_str())) { Configure(nullptr); }
    ~KxStandIn()
    {
        if (module_ != nullptr) {
            Configure(nullptr);
            FreeLibrary(module_);
        }
    }
    KxStandIn(const KxStandIn&) = delete;
    KxStandIn& operator=(const KxStandIn&) = delete;

    bool Loaded() const { return module_ != nullptr; }

    void Configure(const KxStandInBehaviour* behaviour)
    {
        auto configure = Entry<KxStandInConfigureFn>(KX_STANDIN_CONFIGURE);
        if (configure != nullptr)
            configure(behaviour);
    }
    // Defaults with one field changed.
    void Set(int32_t KxStandInBehaviour::*field, int32_t value)
    {
        KxStandInBehaviour behaviour = Defaults();
        behaviour.*field = value;
        Configure(&behaviour);
    }
    void SetVersion(uint32_t version)
    {
        KxStandInBehaviour behaviour = Defaults();
        behaviour.version = version;
        Configure(&behaviour);
    }
    KxStandInCounters Counters()
    {
        KxStandInCounters counters = {};
        auto get = Entry<KxStandInGetCountersFn>(KX_STANDIN_COUNTERS);
        if (get != nullptr)
            get(&counters);
        return counters;
    }
    static KxStandInBehaviour Defaults() { return KxStandInBehaviour{400, 0, 0, 0, 0, 0}; }

private:
    template <typename Fn>
    Fn Entry(const char* name)
    {
        return module_ == nullptr ? nullptr
                                  : reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    }

    HMODULE module_;
};

}  // namespace TestSupport
