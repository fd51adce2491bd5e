// camsim's still: the image pin's transform on the simulated camera, a JPEG output type, one
// sensor frame in and the JPEG it gives back written to a file.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/model/scene.h"
#include "sim/sim_device.h"

namespace CamSim {

// Seconds on the performance counter, for camsim's timings.
double Seconds();

// A file camsim wrote, and what it holds ("still", "multi-picture file", "thumbnail").
struct WrittenFile {
    std::wstring path;
    const char* what;
};

// One still: with the flash or not, from the camera model of a scene or from the test scene.
struct StillShot {
    bool flash = false;
    // The still's sensor is a camera model of this scene, set by the engine as the session's
    // sensor is; null: the test scene (no flash can show in it).
    const qvsim::Scene* scene = nullptr;
    // Out: the mean luma of the middle of the frame handed to the still pin (the subject of a
    // portrait scene), and whether the driver fired the flash for it.
    double subjectLuma = -1;
    bool flashFired = false;
    // Out: seconds from the application's request to the JPEG written, and of them the
    // simulated sensor's rendering of the still's frame (a sensor's own work, not the system's).
    double shutterToFile = -1;
    double sensorSeconds = 0;
    // The sensor frame to send (packed NV12 of the still's size) in place of the scene's: the
    // merged frame of an HDR or low-light capture.
    const std::vector<uint8_t>* frame = nullptr;
    // Around the trigger, when set: once the still pin's engine has its stream, before the
    // trigger (the driver's requests a capture needs), and once the engine has released the
    // trigger, before the frame is sent (the wait for a merged frame). A failure ends the still.
    std::function<HRESULT()> beforeTrigger;
    std::function<HRESULT()> afterRelease;
};

// The application's still: the flash mode and the trigger go into the driver's request queue;
// once the engine's capture states release the trigger back to the driver, the sensor's next
// frame (lit by the flash when it fired) goes through the still pin.
// Writes the still to "<stem>.jpg", and beside it the multi-picture file "<stem>.mpo" when the
// still carries one and its photo thumbnail "<stem>_thumbnail.bmp" when it carries one. Appends
// each file written to *written and prints what it did; S_OK when the JPEG was written.
HRESULT TakeStill(Sim::SimDeviceTransform* device, uint32_t width, uint32_t height, const std::wstring& stem,
                  StillShot* shot, std::vector<WrittenFile>* written);

}  // namespace CamSim
