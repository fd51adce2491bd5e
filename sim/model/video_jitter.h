// How much a video shakes, measured on its pictures alone: the shift of each frame against the
// one before it, from the luma's column and row profiles, and the residual jitter of the path
// those shifts add up to, the RMS of its second difference (a steady pan leaves none, hand
// shake its acceleration). Frames are named by their sensor frame number: a repeated frame is
// measured once, and a missing one only breaks the triplets around it.
//
// Portable: camsim's video pin and native tests measure with it.
#pragma once

#include <cstdint>
#include <vector>

namespace qvsim {

// The shift (dx, dy) in pixels that moves picture `before` onto picture `after`, both described
// by their profiles (ColumnProfile / RowProfile), searched within +-reach pixels and refined to
// a fraction of a pixel. Profiles of different lengths, or shorter than 4 * reach, give 0.
double ProfileShift(const std::vector<double>& before, const std::vector<double>& after, uint32_t reach);

// The luma's mean down every column (along every row) of a width x height plane, band-passed:
// fine periodic texture, which would alias the search, and the lens shading's slow fall-off,
// which stays with the sensor, are taken out.
std::vector<double> ColumnProfile(const uint8_t* luma, int32_t pitch, uint32_t width, uint32_t height);
std::vector<double> RowProfile(const uint8_t* luma, int32_t pitch, uint32_t width, uint32_t height);

class JitterMeter {
public:
    // Frames before `settle` measured frames are left out (the stabiliser's warm-up).
    explicit JitterMeter(uint32_t settle = 0) : settle_(settle) {}

    // The frame's luma plane; `scale` takes its pixels to the reported ones (2 for a plane
    // rendered at half the size).
    void Add(uint32_t frame, const uint8_t* luma, int32_t pitch, uint32_t width, uint32_t height, double scale = 1.0);

    // RMS second difference of the path in pixels; 0 before three consecutive frames.
    double Jitter() const;
    // Second differences that went into it.
    uint32_t Samples() const { return samples_; }

private:
    uint32_t settle_;
    uint32_t seen_ = 0;
    bool hasLast_ = false, hasShift_ = false;
    uint32_t last_ = 0;
    std::vector<double> columns_, rows_;
    double shiftX_ = 0, shiftY_ = 0;  // last frame against the one before
    double sum_ = 0;
    uint32_t samples_ = 0;
};

}  // namespace qvsim
