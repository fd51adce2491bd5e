// What the engine uses of the module that carries it: the camera's registry settings, the
// module's folder (tuning files), the dump switches and folder, the clock, and the machine's
// version strings. The module installs its own functions at load; tests install doubles.
// A function left null answers "absent" (registry default kept, no folder, dumps off).
#pragma once

#include <windows.h>

#include <cstdint>

namespace Engine {

constexpr size_t kVersionChars = 64;

struct EngineEnvironment {
    // A DWORD under the camera key; false leaves *value as it was.
    bool (*readCameraSetting)(const wchar_t* name, uint32_t* value) = nullptr;
    // Narrow path of the folder the tuning files are opened from; ends with a separator.
    const char* (*moduleFolder)() = nullptr;
    // Bits of the dump switches (PluginDumpFlags).
    uint32_t (*dumpFlags)() = nullptr;
    // Wide folder the engine's dumps go below; ends with a separator.
    const wchar_t* (*dumpFolder)() = nullptr;
    double (*timeSeconds)() = nullptr;
};

// The machine's version strings the engine keeps on one platform; each answers S_OK with
// the string, or a failure and leaves it empty.
struct SystemInformation {
    HRESULT (*displayDriverVersion)(char (&version)[kVersionChars]) = nullptr;
    // mainCamera: the firmware of the main (rear) camera, else of the other one.
    HRESULT (*firmwareVersion)(bool mainCamera, char (&version)[kVersionChars]) = nullptr;
    HRESULT (*biosProductName)(char (&name)[kVersionChars]) = nullptr;
};

void SetEngineEnvironment(const EngineEnvironment& environment);
EngineEnvironment GetEngineEnvironment();
// The platform's own readers (SetupAPI and the registry); installed until replaced.
SystemInformation PlatformSystemInformation();
void SetSystemInformation(const SystemInformation& information);
SystemInformation GetSystemInformation();

// Shorthands over the installed environment.
bool ReadCameraSetting(const wchar_t* name, uint32_t* value);
bool IsDumpFlagSet(uint32_t flag);
double TimeSeconds();

}  // namespace Engine
