// camsim's HDR and low-light stills, taken through the still pin's engine as an application
// takes them: the driver's HDR or low-light request (and, for low light, the capture-mode
// notice that opens its session), then the still trigger. The engine prepares the capture, and
// once its capture states release the trigger the simulated driver fills the capture's three
// buffers with the camera model's brackets (the backlit window at three exposures, or the 5 lux
// scene at three noisy frames) and reports the still due; the engine merges them with its
// latest tone curves or the frame's exposure and hands the result back to the driver, whose
// still pin then delivers it to the image pin's transform for the JPEG.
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
