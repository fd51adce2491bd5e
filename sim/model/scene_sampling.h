// Inside the model: what the scene shows at a field position, the flicker of a sensor row and
// the ISP's shading correction at a field position.
#pragma once

#include "sim/model/camera_model.h"
#include "sim/model/scene.h"

namespace qvsim {

class SceneSampler {
public:
    struct Hit {
        double reflectance[3];
        double contrast;
        double frequency;
        double depth;
        int region;  // -1 for the background
    };

    SceneSampler(const Scene& scene, const SceneState& state) : scene_(scene), state_(state) {}

    // Field position as the camera sees it (the camera's motion shifts the scene).
    Hit At(double fx, double fy) const;
    // Mean green reflectance over the field.
    double MeanGreen() const;
    // Depth of what covers most of a window.
    double DominantDepth(double x0, double y0, double x1, double y1) const;

private:
    const Scene& scene_;
    const SceneState& state_;
};

// Texture of a region at a scene position: -1 to 1.
double TexturePattern(double frequency, double x, double y);

class FlickerModel {
public:
    FlickerModel(const Flicker& flicker, uint32_t frame, double frame_time_us, double line_time_us, double exposure_us);
    // Mean light over the exposure of a sensor row, relative to the steady light.
    double Factor(double row) const;

private:
    double depth_, omega_, start_us_, line_us_, exposure_us_;
};

// The ISP's shading gain for a Bayer plane at a field position (1 without shading tables).
double IspShading(const IspSettings& isp, int plane, double fx, double fy);

}  // namespace qvsim
