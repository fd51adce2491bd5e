// Loading the graphics driver's GPU-kernel runtime: the install folder from the registry, the
// library, and the runtime device wrapped for the frame code.
#pragma once

#include <windows.h>
#include <d3d11.h>

#include <cstdint>

class KxDevice;

// 1 when the process-wide path buffer now holds the driver's install folder (HKLM
// "SOFTWARE\Vemor\Display\gpxvcui" value "InstPath", an absolute path shorter than 240 bytes),
// a backslash and the library name; else 0.
int ReadGraphicsInstallPath(const wchar_t* libraryName);
const wchar_t* GraphicsInstallPath();

// 0 with *device set to a mode-2 wrapper of a runtime device made on d3d11; -1 with *device
// untouched when no runtime library, entry or device could be had.
int32_t CreateKxDeviceWrapper(KxDevice*& device, uint32_t& version, ID3D11Device* d3d11, uint32_t option);

// The runtime's destroy result, or 0 when nothing had to be destroyed; device is null after a
// wrapper was destroyed.
int32_t DestroyKxDeviceWrapper(KxDevice*& device);
