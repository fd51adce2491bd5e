// A folder below the temporary folder holding the simulated camera's files, in the two
// spellings the engine's readers take.
#pragma once

#include <windows.h>

#include <string>

#include "sim/sim_camera_files.h"

namespace TestSupport {

struct SimCameraFolder {
    std::wstring wide;   // ends with a separator
    std::string narrow;  // the same in the ANSI code page
};

inline HRESULT MakeSimCameraFolder(const wchar_t* name, SimCameraFolder* out)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    out->wide = std::wstring(temp) + name + L"\\";
    CreateDirectoryW(out->wide.c_str(), nullptr);
    const HRESULT hr = Sim::InstallSimCameraFiles(out->wide);
    char narrow[MAX_PATH];
    WideCharToMultiByte(CP_ACP, 0, out->wide.c_str(), -1, narrow, MAX_PATH, nullptr, nullptr);
    out->narrow = narrow;
    return hr;
}

}  // namespace TestSupport
