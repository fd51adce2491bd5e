// camsim's still: the image pin's transform on the simulated camera, a JPEG output type, one
// sensor frame in and the JPEG it gives back written to a file.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "sim/sim_device.h"

namespace CamSim {

// A file camsim wrote, and what it holds ("still", "multi-picture file", "thumbnail").
struct WrittenFile {
    std::wstring path;
    const char* what;
};

// Writes the still to "<stem>.jpg", and beside it the multi-picture file "<stem>.mpo" when the
// still carries one and its photo thumbnail "<stem>_thumbnail.bmp" when it carries one. Appends
// each file written to *written and prints what it did; S_OK when the JPEG was written.
// frame: the sensor frame to send (packed NV12 of the size) in place of the simulated scene's.
HRESULT TakeStill(Sim::SimDeviceTransform* device, uint32_t width, uint32_t height, const std::wstring& stem,
                  std::vector<WrittenFile>* written, const std::vector<uint8_t>* frame = nullptr);

}  // namespace CamSim
