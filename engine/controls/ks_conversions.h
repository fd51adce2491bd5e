// The engine's control values and the flag words of the standard extended camera controls,
// both ways: scene mode, focus mode, white-balance preset and ISO. Direction kFromDriver turns
// a flag word into the engine value; any other direction the engine value into a flag word.
// A value without an entry gives E_INVALIDARG and 0 (the white-balance mode 8 E_NOTIMPL); a
// null out-pointer E_INVALIDARG.
#pragma once

#include <windows.h>

#include <cstdint>

namespace Engine {

constexpr int32_t kFromDriver = 1;
constexpr int32_t kToDriver = 0;

HRESULT SceneModeToKs(uint32_t value, uint32_t* out, int32_t direction);
HRESULT FocusModeToKs(uint32_t value, uint32_t* out, int32_t direction);
HRESULT AwbModeToKs(uint32_t value, uint32_t* out, int32_t direction);
HRESULT IsoToKs(uint32_t value, uint32_t* out, int32_t direction);

}  // namespace Engine
