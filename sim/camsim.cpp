// The camera session as the pipeline would run it: register the server with the platform's
// regsvr32 in this prefix, then create its classes through COM.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <string>

namespace {

const CLSID kClsidPlugin = {0x5cdb3151, 0x134c, 0x4622, {0x8e, 0x44, 0xfa, 0xa9, 0x15, 0x8d, 0x2f, 0x4c}};
const CLSID kClsidKSPlugin = {0xfeb9695c, 0xc7df, 0x4d40, {0x80, 0x19, 0x00, 0xfa, 0x04, 0x72, 0x88, 0xff}};

std::wstring PluginPath()
{
    wchar_t path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring s(path, n);
    return s.substr(0, s.find_last_of(L"\\/") + 1) + L"VemorCameraPlugin64.dll";
}

int Regsvr32(const std::wstring& dll)
{
    std::wstring cmd = L"regsvr32.exe /s \"" + dll + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return -1;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}

bool Create(const CLSID& clsid, const char* name)
{
    IUnknown* object = nullptr;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object));
    std::printf("camsim: created %-10s hr=0x%08lx\n", name, static_cast<unsigned long>(hr));
    if (FAILED(hr))
        return false;
    object->Release();
    return true;
}

}  // namespace

int main()
{
    const std::wstring dll = PluginPath();
    std::printf("camsim: registering %ls\n", dll.c_str());
    int rc = Regsvr32(dll);
    if (rc != 0) {
        std::printf("camsim: regsvr32 failed with %d\n", rc);
        return 1;
    }
    std::printf("camsim: registered\n");
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 1;
    bool ok = Create(kClsidPlugin, "CPlugin") && Create(kClsidKSPlugin, "CKSPlugin");
    CoUninitialize();
    std::printf("camsim: %s (the camera session itself is not built yet)\n", ok ? "done" : "FAILED");
    return ok ? 0 : 1;
}
