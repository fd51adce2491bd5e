// camsim's HDR and low-light stills. The simulated driver fills the capture's three buffers
// with the camera model's brackets (the backlit window at three exposures, or the 5 lux scene
// at three noisy frames); the still enhancements merge them and hand the result back to the
// driver, whose still pin then delivers it to the image pin's transform for the JPEG.
//
// The engine forwards the driver's capture-mode notices to the still enhancements, but not yet
// the driver's HDR and low-light requests, the photo trigger or the still-due call, so camsim
// makes the enhancements on the driver itself and plays those calls through their services
// interface, as the engine will.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "sim/camsim_still.h"
#include "sim/sim_device.h"
#include "sim/sim_driver.h"

namespace CamSim {

enum class EnhancedStill { Hdr, LowLight };

// Writes "<stem>.jpg" and prints the figures of the merge (HDR: clipped and crushed pixels of
// the result and of each bracket; low light: noise against the noise-free frame on the middle
// patch, result and single frame). S_OK when the JPEG was written and the merge did better
// than every single frame.
HRESULT TakeEnhancedStill(EnhancedStill kind, Sim::SimCameraDriver* driver, Sim::SimDeviceTransform* device,
                          uint32_t width, uint32_t height, const std::wstring& stem, std::vector<WrittenFile>* written);

}  // namespace CamSim
