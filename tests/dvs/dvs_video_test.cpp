// The simulated camera's video through the stabiliser: the ISP's warp follows the morph table,
// and the shaky pan rendered by the model, with the model's corner statistics, shakes less in
// the warped picture than in the picture the sensor saw.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qv/qv_dvs.h"
#include "qv/qv_log.h"
#include "sim/model/camera_model.h"
#include "sim/model/corner_motion.h"
#include "sim/model/scene.h"
#include "sim/model/video_jitter.h"
#include "sim/model/video_warp.h"

namespace {

// A grid whose every point fetches from its own output position moved by (dx, dy) luma pixels.
qvsim::MorphGrids Shifted(uint32_t width, uint32_t height, double dx, double dy)
{
    qvsim::MorphGrids g;
    g.luma_width = width / g.luma_cell_width + 2;
    g.luma_height = height / g.luma_cell_height + 2;
    g.chroma_width = width / 2 / g.chroma_cell_width + 2;
    g.chroma_height = height / 2 / g.chroma_cell_height + 2;
    const auto fill = [](uint32_t w, uint32_t h, uint32_t cw, uint32_t ch, double sx, double sy,
                         std::vector<int32_t>* x, std::vector<int32_t>* y) {
        for (uint32_t j = 0; j < h; ++j)
            for (uint32_t i = 0; i < w; ++i) {
                x->push_back(static_cast<int32_t>((i * cw + sx) * 256));
                y->push_back(static_cast<int32_t>((j * ch + sy) * 256));
            }
    };
    fill(g.luma_width, g.luma_height, g.luma_cell_width, g.luma_cell_height, dx, dy, &g.luma_x, &g.luma_y);
    fill(g.chroma_width, g.chroma_height, g.chroma_cell_width, g.chroma_cell_height, dx / 2, dy / 2, &g.chroma_x,
         &g.chroma_y);
    return g;
}

TEST(VideoWarp, FetchesWhereTheTableSaysAndRefusesBadInput)
{
    constexpr uint32_t w = 160, h = 80;
    // Linear ramps, which bilinear sampling reproduces exactly away from the edges.
    std::vector<uint8_t> src(w * h * 3 / 2), dst(src.size(), 0);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            src[y * w + x] = static_cast<uint8_t>(x + y);
    for (uint32_t y = 0; y < h / 2; ++y)
        for (uint32_t x = 0; x < w / 2; ++x) {
            src[w * h + y * w + 2 * x] = static_cast<uint8_t>(2 * x);
            src[w * h + y * w + 2 * x + 1] = static_cast<uint8_t>(3 * y);
        }
    ASSERT_TRUE(qvsim::WarpNv12(Shifted(w, h, 0, 0), src.data(), w, dst.data(), w, w, h));
    EXPECT_TRUE(dst == src);

    ASSERT_TRUE(qvsim::WarpNv12(Shifted(w, h, 6.5, -4.0), src.data(), w, dst.data(), w, w, h));
    for (uint32_t y = 10; y < h - 10; ++y)
        for (uint32_t x = 10; x < w - 10; ++x)
            ASSERT_EQ(dst[y * w + x], static_cast<uint8_t>(x + y + 2.5 + 0.5)) << x << "," << y;
    // Chroma moves by half as much in its own plane: 3.25 across, 2 up.
    EXPECT_EQ(dst[w * h + 20 * w + 2 * 20], 2 * 20 + 7);      // 2 x 23.25 = 46.5, rounded
    EXPECT_EQ(dst[w * h + 20 * w + 2 * 20 + 1], 3 * 18);      // row 18
    // Above the picture its top row repeats: (6.5, -4) reads (6.5, 0).
    EXPECT_EQ(dst[0], 7);

    qvsim::MorphGrids broken = Shifted(w, h, 0, 0);
    broken.luma_x.pop_back();
    EXPECT_FALSE(qvsim::WarpNv12(broken, src.data(), w, dst.data(), w, w, h));
    EXPECT_FALSE(qvsim::WarpNv12(Shifted(w, h, 0, 0), src.data(), w - 1, dst.data(), w, w, h));
    EXPECT_FALSE(qvsim::WarpNv12(Shifted(w, h, 0, 0), src.data(), w, dst.data(), w, w - 1, h));
    EXPECT_FALSE(qvsim::CopyMorphTable(nullptr, &broken));
}

// The horizontal centre of the bright post across the middle rows of a luma plane, in pixels.
double PostCentre(const uint8_t* luma, uint32_t w, uint32_t h)
{
    std::vector<double> column(w, 0.0);
    for (uint32_t y = h * 2 / 5; y < h * 3 / 5; ++y)
        for (uint32_t x = 0; x < w; ++x)
            column[x] += luma[y * w + x];
    double lo = column[0], hi = column[0];
    for (double c : column) {
        lo = std::min(lo, c);
        hi = std::max(hi, c);
    }
    const double threshold = 0.5 * (lo + hi);
    double sum = 0, weight = 0;
    for (uint32_t x = 0; x < w; ++x)
        if (column[x] > threshold) {
            sum += (x + 0.5) * (column[x] - threshold);
            weight += column[x] - threshold;
        }
    return weight > 0 ? sum / weight : 0.0;
}

// The second difference: zero for a steady pan, the shake's acceleration otherwise.
double Jitter(const std::vector<double>& x)
{
    double sum = 0;
    for (size_t k = 1; k + 1 < x.size(); ++k) {
        const double a = x[k] - 0.5 * (x[k - 1] + x[k + 1]);
        sum += a * a;
    }
    return x.size() > 2 ? std::sqrt(sum / static_cast<double>(x.size() - 2)) : 0.0;
}

TEST(VideoWarp, TheHandheldPanShakesLessInTheWarpedVideo)
{
    const qv_log_env quiet = {nullptr, nullptr, nullptr};
    ASSERT_EQ(qv_log_init(&quiet), 0);
    qvsim::Scene scene;
    std::string error;
    ASSERT_TRUE(qvsim::LoadSceneFile(std::string(QV_SCENE_DIR) + "/handheld_pan.json", &scene, &error)) << error;
    qvsim::ModelConfig model_config;
    model_config.noise = false;
    qvsim::CameraModel model(scene, model_config);

    // A 640 x 360 video stream: the stabiliser and the converter work at half of it.
    constexpr uint32_t kW = 640, kH = 360, kHalfW = kW / 2, kHalfH = kH / 2;
    qv_dvs_configuration c;
    std::memset(&c, 0, sizeof(c));
    c.mode = 4;
    c.input_width = c.output_width = kHalfW;
    c.input_height = c.output_height = kHalfH;
    c.margin_x = kHalfW / 8;
    c.margin_y = kHalfH / 8;
    c.envelope_x = c.envelope_y = 4;
    c.luma_cell_width = 64;
    c.luma_cell_height = 32;
    c.chroma_cell_width = 64;
    c.chroma_cell_height = 16;
    c.warp_check_margin = 2;
    c.distortion_correction = 1;
    c.frame_rate = 30;
    c.distortion_reference = {0, 0, kHalfW, kHalfH};
    qv_dvs_handle* dvs = nullptr;
    ASSERT_EQ(qv_dvs_init(&dvs, nullptr, nullptr), 0);
    ASSERT_EQ(qv_dvs_config(dvs, &c, 1.0f), 0);
    ASSERT_EQ(qv_dvs_set_non_blank_ratio(dvs, 1.0f), 0);
    qv_dvs_morph_table* table = nullptr;
    ASSERT_EQ(qv_dvs_allocate_morph_table(dvs, &table), 0);
    qv_me_corner* corner = nullptr;
    ASSERT_EQ(qv_me_corner_init(&corner), 0);
    const qv_me_corner_resolution resolution = {kHalfW, kHalfH};
    ASSERT_EQ(qv_me_corner_config(corner, &resolution), 0);
    qv_me_corner_statistics_config* layout = nullptr;
    ASSERT_EQ(qv_me_corner_get_statistics_config(corner, &layout), 0);
    qv_me_corner_statistics* buffer = nullptr;
    ASSERT_EQ(qv_me_corner_allocate_statistics(&buffer), 0);

    // The output window is the input's middle scaled by the crop: positions in it are taken
    // back to input pixels to compare.
    const double crop = double(kHalfW - c.envelope_x - c.margin_x) / kHalfW;
    qvsim::CornerStatisticsSource corners(3);
    std::vector<uint8_t> seen(kW * kH * 3 / 2), shown(seen.size());
    std::vector<double> before, after;
    qvsim::MorphGrids grids;
    const double dt = qvsim::FrameTimeUs() * 1e-6;
    qvsim::SceneState previous = qvsim::SceneAt(scene, 0, dt);
    for (uint32_t f = 0; f < 80; ++f) {
        const qvsim::Frame& frame = model.NextFrame();
        const qvsim::SceneState now = qvsim::SceneAt(scene, frame.index, dt);
        corners.Fill(*layout, kHalfW, kHalfH, qvsim::MotionBetween(previous, now, kHalfW, kHalfH), buffer);
        previous = now;
        qv_dvs_statistics* vectors = nullptr;
        ASSERT_EQ(qv_me_corner_convert_statistics(corner, buffer, &vectors), 0);
        ASSERT_EQ(qv_dvs_set_statistics(dvs, vectors, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(qv_dvs_execute(dvs, 0), 0);
        ASSERT_EQ(qv_dvs_get_morph_table(dvs, table), 0);
        ASSERT_TRUE(qvsim::CopyMorphTable(table, &grids));
        ASSERT_TRUE(model.Render(qvsim::FourCC('N', 'V', '1', '2'), kW, kH, seen.data(), kW));
        ASSERT_TRUE(qvsim::WarpNv12(grids, seen.data(), kW, shown.data(), kW, kW, kH));
        if (f >= 30) {
            before.push_back(PostCentre(seen.data(), kW, kH));
            after.push_back(PostCentre(shown.data(), kW, kH) * crop);
        }
    }
    const double j_before = Jitter(before), j_after = Jitter(after);
    std::printf("handheld pan video: residual jitter %.3f px before, %.3f px after, reduced %.1fx\n", j_before,
                j_after, j_before / j_after);
    EXPECT_GT(j_before, 1.0);
    EXPECT_LT(j_after * 2.0, j_before);

    qv_me_corner_free_statistics(buffer);
    qv_me_corner_deinit(corner);
    qv_dvs_free_morph_table(table);
    qv_dvs_deinit(dvs);
    qv_log_deinit();
}

// A rough random profile: knots 8 pixels apart, joined by straight lines.
double Rough(double at, uint32_t seed)
{
    const auto knot = [seed](uint32_t i) { return double(((i + seed) * 2654435761u) >> 24) / 255.0; };
    const uint32_t i = static_cast<uint32_t>(at / 8);
    const double t = at / 8 - i;
    return knot(i) * (1 - t) + knot(i + 1) * t;
}

// A picture whose columns carry a rough profile moved right by `offset` pixels, over rows with
// a rough profile of their own that stays.
std::vector<uint8_t> MovedProfile(uint32_t w, uint32_t h, int offset)
{
    std::vector<uint8_t> luma(w * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            luma[y * w + x] = static_cast<uint8_t>(30 + 120 * Rough(x - offset + 64.0, 7) + 60 * Rough(y, 3));
    return luma;
}

TEST(JitterMeter, SecondDifferencesOfConsecutiveFramesOnly)
{
    constexpr uint32_t w = 320, h = 96;
    // (frame, offset): the repeat of frame 1 is measured once (its other picture is ignored),
    // frame 3 is missing, so frame 4 starts again. Shifts 2, 4 | gap | 6, 4: second
    // differences (2 - 4) / 2 = -1 at frame 2 and (6 - 4) / 2 = 1 at frame 6.
    const struct {
        uint32_t frame;
        int offset;
    } frames[] = {{0, 0}, {1, 2}, {1, 9}, {2, 6}, {4, 10}, {5, 16}, {6, 20}};
    qvsim::JitterMeter meter;
    for (const auto& f : frames) {
        const std::vector<uint8_t> luma = MovedProfile(w, h, f.offset);
        meter.Add(f.frame, luma.data(), w, w, h);
    }
    EXPECT_EQ(meter.Samples(), 2u);
    EXPECT_NEAR(meter.Jitter(), 1.0, 0.05);

    // The same shifts measured on a plane of half the size, scaled back to the frame's pixels.
    qvsim::JitterMeter half;
    for (const auto& f : frames) {
        const std::vector<uint8_t> luma = MovedProfile(w, h, f.offset);
        half.Add(f.frame, luma.data(), w, w, h, 2.0);
    }
    EXPECT_NEAR(half.Jitter(), 2.0, 0.1);
}

// The shake the scene moves the picture by, from its states: the second difference of the
// image path, frames 30 to 79.
double SceneJitter(const qvsim::Scene& scene, uint32_t w, uint32_t h)
{
    const double dt = qvsim::FrameTimeUs() * 1e-6;
    double sum = 0;
    int n = 0;
    for (uint32_t f = 31; f < 80; ++f) {
        const qvsim::ImageMotion a = qvsim::MotionBetween(qvsim::SceneAt(scene, f - 1, dt), qvsim::SceneAt(scene, f, dt), w, h);
        const qvsim::ImageMotion b = qvsim::MotionBetween(qvsim::SceneAt(scene, f, dt), qvsim::SceneAt(scene, f + 1, dt), w, h);
        const double ax = 0.5 * (a.dx - b.dx), ay = 0.5 * (a.dy - b.dy);
        sum += ax * ax + ay * ay;
        ++n;
    }
    return std::sqrt(sum / n);
}

TEST(JitterMeter, ReadsTheShakeOfTheModelsPictures)
{
    qvsim::Scene scene;
    std::string error;
    ASSERT_TRUE(qvsim::LoadSceneFile(std::string(QV_SCENE_DIR) + "/handheld_pan.json", &scene, &error)) << error;
    constexpr uint32_t kW = 640, kH = 360;
    const double truth = SceneJitter(scene, kW, kH);
    ASSERT_GT(truth, 0.5);
    qvsim::Scene steady = scene;
    steady.motion.shake_amplitude = 0;

    for (const qvsim::Scene* s : {&scene, &steady}) {
        qvsim::CameraModel model(*s);
        qvsim::JitterMeter meter(30);
        std::vector<uint8_t> picture(kW * kH * 3 / 2);
        for (uint32_t f = 0; f < 81; ++f) {
            const qvsim::Frame& frame = model.NextFrame();
            ASSERT_TRUE(model.Render(qvsim::FourCC('N', 'V', '1', '2'), kW, kH, picture.data(), kW));
            meter.Add(frame.index, picture.data(), kW, kW, kH);
        }
        std::printf("%s: residual jitter %.3f px measured on the pictures, %.3f px in the scene\n", s->name.c_str(),
                    meter.Jitter(), s == &scene ? truth : 0.0);
        if (s == &scene)
            EXPECT_NEAR(meter.Jitter(), truth, 0.2 * truth);
        else
            EXPECT_LT(meter.Jitter(), 0.2 * truth);  // a steady pan: only the render's whole-pixel steps
    }
}

}  // namespace
