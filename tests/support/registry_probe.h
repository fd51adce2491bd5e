// Reads the registry for Windows tests: whether a key exists and what a value holds.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace TestSupport {

// False covers every failure to open for reading, so a key that exists but denies access also
// counts as absent.
inline bool KeyExists(HKEY root, const std::wstring& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

struct RegData {
    bool found = false;
    DWORD type = 0;
    std::vector<BYTE> bytes;
    std::wstring Text() const
    {
        if (bytes.size() < sizeof(wchar_t))
            return std::wstring();
        // The division drops an odd last byte. Stored strings may or may not carry a terminator,
        // so trailing nulls are stripped; those in the middle stay.
        std::wstring s(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
        while (!s.empty() && s.back() == L'\0')
            s.pop_back();
        return s;
    }
};

// name empty: the default value.
inline RegData ReadValue(HKEY root, const std::wstring& path, const std::wstring& name)
{
    RegData out;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return out;
    DWORD size = 0;
    const wchar_t* n = name.empty() ? nullptr : name.c_str();
    // The first query, without a buffer, asks only for type and size; the second fills the buffer.
    // found stays false unless both succeed.
    if (RegQueryValueExW(key, n, nullptr, &out.type, nullptr, &size) == ERROR_SUCCESS) {
        out.bytes.resize(size);
        if (RegQueryValueExW(key, n, nullptr, &out.type, out.bytes.data(), &size) == ERROR_SUCCESS) {
            out.bytes.resize(size);
            out.found = true;
        }
    }
    RegCloseKey(key);
    return out;
}

// Neither result is looked at, so an absent key passes silently.
inline void DeleteTree(HKEY root, const std::wstring& path)
{
    RegDeleteTreeW(root, path.c_str());
    RegDeleteKeyW(root, path.c_str());
}

}  // namespace TestSupport
