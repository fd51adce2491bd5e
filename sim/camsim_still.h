// camsim's still: the image pin's transform on the simulated camera, a JPEG output type, one
// sensor frame in and the JPEG it gives back written to a file.
#pragma once

#include <windows.h>

#include <string>

#include "sim/sim_device.h"

namespace CamSim {

// Writes the still to path (and a multi-picture file beside it, "<path>.mpo.jpg", when the
// still carries one). Prints what it did; S_OK when the JPEG was written.
HRESULT TakeStill(Sim::SimDeviceTransform* device, uint32_t width, uint32_t height, const std::wstring& path);

}  // namespace CamSim
