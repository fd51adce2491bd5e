// Fixtures for the dispatcher tests: temporary folders, copies of the runtime stand-in loaded
// and configured by their full path (the dispatcher then loads that same module), and
// Dispatch entries in the prefix's registry.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vmq/vmq_standin.h"
#include "platform/vmq/vmq_standin_jpeg.h"
#include "support/registry_probe.h"

namespace VmqTest {

const wchar_t kDispatchKey[] = L"Software\\Vemor\\Pixmor\\Dispatch";
const wchar_t kPluginKey[] = L"Software\\Vemor\\Pixmor\\Plugin";

inline std::wstring BinFolder()
{
    wchar_t path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring full(path, n);
    return full.substr(0, full.find_last_of(L'\\') + 1);
}

inline void RemoveTree(const std::wstring& folder)
{
    WIN32_FIND_DATAW found = {};
    HANDLE h = FindFirstFileW((folder + L"*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(folder + name + L"\\");
            else
                DeleteFileW((folder + name).c_str());
        } while (FindNextFileW(h, &found));
        FindClose(h);
    }
    RemoveDirectoryW(folder.c_str());
}

// A fresh folder under the temporary folder, removed with the object. Ends with a backslash.
class TempFolder {
public:
    explicit TempFolder(const wchar_t* tag)
    {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        path_ = std::wstring(temp) + L"qv_" + tag + L"_" + std::to_wstring(GetCurrentProcessId()) + L"\\";
        RemoveTree(path_);
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~TempFolder() { RemoveTree(path_); }
    const std::wstring& Path() const { return path_; }
    std::wstring Sub(const std::wstring& name) const
    {
        std::wstring p = path_ + name + L"\\";
        CreateDirectoryW(p.c_str(), nullptr);
        return p;
    }

private:
    std::wstring path_;
};

inline void WriteFile(const std::wstring& path, const std::string& text)
{
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ::WriteFile(f, text.data(), DWORD(text.size()), &written, nullptr);
    CloseHandle(f);
}

// A built runtime copied to folder\name, held loaded so that its behaviour can be set first.
class RuntimeCopy {
public:
    RuntimeCopy(const wchar_t* built, const std::wstring& folder, const wchar_t* name,
                VmqStandInBehaviour behaviour = {1, 19, 0, 0})
        : path_(folder + name)
    {
        EXPECT_TRUE(CopyFileW((BinFolder() + built).c_str(), path_.c_str(), FALSE)) << "copy of " << path_.size();
        module_ = LoadLibraryW(path_.c_str());
        EXPECT_NE(module_, nullptr);
        if (module_)
            Configure(behaviour);
    }
    ~RuntimeCopy()
    {
        if (module_)
            FreeLibrary(module_);
        DeleteFileW(path_.c_str());
    }
    RuntimeCopy(const RuntimeCopy&) = delete;
    RuntimeCopy& operator=(const RuntimeCopy&) = delete;

    void Configure(const VmqStandInBehaviour& b)
    {
        auto fn = reinterpret_cast<VmqStandInConfigureFn>(
            reinterpret_cast<void (*)(void)>(GetProcAddress(module_, VMQ_STANDIN_CONFIGURE)));
        ASSERT_NE(fn, nullptr);
        fn(&b);
    }
    uint32_t OpenSessions() const
    {
        auto fn = reinterpret_cast<VmqStandInOpenSessionsFn>(
            reinterpret_cast<void (*)(void)>(GetProcAddress(module_, VMQ_STANDIN_OPEN_SESSIONS)));
        return fn ? fn() : 0xFFFFFFFFu;
    }
    VmqStandInLastInit LastInit() const
    {
        VmqStandInLastInit out = {};
        auto fn = reinterpret_cast<VmqStandInGetLastInitFn>(
            reinterpret_cast<void (*)(void)>(GetProcAddress(module_, VMQ_STANDIN_LAST_INIT)));
        if (fn)
            fn(&out);
        return out;
    }
    // The video processor's and the JPEG encoder's behaviour, and what each was asked.
    void ConfigureVpp(const VmqStandInVppBehaviour& b)
    {
        auto fn = Export<VmqStandInConfigureVppFn>(VMQ_STANDIN_CONFIGURE_VPP);
        ASSERT_NE(fn, nullptr);
        fn(&b);
    }
    VmqStandInVppRecord VppRecord() const
    {
        VmqStandInVppRecord out = {};
        if (auto fn = Export<VmqStandInGetVppRecordFn>(VMQ_STANDIN_VPP_RECORD))
            fn(&out);
        return out;
    }
    void ConfigureJpeg(const VmqStandInJpegBehaviour& b)
    {
        auto fn = Export<VmqStandInConfigureJpegFn>(VMQ_STANDIN_CONFIGURE_JPEG);
        ASSERT_NE(fn, nullptr);
        fn(&b);
    }
    VmqStandInJpegRecord JpegRecord() const
    {
        VmqStandInJpegRecord out = {};
        if (auto fn = Export<VmqStandInGetJpegRecordFn>(VMQ_STANDIN_JPEG_RECORD))
            fn(&out);
        return out;
    }
    HMODULE Module() const { return module_; }
    const std::wstring& Path() const { return path_; }

private:
    template <typename Fn>
    Fn Export(const char* name) const
    {
        return reinterpret_cast<Fn>(reinterpret_cast<void (*)(void)>(GetProcAddress(module_, name)));
    }

    std::wstring path_;
    HMODULE module_ = nullptr;
};

inline void SetDword(HKEY key, const wchar_t* name, DWORD value)
{
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

inline void SetString(HKEY key, const wchar_t* name, const std::wstring& value)
{
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   DWORD((value.size() + 1) * sizeof(wchar_t)));
}

inline HKEY CreateKey(HKEY root, const std::wstring& path)
{
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    return key;
}

// Removes the Dispatch and Plugin keys of both roots: before and after every test.
inline void ClearVmqKeys()
{
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        TestSupport::DeleteTree(root, kDispatchKey);
        TestSupport::DeleteTree(root, kPluginKey);
    }
}

}  // namespace VmqTest
