// Corner statistics buffers as the ISP would fill them for a known global motion: one corner at
// the centre of every block of the three levels, moved by the motion plus a little noise, with a
// share of outliers that moved elsewhere. Coordinates are in half pixels of the converter's
// input frame.
#ifndef QV_TESTS_DVS_CORNER_GENERATOR_H
#define QV_TESTS_DVS_CORNER_GENERATOR_H

#include <cstdint>
#include <cstring>

#include "qv/qv_dvs.h"

namespace dvstest {

// A small fixed generator so buffers are the same on every build.
class Lcg {
public:
    explicit Lcg(uint32_t seed) : s_(seed) {}
    uint32_t Next()
    {
        s_ = s_ * 1103515245u + 12345u;
        return (s_ >> 8) & 0xFFFFFFu;
    }
    // -1 ... 1
    double Signed() { return static_cast<double>(Next()) / 8388607.5 - 1.0; }

private:
    uint32_t s_;
};

struct Motion {
    double dx = 0, dy = 0;        // pixels of the converter's input frame
    double noise = 0.5;           // pixels, peak
    uint32_t outlier_every = 10;  // every n-th corner moved at random; 0 none
};

inline uint16_t HalfPixels(double v)
{
    const double h = v * 2.0;
    return static_cast<uint16_t>(h < 0 ? 0 : h > 65535 ? 65535 : h);
}

// Fills `out` for the block layout `config` of a width x height frame.
inline void FillCorners(const qv_me_corner_statistics_config& config, uint32_t width, uint32_t height, const Motion& m,
                        Lcg& rng, qv_me_corner_statistics* out)
{
    std::memset(out, 0, sizeof(*out));
    out->config = config;
    qv_me_corner_feature* areas[3] = {out->level0, out->level1, out->level2};
    uint32_t n = 0;
    for (int l = 0; l < 3; ++l) {
        const qv_me_corner_level& lv = config.levels[l];
        const double scale = static_cast<double>(1 << l);
        for (uint32_t j = 0; j < lv.grid_height; ++j)
            for (uint32_t i = 0; i < lv.grid_width; ++i) {
                qv_me_corner_feature& f = areas[l][j * lv.grid_width + i];
                const double x = (lv.grid_start_x + lv.block_width * (i + 0.5)) * scale;
                const double y = (lv.grid_start_y + lv.block_height * (j + 0.5)) * scale;
                double mx = m.dx + m.noise * rng.Signed(), my = m.dy + m.noise * rng.Signed();
                if (m.outlier_every != 0 && ++n % m.outlier_every == 0) {
                    mx = 30.0 * rng.Signed();
                    my = 30.0 * rng.Signed();
                }
                const double xb = x + mx, yb = y + my;
                const bool inside = xb >= 0 && yb >= 0 && xb < width && yb < height;
                f.x_a = HalfPixels(x);
                f.y_a = HalfPixels(y);
                f.x_b = HalfPixels(xb);
                f.y_b = HalfPixels(yb);
                f.score = inside ? 200 + rng.Next() % 800 : 50;
                f.cost = static_cast<uint16_t>(100 + rng.Next() % 1900);
            }
    }
}

}  // namespace dvstest

#endif
