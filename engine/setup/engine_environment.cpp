/*
 * Keeps two process-wide tables of function pointers: one for the module folder, camera settings,
 * dump flags and clock, the other for the display driver, firmware and BIOS strings. Setters and
 * getters copy a whole table under g_lock, and the helpers at the end call through their own copy
 * once the lock is released. The system table starts out with the platform readers, which use the
 * registry and SetupAPI.
 */
#include "engine/setup/engine_environment.h"

#include <setupapi.h>

#include <cstring>
#include <mutex>

namespace Engine {

namespace {

std::mutex g_lock;
EngineEnvironment g_environment;
SystemInformation g_information = PlatformSystemInformation();

// Wide text into at most kVersionChars - 1 narrow characters of the system code page.
void ToNarrow(const wchar_t* text, char (&out)[kVersionChars])
{
    std::memset(out, 0, sizeof(out));
    int n = WideCharToMultiByte(CP_ACP, 0, text, -1, out, static_cast<int>(sizeof(out)), nullptr, nullptr);
    // The length of -1 includes the terminator, so text that does not fit returns 0 and ends up
    // empty instead of cut short.
    if (n == 0)
        out[0] = '\0';
    out[kVersionChars - 1] = '\0';
}

HRESULT ReadRegistryString(const wchar_t* key, const wchar_t* value, char (&out)[kVersionChars])
{
    std::memset(out, 0, sizeof(out));
    wchar_t buffer[130] = {};  // 260 bytes
    // One wchar_t is held back: at most 258 of the 260 bytes are filled, so the zeroed last
    // element still ends the text. A longer value fails and leaves out empty.
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    LSTATUS status = RegGetValueW(HKEY_LOCAL_MACHINE, key, value, RRF_RT_REG_SZ, nullptr, buffer, &size);
    if (status != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(status);
    ToNarrow(buffer, out);
    return S_OK;
}

// {A8B865DD-2E3D-4094-AD97-E593A70C75D6}, 3
const DEVPROPKEY kDriverVersionKey = {
    {0xa8b865dd, 0x2e3d, 0x4094, {0xad, 0x97, 0xe5, 0x93, 0xa7, 0x0c, 0x75, 0xd6}}, 3};

using GetDevicePropertyW = BOOL(WINAPI*)(HDEVINFO, PSP_DEVINFO_DATA, const DEVPROPKEY*, DEVPROPTYPE*, PBYTE, DWORD,
                                         PDWORD, DWORD);

HRESULT PlatformDisplayDriverVersion(char (&version)[kVersionChars])
{
    std::memset(version, 0, sizeof(version));
    // Finds a module already loaded and takes no reference, so there is nothing to free.
    HMODULE setupapi = GetModuleHandleW(L"Setupapi.dll");
    if (setupapi == nullptr)
        return E_FAIL;
    auto getProperty =
        reinterpret_cast<GetDevicePropertyW>(reinterpret_cast<void*>(GetProcAddress(setupapi, "SetupDiGetDevicePropertyW")));
    if (getProperty == nullptr)
        return E_FAIL;
    HDEVINFO devices = SetupDiGetClassDevsW(nullptr, L"DISPLAY\\QDX3470", nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
    if (devices == INVALID_HANDLE_VALUE)
        return E_FAIL;
    HRESULT hr = E_FAIL;
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof(device);
    // Only the first match, index 0, is looked at; an empty list leaves hr at E_FAIL.
    if (SetupDiEnumDeviceInfo(devices, 0, &device)) {
        wchar_t text[65] = {};  // 128 bytes and a terminator
        DEVPROPTYPE type = 0;
        DWORD needed = 0;
        if (getProperty(devices, &device, &kDriverVersionKey, &type, reinterpret_cast<PBYTE>(text), 128, &needed, 0)) {
            ToNarrow(text, version);
            hr = S_OK;
        }
    }
    // Reached on success and failure alike once the list exists, so the list is not leaked.
    SetupDiDestroyDeviceInfoList(devices);
    return hr;
}

HRESULT PlatformFirmwareVersion(bool mainCamera, char (&version)[kVersionChars])
{
    return ReadRegistryString(L"System\\ControlSet001\\Services\\CameraPlatform",
                              mainCamera ? L"MainCameraFirmwareBinVer" : L"SubCameraFirmwareBinVer", version);
}

HRESULT PlatformBiosProductName(char (&name)[kVersionChars])
{
    return ReadRegistryString(L"HARDWARE\\DESCRIPTION\\System\\BIOS", L"SystemProductName", name);
}

}  // namespace

void SetEngineEnvironment(const EngineEnvironment& environment)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_environment = environment;
}

EngineEnvironment GetEngineEnvironment()
{
    // Returning a copy lets callers run the functions without holding g_lock, so one of them may
    // call a setter without deadlock. A thread can still run a function from a copy taken before a
    // replacement.
    std::lock_guard<std::mutex> guard(g_lock);
    return g_environment;
}

SystemInformation PlatformSystemInformation()
{
    SystemInformation information;
    information.displayDriverVersion = &PlatformDisplayDriverVersion;
    information.firmwareVersion = &PlatformFirmwareVersion;
    information.biosProductName = &PlatformBiosProductName;
    return information;
}

void SetSystemInformation(const SystemInformation& information)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_information = information;
}

SystemInformation GetSystemInformation()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_information;
}

bool ReadCameraSetting(const wchar_t* name, uint32_t* value)
{
    const EngineEnvironment environment = GetEngineEnvironment();
    return environment.readCameraSetting != nullptr && value != nullptr && environment.readCameraSetting(name, value);
}

bool IsDumpFlagSet(uint32_t flag)
{
    const EngineEnvironment environment = GetEngineEnvironment();
    // One shared bit is enough: flag 6 against dump flags 4 gives true, while flag 0 gives false
    // every time.
    return environment.dumpFlags != nullptr && (environment.dumpFlags() & flag) != 0;
}

double TimeSeconds()
{
    const EngineEnvironment environment = GetEngineEnvironment();
    return environment.timeSeconds != nullptr ? environment.timeSeconds() : 0.0;
}

}  // namespace Engine
