// Inside the model: what the scene shows at a field position, the flicker of a sensor row and
// the ISP's shading correction at a field position.
#pragma once

#include <cstdint>
#include <vector>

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
        bool face;
    };

    SceneSampler(const Scene& scene, const SceneState& state) : scene_(scene), state_(state) {}

    // Field position as the camera sees it (the camera's motion shifts the scene).
    Hit At(double fx, double fy) const;
    // What a region shows (-1 the background), on a face's eye or mouth or not.
    Hit RegionHit(int region, bool feature) const;
    // Whether a face's eyes or mouth may show in a field rectangle on the face a hit found.
    bool FeatureNear(const Hit& hit, double fx0, double fy0, double fx1, double fy1) const;
    // Mean green reflectance over the field.
    double MeanGreen() const;
    // Depth of what covers most of a window.
    double DominantDepth(double x0, double y0, double x1, double y1) const;

    const Scene& GetScene() const { return scene_; }
    const SceneState& State() const { return state_; }

private:
    const Scene& scene_;
    const SceneState& state_;
};

// What the scene shows along rows of a grid of field positions: the same hits as At, found
// from each region's span along the row instead of a test per point.
class RowLabeller {
public:
    // xs: the field positions of the grid's columns, ascending.
    RowLabeller(const SceneSampler& sampler, const std::vector<double>& xs);
    // One label per column of the row at field position fy.
    void Label(double fy, uint32_t* labels) const;
    const SceneSampler::Hit& HitOf(uint32_t label) const { return hits_[label]; }
    size_t Columns() const { return x_.size(); }

private:
    const SceneSampler& sampler_;
    std::vector<double> x_;  // scene positions of the columns
    std::vector<SceneSampler::Hit> hits_;  // background, then per region its plain and feature hits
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

// The corner gain of the default tuning's shading tables for a light.
double ShadingCorner(double cct);

// Lens shading along one row of the field: the default tuning's 63 x 47 tables, whose gain
// rises with the squared distance from the centre cell to the corner gain at the corner cells.
class ShadingModel {
public:
    ShadingModel(double cct, double fy) : ShadingModel(ShadingCorner(cct) - 1.0, fy, 0) {}
    // The same with the light's corner gain known.
    static ShadingModel Row(double corner, double fy) { return ShadingModel(corner - 1.0, fy, 0); }
    // Gain without the plane's offset; add plane / 4096 for a Bayer plane.
    double Base(double fx) const
    {
        const double dx = (fx - 0.5) * (kGridW - 1);
        return 1.0 + rise_ * (dx * dx + dy2_);
    }

private:
    static constexpr double kGridW = 63, kGridH = 47;
    static constexpr double kNorm = ((kGridW - 1) / 2) * ((kGridW - 1) / 2) + ((kGridH - 1) / 2) * ((kGridH - 1) / 2);
    ShadingModel(double rise, double fy, int) : rise_(rise / kNorm), dy2_(((fy - 0.5) * (kGridH - 1)) * ((fy - 0.5) * (kGridH - 1))) {}
    double rise_, dy2_;
};

// The ISP's shading gain for a Bayer plane at a field position (1 without shading tables).
double IspShading(const IspSettings& isp, int plane, double fx, double fy);

}  // namespace qvsim
