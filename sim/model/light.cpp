// The sensor's response to light: channel ratios and lens shading per light, from the default
// tuning's calibration (the lights A, TL84, D50 and D65, their white-balance gains and their
// shading tables), so that a tuning made for this camera fits the model.
#include <cmath>

#include "sim/model/camera_model.h"
#include "sim/model/scene_sampling.h"

namespace qvsim {

namespace {

struct CalibrationLight {
    double cct, red_gain, blue_gain, corner;  // corner: shading gain at the field's corners
};
// Ascending in mired (descending in kelvin), as interpolated below.
const CalibrationLight kLights[4] = {
    {6500, 2.05, 1.50, 1.9},
    {5000, 1.80, 1.75, 2.0},
    {4000, 1.55, 2.05, 2.1},
    {2856, 1.25, 2.60, 2.2},
};

// The calibration entry below a light and the weight of the next one, in mired; lights beyond
// the ends take the end light.
void Bracket(double cct, int* i, double* w)
{
    const double m = 1e6 / cct;
    if (m <= 1e6 / kLights[0].cct) {
        *i = 0;
        *w = 0;
        return;
    }
    for (int k = 0; k < 3; ++k) {
        const double m0 = 1e6 / kLights[k].cct, m1 = 1e6 / kLights[k + 1].cct;
        if (m <= m1) {
            *i = k;
            *w = (m - m0) / (m1 - m0);
            return;
        }
    }
    *i = 2;
    *w = 1;
}

}  // namespace

void ChannelRatios(double cct, double* r_per_g, double* b_per_g)
{
    int i;
    double w;
    Bracket(cct, &i, &w);
    const CalibrationLight& a = kLights[i];
    const CalibrationLight& b = kLights[i + 1 < 4 ? i + 1 : i];
    *r_per_g = (1 - w) / a.red_gain + w / b.red_gain;
    *b_per_g = (1 - w) / a.blue_gain + w / b.blue_gain;
}

double ShadingCorner(double cct)
{
    int i;
    double w;
    Bracket(cct, &i, &w);
    return (1 - w) * kLights[i].corner + w * kLights[i + 1 < 4 ? i + 1 : i].corner;
}

double ShadingGain(double cct, int plane, double x, double y)
{
    // The tables add the plane number (in 1/4096) to tell the planes apart.
    return ShadingModel(cct, y).Base(x) + plane / 4096.0;
}

int InFocusPosition(double depth_m)
{
    const double p = Lens::kInfinityPosition +
                     (Lens::kClosePosition - Lens::kInfinityPosition) * (Lens::kCloseDistance / depth_m);
    return static_cast<int>(std::lround(p));
}

}  // namespace qvsim
