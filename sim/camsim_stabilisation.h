// camsim's video stabilisation: the camera set up for it (the DvsNumAxis setting for the
// session, the driver's stabilisation feature on), the video pin warped by the morph tables the
// engine sends the driver, and the residual jitter of the video frames as rendered and as they
// go out.
#pragma once

#include <windows.h>

#include <cstdint>

#include "sim/frame_source.h"
#include "sim/model/video_jitter.h"
#include "sim/sim_driver.h"

namespace CamSim {

// The motion modes the setting takes (0 leaves stabilisation off).
bool IsStabilisationMode(uint32_t mode);

// Writes DvsNumAxis under the camera key for the life of the object and puts back what was
// there before (removes it when there was nothing).
class StabilisationSetting {
public:
    explicit StabilisationSetting(uint32_t mode);
    ~StabilisationSetting();
    StabilisationSetting(const StabilisationSetting&) = delete;
    StabilisationSetting& operator=(const StabilisationSetting&) = delete;
    HRESULT Result() const { return result_; }

private:
    HRESULT result_ = S_OK;
    bool written_ = false;
    bool hadValue_ = false;
    DWORD previous_ = 0;
};

// The driver's stabilisation feature word, as the device reports it to the engine at its start.
void SetDriverStabilisation(Sim::SimCameraDriver* driver, bool on);

// The video pin's side: with `warp`, its frames follow the driver's morph tables; both meters
// see every frame, as rendered and as it goes out.
struct VideoStabilisation {
    explicit VideoStabilisation(bool warpFrames) : warp(warpFrames) {}
    void Attach(Sim::FrameSource* source, Sim::SimCameraDriver* driver);
    void Detach(const Sim::FrameSource& source, const Sim::SimCameraDriver* driver)
    {
        framesWarped = source.FramesWarped();
        tablesSent = driver != nullptr ? driver->MorphTablesReceived() : 0;
    }
    // The figures' line; false when stabilisation was asked for and no frame was warped or
    // the warped frames are not steadier.
    bool Print() const;

    bool warp;
    // The stabiliser's first frames reset its path: the figures begin after them.
    qvsim::JitterMeter before{30}, after{30};
    uint64_t framesWarped = 0;
    size_t tablesSent = 0;  // morph tables the driver received by the end of the pin's run
};

}  // namespace CamSim
