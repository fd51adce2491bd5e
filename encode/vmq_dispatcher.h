// The media SDK as the rest of the system calls it: the functions of vmq_sdk.h, implemented by
// the dispatcher, which finds a runtime library, loads it by full path and forwards to it.
//
// Runtime libraries are loaded from: the paths of the "Software\Vemor\Pixmor\Dispatch" entries
// (current user, then machine), the folder of the module that holds the dispatcher, and the
// system folder.
#pragma once

#include "platform/vmq/vmq_sdk.h"

namespace VMQ {

// Tests only: search these folders in place of the module's folder and the system folder
// (null restores the default).
void SetRuntimeFolders(const wchar_t* moduleFolder, const wchar_t* systemFolder);

}  // namespace VMQ
