// The frames the simulated driver fills a still capture's buffers with, rendered by the camera
// model. HDR: the scene at three exposures two stops apart (a quarter of the exposure that puts
// the field at 18 % grey, that exposure, four times it), rendered with a linear tone curve as
// bracket frames come before the merge (which applies the tone curve). Low light: frames at the
// reference exposure, each with the sensor's own noise at the gain the light needs.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/model/camera_model.h"
#include "sim/model/scene.h"

namespace Sim {

class BracketFrames {
public:
    enum class Kind { Hdr, LowLight };
    BracketFrames(const qvsim::Scene& scene, Kind kind);

    // Renders frame `index` (0 .. 2) of the capture as NV12 at the stride; false when the
    // model cannot render that size.
    bool Fill(uint32_t index, uint8_t* nv12, uint32_t width, uint32_t height, uint32_t stride);
    // The low-light scene without noise at the same exposure (for measuring the noise).
    bool FillClean(uint8_t* nv12, uint32_t width, uint32_t height, uint32_t stride);

private:
    void Expose(qvsim::CameraModel& model, double total);

    Kind kind_;
    qvsim::CameraModel model_;
    qvsim::CameraModel clean_;
    double reference_ = 0;
    int32_t exposed_ = -1;  // the bracket the model is exposed for
};

}  // namespace Sim
