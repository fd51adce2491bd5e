/*
 * Turns the change in scene offset between two states into a pixel shift, then writes synthetic
 * corner matches that follow it. MotionBetween scales the offsets through FieldWindow, and its
 * result is what Fill adds to each block centre. The random state and the corner counter carry
 * over from one Fill to the next, so equal output needs the same seed and the same sequence of
 * calls.
 */
#include "sim/model/corner_motion.h"

#include <cstring>

#include "sim/model/camera_model.h"

namespace qvsim {

namespace {

constexpr double kMatchNoise = 0.5;  // pixels, peak
constexpr uint32_t kFalseMatchEvery = 10;
constexpr double kFalseMatchReach = 30.0;  // pixels
constexpr uint32_t kScoreFloor = 50;       // below the converter's 100: never taken

uint16_t HalfPixels(double v)
{
    // Limited before the cast, which is undefined for values outside the target's range; fractions
    // are cut, so 10.3 pixels gives 20.
    const double h = v * 2.0;
    return static_cast<uint16_t>(h < 0 ? 0 : h > 65535 ? 65535 : h);
}

}  // namespace

void FieldWindow(uint32_t width, uint32_t height, double* field_w, double* field_h)
{
    const double sensor_aspect = double(Sensor::kWidth) / Sensor::kHeight;
    const double aspect = height != 0 ? double(width) / height : sensor_aspect;
    *field_w = aspect > sensor_aspect ? 1.0 : aspect / sensor_aspect;
    *field_h = aspect > sensor_aspect ? sensor_aspect / aspect : 1.0;
}

ImageMotion MotionBetween(const SceneState& before, const SceneState& after, uint32_t width, uint32_t height)
{
    double fw = 1, fh = 1;
    FieldWindow(width, height, &fw, &fh);
    ImageMotion m;
    // Offsets are fractions of the whole field, so a cropped window magnifies them: 0.01 at fw 0.5
    // and width 640 gives -12.8 pixels.
    m.dx = -(after.offset_x - before.offset_x) / fw * width;
    m.dy = -(after.offset_y - before.offset_y) / fh * height;
    return m;
}

uint32_t CornerStatisticsSource::Next()
{
    state_ = state_ * 1103515245u + 12345u;
    // The low bits of a power-of-two congruential generator repeat quickly, so the lowest eight
    // are dropped.
    return (state_ >> 8) & 0xFFFFFFu;
}

double CornerStatisticsSource::Signed()
{
    return static_cast<double>(Next()) / 8388607.5 - 1.0;
}

void CornerStatisticsSource::Fill(const qv_me_corner_statistics_config& config, uint32_t width, uint32_t height,
                                  const ImageMotion& motion, qv_me_corner_statistics* out)
{
    // Levels skipped below and entries past a level's grid stay zero.
    std::memset(out, 0, sizeof(*out));
    out->config = config;
    qv_me_corner_feature* areas[QV_ME_CORNER_LEVELS] = {out->level0, out->level1, out->level2};
    const uint32_t capacity[QV_ME_CORNER_LEVELS] = {QV_ME_CORNER_LEVEL0_ENTRIES, QV_ME_CORNER_LEVEL1_ENTRIES,
                                                    QV_ME_CORNER_LEVEL2_ENTRIES};
    for (int l = 0; l < QV_ME_CORNER_LEVELS; ++l) {
        const qv_me_corner_level& level = config.levels[l];
        const uint32_t entries = uint32_t{level.grid_width} * level.grid_height;
        if (entries > capacity[l])
            continue;  // a layout the buffer cannot hold: the level stays empty
        // A level's blocks are in its own pixels; the buffer holds frame pixels.
        const double scale = static_cast<double>(1u << l);
        for (uint32_t j = 0; j < level.grid_height; ++j)
            for (uint32_t i = 0; i < level.grid_width; ++i) {
                qv_me_corner_feature& f = areas[l][j * level.grid_width + i];
                // For level 2, start 0, block width 8 and i = 1: (0 + 8 * 1.5) * 4 = 48 frame
                // pixels, stored as 96.
                const double x = (level.grid_start_x + level.block_width * (i + 0.5)) * scale;
                const double y = (level.grid_start_y + level.block_height * (j + 0.5)) * scale;
                double mx = motion.dx + kMatchNoise * Signed(), my = motion.dy + kMatchNoise * Signed();
                // Counted across levels and calls, not restarted per frame.
                if (++count_ % kFalseMatchEvery == 0) {
                    mx = kFalseMatchReach * Signed();
                    my = kFalseMatchReach * Signed();
                }
                const double xb = x + mx, yb = y + my;
                const bool inside = xb >= 0 && yb >= 0 && xb < width && yb < height;
                f.x_a = HalfPixels(x);
                f.y_a = HalfPixels(y);
                f.x_b = HalfPixels(xb);
                f.y_b = HalfPixels(yb);
                // Tested on the unclamped position, since HalfPixels pulls negative coordinates to
                // 0. Outside corners skip this draw, which shifts the random sequence for later
                // ones.
                f.score = inside ? 200 + Next() % 800 : kScoreFloor;
                f.cost = static_cast<uint16_t>(100 + Next() % 1900);
            }
    }
}

}  // namespace qvsim
