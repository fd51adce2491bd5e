// The shading adaptor on the simulated camera: a flat grey wall comes out flat in every channel
// under each light (the statistics are taken after the ISP's shading, so they show what the
// planes left), and a change of light moves the ISP to that light's table.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sim/qvsim/closed_loop.h"

namespace {

// Mean of channel c over a block of the driver statistics' RGBS grid (cells of 8 bytes from
// byte 64, the grid's width and height at bytes 34 and 35).
double BlockMean(const std::vector<uint8_t>& stats, int c, int x0, int y0, int n)
{
    const int w = stats[34];
    double sum = 0;
    for (int y = y0; y < y0 + n; ++y)
        for (int x = x0; x < x0 + n; ++x)
            sum += stats[64 + (static_cast<size_t>(y) * w + x) * 8 + c];
    return sum / (n * n);
}

qvsim::Scene GreyWall(const std::string& light, double cct = 0)
{
    qvsim::Scene s;
    s.name = "grey wall";
    s.background.reflectance = {0.18, 0.18, 0.18};
    s.background.depth_m = 2.0;
    s.illuminant.name = light;
    if (light.empty())
        s.illuminant.cct = cct;
    else
        EXPECT_TRUE(qvsim::IlluminantTemperature(light, &s.illuminant.cct));
    // Bright enough that the statistics sit mid-scale at the loop's starting exposure.
    s.illuminant.lux = 1500;
    return s;
}

TEST(SaClosedLoop, GreyWallIsFlatUnderEachLight)
{
    struct Case {
        const char* light;
        double cct;
    } cases[] = {{"A", 0}, {"D50", 0}, {"D65", 0}, {"", 4000}, {"", 3400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.light[0] != 0 ? c.light : std::to_string(static_cast<int>(c.cct)) + " K");
        std::string error;
        // One and a half stops over the exposure module's grey, so that even the weakest channel
        // (blue under A) sits well above the statistics' 8-bit steps.
        qvsim::LoopOptions options;
        options.before_frame = [](uint32_t, qvsim::ModuleInputs& in) { in.ae.ev_shift = 1.5f; };
        auto loop = qvsim::ClosedLoop::Create(GreyWall(c.light, c.cct), options, &error);
        ASSERT_TRUE(loop) << error;
        const std::vector<qvsim::FrameRecord> frames = loop->Run(60);
        ASSERT_TRUE(frames.back().results & qvsim::kSaResult);
        const std::vector<uint8_t>& stats = loop->Model().Last().statistics;
        ASSERT_GT(stats.size(), 64u);
        const int w = stats[34], h = stats[35], n = 4;
        ASSERT_GE(w, 3 * n);
        ASSERT_GE(h, 3 * n);
        for (int ch = 0; ch < 4; ++ch) {
            const double centre = BlockMean(stats, ch, w / 2 - n / 2, h / 2 - n / 2, n);
            ASSERT_GT(centre, 30.0) << "channel " << ch;
            const int corners[4][2] = {{0, 0}, {w - n, 0}, {0, h - n}, {w - n, h - n}};
            for (const auto& k : corners)
                EXPECT_NEAR(BlockMean(stats, ch, k[0], k[1], n) / centre, 1.0, 0.03)
                    << "channel " << ch << " corner " << k[0] << "," << k[1];
        }
    }
}

// The ISP's shading at the field's corner against its centre: the tuned corner gain of the
// light (2.2 under A, 1.9 under D65), as the planes are handed out relative to their minimum.
double IspCornerGain(qvsim::ClosedLoop& loop)
{
    const qvsim::IspSettings& isp = loop.Model().Isp();
    const uint32_t w = isp.shading_width, h = isp.shading_height;
    if (w == 0 || h == 0 || isp.shading[0].size() < size_t{w} * h)
        return 0;
    return isp.shading[0][0] / isp.shading[0][(h / 2) * w + w / 2];
}

TEST(SaClosedLoop, ALightChangeTakesThatLightsTable)
{
    qvsim::Scene scene = GreyWall("D65");
    qvsim::SceneChange change;
    change.frame = 60;
    change.has_illuminant = true;
    change.illuminant.name = "A";
    ASSERT_TRUE(qvsim::IlluminantTemperature("A", &change.illuminant.cct));
    scene.script.push_back(change);
    std::string error;
    auto loop = qvsim::ClosedLoop::Create(scene, qvsim::LoopOptions{}, &error);
    ASSERT_TRUE(loop) << error;
    loop->Run(60);
    EXPECT_NEAR(IspCornerGain(*loop), 1.9, 0.05);
    loop->Run(90);
    EXPECT_NEAR(IspCornerGain(*loop), 2.2, 0.05);
}

}  // namespace
