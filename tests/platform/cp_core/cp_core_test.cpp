// The stand-in's merges on the camera model's frames. HDR: the backlit window scene at three
// exposures two stops apart, delivered with a linear tone curve as the bracket frames of an HDR
// capture are (the merge applies the tone curve). Low light: frames of the 5 lux scene at the
// sensor's high gains, judged against the same frame rendered without noise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/cp/core/cp_core.h"
#include "sim/model/camera_model.h"
#include "sim/model/scene.h"

namespace {

using namespace qvsim;

constexpr uint32_t kW = 1052, kH = 780;  // a quarter of the sensor each way
// Video range: the saturated sensor renders at 235; "crushed" is within 14 codes (6 %) of black.
constexpr int kClipped = 235, kCrushed = 16 + 14;

struct Nv12 {
    uint32_t w, h;
    std::vector<uint8_t> bytes;
    Nv12(uint32_t width, uint32_t height) : w(width), h(height), bytes(size_t(width) * height * 3 / 2) {}
    qvcp::Nv12View View() { return {bytes.data(), bytes.data() + size_t(w) * h, w, h, w, w}; }
    uint8_t Y(uint32_t x, uint32_t y) const { return bytes[size_t(y) * w + x]; }
    uint8_t& At(uint32_t x, uint32_t y) { return bytes[size_t(y) * w + x]; }
};

Scene LoadScene(const char* name)
{
    Scene s;
    std::string error;
    EXPECT_TRUE(LoadSceneFile(std::string(QV_SCENE_DIR) + "/" + name, &s, &error)) << error;
    return s;
}

// A total exposure as the sensor takes it: time up to one frame, the rest as gain.
void Expose(CameraModel& m, double total_us)
{
    const double t = std::min(total_us, 32000.0);
    const double gain = std::max(1.0, total_us / 32000.0);
    m.SetSensor(SettingsFor(t, std::min(gain, 16.0), std::max(1.0, gain / 16.0)));
    for (int i = 0; i < 3; ++i)
        m.NextFrame();
}

Nv12 Render(const CameraModel& m, uint32_t w = kW, uint32_t h = kH)
{
    Nv12 f(w, h);
    EXPECT_TRUE(m.Render(FourCC('N', 'V', '1', '2'), w, h, f.bytes.data(), int32_t(w)));
    return f;
}

struct Loss {
    size_t clipped = 0, crushed = 0;
    size_t Lost() const { return clipped + crushed; }
};

// Over the rectangle [x0, x1) x [y0, y1) in fractions of the frame.
Loss Count(const Nv12& f, double x0 = 0, double y0 = 0, double x1 = 1, double y1 = 1)
{
    Loss l;
    for (uint32_t y = uint32_t(y0 * f.h); y < uint32_t(y1 * f.h); ++y)
        for (uint32_t x = uint32_t(x0 * f.w); x < uint32_t(x1 * f.w); ++x) {
            l.clipped += f.Y(x, y) >= kClipped;
            l.crushed += f.Y(x, y) <= kCrushed;
        }
    return l;
}

TEST(ExposureFusion, BacklitWindowKeepsTheWindowAndTheRoom)
{
    CameraModel m(LoadScene("backlit_window.json"));
    m.Isp().tone = {0.0f, 1.0f};
    m.NextFrame();
    const double ref = m.Last().truth.exposure_reference;
    std::vector<Nv12> shots;
    for (double t : {ref / 4, ref, ref * 4}) {
        Expose(m, t);
        shots.push_back(Render(m));
    }
    qvcp::Nv12View in[3] = {shots[0].View(), shots[1].View(), shots[2].View()};
    Nv12 fused(kW, kH);
    ASSERT_EQ(qvcp::Status::kOk, qvcp::FuseExposures(in, 3, fused.View()));

    const Loss f = Count(fused);
    for (const Nv12& s : shots)
        EXPECT_LT(f.Lost(), Count(s).Lost());
    // The long frame blows the window out, the other two sink the room into black.
    EXPECT_LT(f.clipped, Count(shots[2]).clipped);
    EXPECT_LT(f.crushed, Count(shots[0]).crushed);
    EXPECT_LT(f.crushed, Count(shots[1]).crushed);
    // The window (scene rectangle 0.30..0.70 x 0.10..0.55, inset) holds no clipped pixel, and
    // the room under it (between window and sofa, and the floor below) keeps most of its pixels
    // off black.
    EXPECT_EQ(0u, Count(fused, 0.32, 0.12, 0.68, 0.53).clipped);
    const Loss room = Count(fused, 0.02, 0.02, 0.13, 0.98);
    EXPECT_LT(room.crushed * 20, size_t(0.11 * kW) * size_t(0.96 * kH));
    // The chroma blends with the luma: nearly every sample lies within what the frames hold
    // there (a blend of the wrong pyramid level would not). The pyramid's halo along the
    // window's edge holds about 2 %.
    size_t outside = 0;
    for (size_t i = size_t(kW) * kH; i < fused.bytes.size(); ++i) {
        const int lo = std::min({shots[0].bytes[i], shots[1].bytes[i], shots[2].bytes[i]});
        const int hi = std::max({shots[0].bytes[i], shots[1].bytes[i], shots[2].bytes[i]});
        outside += fused.bytes[i] + 3 < lo || fused.bytes[i] > hi + 3;
    }
    EXPECT_LT(outside, size_t(kW) * kH / 2 / 25);
}

TEST(ExposureFusion, IdenticalFramesComeBackUnchanged)
{
    // The pyramid blend of equal frames with any weights collapses to the frame itself.
    CameraModel m(LoadScene("backlit_window.json"));
    Expose(m, 20000);
    Nv12 a = Render(m, 256, 128);
    Nv12 out(256, 128);
    qvcp::Nv12View in[2] = {a.View(), a.View()};
    ASSERT_EQ(qvcp::Status::kOk, qvcp::FuseExposures(in, 2, out.View()));
    int worst = 0;
    for (size_t i = 0; i < a.bytes.size(); ++i)
        worst = std::max(worst, std::abs(int(a.bytes[i]) - int(out.bytes[i])));
    EXPECT_LE(worst, 1);
}

TEST(ExposureFusion, RefusesBadViews)
{
    Nv12 a(64, 32), b(64, 32), small(62, 32), out(64, 32);
    struct Case {
        const char* what;
        qvcp::Nv12View frame1;
        qvcp::Nv12View out;
        uint32_t count;
    } cases[] = {
        {"one frame", b.View(), out.View(), 1},
        {"more than the maximum", b.View(), out.View(), qvcp::kMaxFrames + 1},
        {"sizes differ", small.View(), out.View(), 2},
        {"odd width", {b.bytes.data(), b.bytes.data() + 64 * 32, 63, 32, 64, 64}, out.View(), 2},
        {"short pitch", {b.bytes.data(), b.bytes.data() + 64 * 32, 64, 32, 32, 64}, out.View(), 2},
        {"null chroma", {b.bytes.data(), nullptr, 64, 32, 64, 64}, out.View(), 2},
        {"null output", b.View(), {nullptr, out.bytes.data(), 64, 32, 64, 64}, 2},
    };
    for (const Case& c : cases) {
        qvcp::Nv12View in[qvcp::kMaxFrames + 1];
        std::fill(std::begin(in), std::end(in), a.View());
        in[1] = c.frame1;
        EXPECT_EQ(qvcp::Status::kInvalidArgument, qvcp::FuseExposures(in, c.count, c.out)) << c.what;
        EXPECT_EQ(qvcp::Status::kInvalidArgument, qvcp::MergeLowLight(in, c.count == 1 ? 0 : c.count, 0, c.out, nullptr))
            << c.what;
    }
    qvcp::Nv12View in[2] = {a.View(), b.View()};
    EXPECT_EQ(qvcp::Status::kInvalidArgument, qvcp::MergeLowLight(in, 2, 2, out.View(), nullptr));
}

// Root-mean-square difference from the noise-free frame and mean difference, over the middle.
struct Error {
    double rms, mean;
};
Error Against(const Nv12& f, const Nv12& clean)
{
    double s2 = 0, s = 0, n = 0;
    for (uint32_t y = f.h / 4; y < 3 * f.h / 4; ++y)
        for (uint32_t x = f.w / 4; x < 3 * f.w / 4; ++x) {
            const double d = double(f.Y(x, y)) - clean.Y(x, y);
            s2 += d * d;
            s += d;
            ++n;
        }
    return {std::sqrt(s2 / n), s / n};
}

struct LowLightBurst {
    std::vector<Nv12> frames;
    Nv12 clean{kW, kH};
};

LowLightBurst Burst(uint32_t count)
{
    const Scene scene = LoadScene("low_light.json");
    CameraModel noisy(scene);
    ModelConfig quiet;
    quiet.noise = false;
    CameraModel still(scene, quiet);
    noisy.NextFrame();
    const double total = noisy.Last().truth.exposure_reference;
    Expose(noisy, total);
    Expose(still, total);
    LowLightBurst b;
    b.clean = Render(still);
    for (uint32_t i = 0; i < count; ++i) {
        noisy.NextFrame();
        b.frames.push_back(Render(noisy));
    }
    return b;
}

TEST(LowLightMerge, ThreeFramesOfFiveLuxHaveLessNoiseAtTheSameBrightness)
{
    LowLightBurst b = Burst(3);
    qvcp::Nv12View in[3] = {b.frames[0].View(), b.frames[1].View(), b.frames[2].View()};
    Nv12 out(kW, kH);
    qvcp::LowLightReport report;
    ASSERT_EQ(qvcp::Status::kOk, qvcp::MergeLowLight(in, 3, 1, out.View(), &report));
    const Error single = Against(b.frames[1], b.clean), merged = Against(out, b.clean);
    // Three agreeing frames: noise down by the square root of 3 (0.577); allow for the blocks
    // the motion test keeps from the reference alone.
    EXPECT_GT(single.rms, 2.0);
    EXPECT_LT(merged.rms, 0.68 * single.rms);
    EXPECT_NEAR(single.mean, merged.mean, 0.5);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(0, report.shift_x[k]);
        EXPECT_EQ(0, report.shift_y[k]);
        EXPECT_LT(report.rejected_blocks[k], report.blocks / 50) << k;
    }
}

