#include "plugin/camera_registry.h"

#include <windows.h>

#include <cstring>

const wchar_t kCameraRegistryKey[] = L"SOFTWARE\\Vemor\\Camera";

bool ReadCameraRegistryValue(const wchar_t* name, void* data)
{
    if (data == nullptr)
        return false;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kCameraRegistryKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) !=
        ERROR_SUCCESS)
        return false;
    // The platform leaves the buffer undefined on ERROR_MORE_DATA: query into a scratch word
    // so that the caller's default survives every failure.
    BYTE value[4];
    DWORD type = 0;
    DWORD size = sizeof(value);
    LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, value, &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return false;
    std::memcpy(data, value, size < sizeof(value) ? size : sizeof(value));
    return true;
}
