// Burt-Adelson pyramids over float planes: the 5-tap binomial reduce and its expand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvcp {

struct Plane {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<float> data;  // rows of width samples

    void Resize(uint32_t w, uint32_t h)
    {
        width = w;
        height = h;
        data.resize(size_t(w) * h);
    }
    float* Row(uint32_t y) { return data.data() + size_t(y) * width; }
    const float* Row(uint32_t y) const { return data.data() + size_t(y) * width; }
};

// Size of the next level: half, rounded up.
inline uint32_t HalfUp(uint32_t n) { return (n + 1) / 2; }

// Levels of a pyramid over a w x h plane: halve until the smaller side is below 8 samples.
uint32_t PyramidLevels(uint32_t width, uint32_t height);

// dst = the blurred, decimated src; dst is sized here.
void Reduce(const Plane& src, Plane* dst);
// dst (already sized, its size halves up to src's) = src interpolated up; scratch is reused.
void Expand(const Plane& src, Plane* dst, std::vector<float>* scratch);

}  // namespace qvcp
