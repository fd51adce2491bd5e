// The process-wide objects of the DLL, constructed in this order before the entry point runs
// and destroyed in reverse after the last detach.
#pragma once

#include <windows.h>

#include "plugin/module.h"

namespace Plugin {

// A critical section that lives as long as the process image.
class CriticalSection {
public:
    CriticalSection() { InitializeCriticalSection(&cs_); }
    ~CriticalSection() { DeleteCriticalSection(&cs_); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    void Enter() { EnterCriticalSection(&cs_); }
    void Leave() { LeaveCriticalSection(&cs_); }

private:
    CRITICAL_SECTION cs_;
};

struct ProcessStatics {
    CVemorCameraPluginModule module;
    CriticalSection attachLock;  // serialises sharing of the camera's control between pins
};

ProcessStatics& Statics();

}  // namespace Plugin
