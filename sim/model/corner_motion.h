// The ISP's corner motion statistics of the simulated camera: one corner at the centre of every
// block of the three pyramid levels, found again in the next frame where the scene's pan and
// hand shake moved the picture, with the matching noise of a real corner search and a share of
// false matches. Coordinates are those of the statistics buffer: half pixels of the frame the
// converter was configured for.
//
// Portable: the same source serves native tests and the simulated driver.
#pragma once

#include <cstdint>

#include "qv/qv_dvs.h"
#include "sim/model/scene.h"

namespace qvsim {

// The part of the sensor's field of view a width x height picture shows (the middle of the
// sensor at the picture's aspect ratio, as the render frames it), in fractions of the field.
void FieldWindow(uint32_t width, uint32_t height, double* field_w, double* field_h);

// How far the picture content moved between two scene states, in pixels of a width x height
// picture: the camera turning right moves the content left.
struct ImageMotion {
    double dx = 0, dy = 0;
};
ImageMotion MotionBetween(const SceneState& before, const SceneState& after, uint32_t width, uint32_t height);

class CornerStatisticsSource {
public:
    explicit CornerStatisticsSource(uint32_t seed = 1) : state_(seed) {}

    // Fills `out` for the block layout the ISP was given and a width x height frame (the
    // converter's resolution): every block's corner moved by `motion`, within half a pixel,
    // one corner in ten moved anywhere. Corners that leave the frame score below the
    // converter's floor.
    void Fill(const qv_me_corner_statistics_config& config, uint32_t width, uint32_t height,
              const ImageMotion& motion, qv_me_corner_statistics* out);

private:
    uint32_t Next();
    double Signed();  // -1 ... 1

    uint32_t state_;
    uint32_t count_ = 0;
};

}  // namespace qvsim
