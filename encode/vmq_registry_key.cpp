#include "encode/vmq_registry_key.h"

#include <cstring>

namespace VMQ {

bool RegistryKey::Open(HKEY parent, const wchar_t* subkey, REGSAM access)
{
    if (!parent)
        return false;
    HKEY opened = nullptr;
    if (RegOpenKeyExW(parent, subkey, 0, access, &opened) != ERROR_SUCCESS)
        return false;
    Release();
    key_ = opened;
    return true;
}

bool RegistryKey::Open(const RegistryKey& parent, const wchar_t* subkey, REGSAM access)
{
    return Open(parent.key_, subkey, access);
}

bool RegistryKey::EnumKey(DWORD index, wchar_t* name, DWORD* size) const
{
    if (!key_ || !name || !size)
        return false;
    return RegEnumKeyExW(key_, index, name, size, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool RegistryKey::Query(const wchar_t* name, DWORD expectedType, void* data, DWORD* size) const
{
    if (!key_)
        return false;
    DWORD type = 0;
    DWORD capacity = size ? *size : 0;
    if (RegQueryValueExW(key_, name, nullptr, &type, static_cast<BYTE*>(data), size) != ERROR_SUCCESS)
        return false;
    if (type != expectedType)
        return false;
    if (!data || !size)
        return true;
    // The registry does not promise terminated strings: terminate inside the buffer, giving
    // up the last character (or two) when the data fills it.
    auto* bytes = static_cast<BYTE*>(data);
    DWORD length = *size;
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        if (capacity < 2)
            return false;
        if (uint64_t(length) + 2 <= capacity)
            std::memset(bytes + length, 0, 2);
        else
            std::memset(bytes + (capacity & ~1u) - 2, 0, 2);
    } else if (type == REG_MULTI_SZ) {
        if (capacity < 4)
            return false;
        if (uint64_t(length) + 4 <= capacity)
            std::memset(bytes + length, 0, 4);
        else
            std::memset(bytes + (capacity & ~1u) - 4, 0, 4);
    }
    return true;
}

bool RegistryKey::QueryInfo(DWORD* subkeyCount) const
{
    if (!key_ || !subkeyCount)
        return false;
    return RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, subkeyCount, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

void RegistryKey::Release()
{
    if (key_) {
        RegCloseKey(key_);
        key_ = nullptr;
    }
}

}  // namespace VMQ