TEST(LowLightMerge, ShiftedFramesAreAlignedAndAMovingObjectLeavesNoGhost)
{
    // Three crops of one larger burst, the outer two displaced as a shaking hand would. The
    // colour patches at 20 lux: edges to align on (a periodic texture alone aligns to any of
    // its periods).
    Scene scene = LoadScene("patches_a.json");
    scene.illuminant.lux = 20;
    CameraModel m(scene);
    m.NextFrame();
    Expose(m, m.Last().truth.exposure_reference);
    const uint32_t big = 128;
    const int offsets[3][2] = {{7, -5}, {0, 0}, {-12, 3}};
    std::vector<Nv12> crops;
    for (const auto& o : offsets) {
        m.NextFrame();
        Nv12 wide = Render(m, kW + big, kH + big);
        Nv12 c(kW, kH);
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x)
                c.At(x, y) = wide.Y(x + big / 2 + o[0], y + big / 2 + o[1]);
        for (uint32_t y = 0; y < kH / 2; ++y)
            for (uint32_t x = 0; x < kW; ++x)
                c.bytes[size_t(kW) * kH + size_t(y) * kW + x] =
                    wide.bytes[size_t(kW + big) * (kH + big) + size_t(y + big / 4 + o[1] / 2) * (kW + big) +
                               (x + big / 2 + 2 * (o[0] / 2))];
        crops.push_back(std::move(c));
    }
    // An object in the first frame only: a white 40 x 40 square at (200, 200) of the scene.
    for (uint32_t y = 200; y < 240; ++y)
        for (uint32_t x = 200; x < 240; ++x)
            crops[0].At(x - 7, y + 5) = 235;
    qvcp::Nv12View in[3] = {crops[0].View(), crops[1].View(), crops[2].View()};
    Nv12 out(kW, kH);
    qvcp::LowLightReport report;
    ASSERT_EQ(qvcp::Status::kOk, qvcp::MergeLowLight(in, 3, 1, out.View(), &report));
    // Frame 0 shows the scene 7 right and 5 up of the reference: read 7 left and 5 down.
    EXPECT_EQ(-7, report.shift_x[0]);
    EXPECT_EQ(5, report.shift_y[0]);
    EXPECT_EQ(12, report.shift_x[2]);
    EXPECT_EQ(-3, report.shift_y[2]);
    // Where the square was, the result stays the scene: a ghost would add a third of the
    // difference (tens of codes).
    double diff = 0;
    for (uint32_t y = 200; y < 240; ++y)
        for (uint32_t x = 200; x < 240; ++x)
            diff += double(out.Y(x, y)) - crops[1].Y(x, y);
    EXPECT_LT(std::abs(diff / 1600), 3.0);
    EXPECT_GE(report.rejected_blocks[0], 25u);
}

}  // namespace
