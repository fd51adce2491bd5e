// The camera's DWORD settings under HKLM\SOFTWARE\Vemor\Camera, always the 64-bit view so
// that 32-bit and 64-bit hosts read the same values.
#pragma once

extern const wchar_t kCameraRegistryKey[];  // L"SOFTWARE\\Vemor\\Camera"

// Reads one value into the 4 bytes at data. Callers put their default there first: on false
// (no key, no value, null data, a value longer than 4 bytes) the buffer is left as it was.
// A shorter value replaces only its own bytes.
bool ReadCameraRegistryValue(const wchar_t* name, void* data);
