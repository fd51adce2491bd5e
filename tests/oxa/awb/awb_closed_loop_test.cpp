// White balance and the parameter adaptor on the simulated camera, in the closed loop: the gains
// PA hands to the ISP must undo the light, the reported temperature must be the light's, an
// illuminant switch must settle within the tuned time constant without overshoot, and a chart's
// neutral patch must come out neutral after PA's matrix. The errors are printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/qvsim/closed_loop.h"

namespace {

struct Light {
    const char* name;
};
const Light kLights[] = {{"A"}, {"F2"}, {"D50"}, {"D65"}};

qvsim::Scene SceneFile(const char* file)
{
    qvsim::Scene scene;
    std::string error;
    EXPECT_TRUE(qvsim::LoadSceneFile(std::string(QV_SCENE_DIR) + "/" + file, &scene, &error)) << error;
    return scene;
}

void SetLight(qvsim::Scene* scene, const char* name)
{
    scene->illuminant.name = name;
    ASSERT_TRUE(qvsim::IlluminantTemperature(name, &scene->illuminant.cct)) << name;
}

// Relative errors of the applied gains R/G and B/G against the light's inverse white point.
void GainErrors(const qvsim::FrameRecord& f, double* red, double* blue)
{
    const double g = 0.5 * (f.wb_gains[0] + f.wb_gains[3]);
    *red = f.wb_gains[1] / g * f.truth.white_r_per_g - 1.0;
    *blue = f.wb_gains[2] / g * f.truth.white_b_per_g - 1.0;
}

TEST(AwbClosedLoop, GreyCardUnderFourLights)
{
    for (const Light& l : kLights) {
        qvsim::Scene scene = SceneFile("grey_card.json");
        SetLight(&scene, l.name);
        std::string error;
        auto loop = qvsim::ClosedLoop::Create(scene, qvsim::LoopOptions{}, &error);
        ASSERT_TRUE(loop) << error;
        const std::vector<qvsim::FrameRecord> frames = loop->Run(90);
        const qvsim::FrameRecord& last = frames.back();
        ASSERT_TRUE(last.results & qvsim::kAwbResult) << l.name;
        ASSERT_TRUE(last.results & qvsim::kPaResult) << l.name;
        double red, blue;
        GainErrors(last, &red, &blue);
        const double cct_error = last.awb_cct / last.truth.cct - 1.0;
        std::printf("closed loop, grey card under %-3s (%4.0f K): gain errors R %+.2f %% B %+.2f %%, reported %u K "
                    "(%+.1f %%)\n",
                    l.name, last.truth.cct, 100 * red, 100 * blue, last.awb_cct, 100 * cct_error);
        EXPECT_LT(std::fabs(red), 0.03) << l.name;
        EXPECT_LT(std::fabs(blue), 0.03) << l.name;
        EXPECT_LT(std::fabs(cct_error), 0.10) << l.name;
    }
}

TEST(AwbClosedLoop, IlluminantSwitchSettlesWithoutOvershoot)
{
    // D65 until frame 50, then A. The time constant is 1 s (34 frames at 30 fps); the rate gate
    // and the sensor delay add a few frames.
    qvsim::Scene scene = SceneFile("illuminant_switch.json");
    std::string error;
    auto loop = qvsim::ClosedLoop::Create(scene, qvsim::LoopOptions{}, &error);
    ASSERT_TRUE(loop) << error;
    const std::vector<qvsim::FrameRecord> frames = loop->Run(150);
    const uint32_t kSwitch = 50, kSettleFrames = 45;
    double red, blue;
    GainErrors(frames[kSwitch - 1], &red, &blue);
    EXPECT_LT(std::max(std::fabs(red), std::fabs(blue)), 0.03) << "before the switch";
    // The gain ratio R/G moves from the D65 value to the A value; it must not pass the A value.
    const auto ratio = [](const qvsim::FrameRecord& f) { return f.wb_gains[1] / (0.5 * (f.wb_gains[0] + f.wb_gains[3])); };
    const double from = ratio(frames[kSwitch - 1]), to = 1.0 / frames.back().truth.white_r_per_g;
    int settled = -1;
    double overshoot = 0.0;
    for (uint32_t i = kSwitch; i < frames.size(); ++i) {
        const double v = ratio(frames[i]);
        overshoot = std::max(overshoot, (v - to) / (to - from));
        GainErrors(frames[i], &red, &blue);
        if (std::max(std::fabs(red), std::fabs(blue)) < 0.03) {
            if (settled < 0)
                settled = int(i - kSwitch);
        } else {
            settled = -1;
        }
    }
    std::printf("closed loop, D65 to A at frame %u: settled after %d frames, overshoot %.1f %% of the step\n", kSwitch,
                settled, 100 * overshoot);
    EXPECT_GE(settled, 0);
    EXPECT_LE(settled, int(kSettleFrames));
    EXPECT_LT(overshoot, 0.02);
}

TEST(AwbClosedLoop, ChartNeutralAfterTheMatrix)
{
    const char* files[] = {"patches_a.json", "patches_fluorescent.json", "patches_d65.json"};
    for (const char* file : files) {
        qvsim::Scene scene = SceneFile(file);
        std::string error;
        auto loop = qvsim::ClosedLoop::Create(scene, qvsim::LoopOptions{}, &error);
        ASSERT_TRUE(loop) << error;
        const std::vector<qvsim::FrameRecord> frames = loop->Run(90);
        const qvsim::FrameRecord& last = frames.back();
        // The scene's neutral (the grey background) through the applied gains and PA's matrix.
        const qvsim::IspSettings& isp = loop->Model().Isp();
        const double raw[3] = {last.truth.white_r_per_g * isp.wb_gains[1], 0.5 * (isp.wb_gains[0] + isp.wb_gains[3]),
                               last.truth.white_b_per_g * isp.wb_gains[2]};
        double out[3];
        for (int k = 0; k < 3; ++k)
            out[k] = isp.color_matrix[3 * k] * raw[0] + isp.color_matrix[3 * k + 1] * raw[1] +
                     isp.color_matrix[3 * k + 2] * raw[2];
        const double chroma =
            (std::max({out[0], out[1], out[2]}) - std::min({out[0], out[1], out[2]})) / out[1];
        double red, blue;
        GainErrors(last, &red, &blue);
        std::printf("closed loop, %-24s: neutral chroma %.3f, gain errors R %+.2f %% B %+.2f %%, %u K (truth %.0f)\n",
                    file, chroma, 100 * red, 100 * blue, last.awb_cct, last.truth.cct);
        EXPECT_LT(chroma, 0.05) << file;
    }
}

}  // namespace
