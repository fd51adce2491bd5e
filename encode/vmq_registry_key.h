// One open registry key for the library search and the plugin storages.
#pragma once

#include <windows.h>

#include <cstdint>

namespace VMQ {

constexpr REGSAM kRegistryRead = 0x20019;  // KEY_READ

class RegistryKey {
public:
    RegistryKey() = default;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    ~RegistryKey() { Release(); }

    // On success the key held before is closed and replaced; on failure it is kept.
    bool Open(HKEY parent, const wchar_t* subkey, REGSAM access);
    bool Open(const RegistryKey& parent, const wchar_t* subkey, REGSAM access);

    // size: capacity in characters in, name length out.
    bool EnumKey(DWORD index, wchar_t* name, DWORD* size) const;
    // Reads a value of the expected type; strings and multi-strings come back terminated
    // inside the buffer. size: capacity in bytes in, bytes read out.
    bool Query(const wchar_t* name, DWORD expectedType, void* data, DWORD* size) const;
    bool QueryInfo(DWORD* subkeyCount) const;
    void Release();

    HKEY Handle() const { return key_; }

private:
    HKEY key_ = nullptr;
};

}  // namespace VMQ
