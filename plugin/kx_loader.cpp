#include "plugin/kx_loader.h"

#include <cwchar>
#include <memory>
#include <mutex>
#include <new>

#include "plugin/kx_device.h"

namespace {

constexpr size_t kPathChars = MAX_PATH;
// "InstPath" values from this size on are not taken.
constexpr DWORD kMaxInstallPathBytes = 240;

const wchar_t kInstallKey[] = L"SOFTWARE\\Vemor\\Display\\gpxvcui";
const wchar_t kInstallValue[] = L"InstPath";
// The first flavour's library (gpxvkxrt64.dll) serves Direct3D 9 only and is never loaded.
const wchar_t kRuntime11Library[] = L"gpxv11kxrt64.dll";

wchar_t g_installPath[kPathChars];
// The path buffer is shared by every caller of the loader.
std::mutex g_loaderLock;

bool IsAbsolutePath(const wchar_t* path)
{
    const bool drive = ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
                       path[1] == L':' && path[2] == L'\\';
    const bool unc = path[0] == L'\\' && path[1] == L'\\';
    return drive || unc;
}

// Appends text, keeping the buffer terminated within its size.
void Append(wchar_t* buffer, const wchar_t* text)
{
    const size_t used = wcslen(buffer);
    if (used + 1 >= kPathChars)
        return;
    wcsncat(buffer, text, kPathChars - 1 - used);
}

// The library by its full path in the system folder. Never the bare name: the standard search
// order starts with the host's folder and the current folder, where anyone may put a library
// of that name.
HMODULE LoadFromSystemFolder(const wchar_t* name)
{
    wchar_t path[kPathChars] = {};
    const UINT length = GetSystemDirectoryW(path, kPathChars);
    if (length == 0 || length >= kPathChars)
        return nullptr;
    Append(path, L"\\");
    Append(path, name);
    if (wcslen(path) != length + 1 + wcslen(name))
        return nullptr;
    return LoadLibraryExW(path, nullptr, 0);
}

template <typename Fn>
Fn Entry(HMODULE module, const char* name)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

const wchar_t* GraphicsInstallPath() { return g_installPath; }

int ReadGraphicsInstallPath(const wchar_t* libraryName)
{
    if (libraryName == nullptr)
        return 0;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kInstallKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return 0;
    int found = 0;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, kInstallValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        size < kMaxInstallPathBytes && type == REG_SZ) {
        // The value need not end in a terminator: the buffer is cleared first and the value is
        // far shorter than it.
        wmemset(g_installPath, 0, kPathChars);
        DWORD read = size;
        if (RegQueryValueExW(key, kInstallValue, nullptr, &type, reinterpret_cast<BYTE*>(g_installPath), &read) ==
                ERROR_SUCCESS &&
            type == REG_SZ && read <= size) {
            g_installPath[read / sizeof(wchar_t)] = L'\0';
            // A relative folder would be resolved against the current folder.
            if (g_installPath[0] != L'\0' && IsAbsolutePath(g_installPath)) {
                Append(g_installPath, L"\\");
                Append(g_installPath, libraryName);
                found = 1;
            }
        }
    }
    RegCloseKey(key);
    return found;
}

int32_t CreateKxDeviceWrapper(KxDevice*& device, uint32_t& version, ID3D11Device* d3d11, uint32_t option)
{
    std::unique_ptr<KxDeviceImpl> wrapper(new (std::nothrow) KxDeviceImpl(nullptr, 2, nullptr));
    if (!wrapper)
        return -1;
    HMODULE module = nullptr;
    {
        std::lock_guard<std::mutex> hold(g_loaderLock);
        if (ReadGraphicsInstallPath(kRuntime11Library) == 1)
            module = LoadLibraryExW(g_installPath, nullptr, 0);
    }
    if (module == nullptr)
        module = LoadFromSystemFolder(kRuntime11Library);
    if (module == nullptr)
        return -1;
    auto create = Entry<KxCreateDeviceExFn>(module, KX_CREATE_DEVICE_EX);
    if (create != nullptr && create(&wrapper->inner, &version, d3d11, option) == 0) {
        wrapper->module = module;
        device = wrapper.release();
        return 0;
    }
    FreeLibrary(module);
    return -1;
}

int32_t DestroyKxDeviceWrapper(KxDevice*& device)
{
    auto* wrapper = dynamic_cast<KxDeviceImpl*>(device);
    if (wrapper == nullptr || wrapper->module == nullptr)
        return 0;
    int32_t result = 0;
    auto destroy = Entry<KxDestroyDeviceFn>(wrapper->module, KX_DESTROY_DEVICE);
    if (destroy != nullptr && wrapper->mode >= 1 && wrapper->mode <= 3)
        result = destroy(&wrapper->inner);
    FreeLibrary(wrapper->module);
    wrapper->module = nullptr;
    wrapper->inner = nullptr;
    delete wrapper;
    device = nullptr;
    return result;
}
