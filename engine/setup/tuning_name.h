// The base name of a camera's tuning files, from the sensor, the camera's hardware id and the
// module: "sensor_acpi[_module][_C|_S|_Video|_IR]". The tuning store adds ".cpf" or ".oxab".
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "engine/setup/engine_defs.h"

namespace Engine {

constexpr size_t kTuningNameChars = 260;  // terminator included

// True when text may stand in a file name: not empty, no path separator, drive colon or "..".
bool IsSafeFileNamePart(const char* text);

// The descriptor's strings end inside their fields. A part that could leave the folder gives
// E_INVALIDARG; a name of more than 259 characters the formatter's insufficient-buffer error.
HRESULT BuildTuningFileName(const SensorDescriptor& descriptor, uint32_t platformTag, char sideLetter,
                            bool video, bool infrared, char (&name)[kTuningNameChars]);

}  // namespace Engine
