// The process-wide objects of the DLL, constructed in this order before the entry point runs
// and destroyed in reverse after the last detach.
#pragma once

#include <windows.h>

#include "base/critical_section.h"
#include "plugin/module.h"

namespace Plugin {

struct ProcessStatics {
    CVemorCameraPluginModule module;
    Sync::CriticalSection attachLock;  // serialises sharing of the camera's control between pins
};

ProcessStatics& Statics();

}  // namespace Plugin
