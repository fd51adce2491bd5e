#include "encode/vmq_search_folders.h"

#include <mutex>

#include "encode/vmq_dispatcher.h"

namespace VMQ {

namespace {

struct FolderOverrides {
    std::mutex lock;
    std::wstring module;
    std::wstring system;
};

FolderOverrides& Overrides()
{
    static FolderOverrides overrides;
    return overrides;
}

std::wstring WithSeparator(std::wstring folder)
{
    if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/')
        folder.push_back(L'\\');
    return folder;
}

}  // namespace

void SetRuntimeFolders(const wchar_t* moduleFolder, const wchar_t* systemFolder)
{
    FolderOverrides& o = Overrides();
    std::lock_guard<std::mutex> guard(o.lock);
    o.module = moduleFolder ? WithSeparator(moduleFolder) : std::wstring();
    o.system = systemFolder ? WithSeparator(systemFolder) : std::wstring();
}

std::wstring SystemFolder()
{
    wchar_t buffer[MAX_PATH + 1] = {};
    UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return std::wstring();
    return WithSeparator(std::wstring(buffer, n));
}

std::wstring DispatcherModuleFolder()
{
    {
        FolderOverrides& o = Overrides();
        std::lock_guard<std::mutex> guard(o.lock);
        if (!o.module.empty())
            return o.module;
    }
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&DispatcherModuleFolder), &self))
        return std::wstring();
    wchar_t path[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return std::wstring();
    std::wstring full(path, n);
    size_t sep = full.find_last_of(L"\\/");
    return sep == std::wstring::npos ? std::wstring() : full.substr(0, sep + 1);
}

std::wstring RuntimeSystemFolder()
{
    {
        FolderOverrides& o = Overrides();
        std::lock_guard<std::mutex> guard(o.lock);
        if (!o.system.empty())
            return o.system;
    }
    return SystemFolder();
}

bool IsAbsolutePath(const std::wstring& path)
{
    if (path.size() >= 3 && ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
        path[1] == L':' && (path[2] == L'\\' || path[2] == L'/'))
        return true;
    return path.size() >= 3 && path[0] == L'\\' && path[1] == L'\\' && path[2] != L'\\';
}

bool NamesExistingFile(const std::wstring& path, const wchar_t* name)
{
    if (!IsAbsolutePath(path))
        return false;
    size_t sep = path.find_last_of(L"\\/");
    std::wstring file = sep == std::wstring::npos ? path : path.substr(sep + 1);
    if (CompareStringOrdinal(file.c_str(), -1, name, -1, TRUE) != CSTR_EQUAL)
        return false;
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

HMODULE LoadLibraryFullPath(const std::wstring& path)
{
    if (!IsAbsolutePath(path))
        return nullptr;
    DWORD previous = 0;
    BOOL changed = SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previous);
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, 0);
    if (changed)
        SetThreadErrorMode(previous, nullptr);
    return module;
}

}  // namespace VMQ
