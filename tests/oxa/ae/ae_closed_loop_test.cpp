// The exposure module on the simulated camera: the loop applies each planned exposure to the
// sensor (with its two-frame delay) and the measured mean must settle and stay, from far under
// and over, after light steps, on scenes the tuning was not made for, under mains flicker and in
// low light. Each case prints the frames it took.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/qvsim/closed_loop.h"

namespace {

qvsim::Scene Load(const std::string& name)
{
    qvsim::Scene scene;
    std::string error;
    EXPECT_TRUE(qvsim::LoadSceneFile(std::string(QV_SCENE_DIR) + "/" + name + ".json", &scene, &error)) << error;
    return scene;
}

std::unique_ptr<qvsim::ClosedLoop> MakeLoop(const qvsim::Scene& scene, const qvsim::LoopOptions& options = {})
{
    std::string error;
    auto loop = qvsim::ClosedLoop::Create(scene, options, &error);
    EXPECT_TRUE(loop) << error;
    return loop;
}

// First frame from `from` whose mean stays within tolerance of target to the end; -1 if none.
int SettleFrame(const std::vector<qvsim::FrameRecord>& frames, size_t from, double target, double tolerance)
{
    int settled = -1;
    for (size_t i = from; i < frames.size(); ++i) {
        const bool inside = std::abs(frames[i].mean_green - target) <= tolerance * target;
        if (!inside)
            settled = -1;
        else if (settled < 0)
            settled = static_cast<int>(i);
    }
    return settled;
}

double TailMean(const std::vector<qvsim::FrameRecord>& frames, size_t n)
{
    double sum = 0;
    for (size_t i = frames.size() - n; i < frames.size(); ++i)
        sum += frames[i].mean_green;
    return sum / static_cast<double>(n);
}

// The scene lit `factor` times brighter until frame `at`, then as it is: from there the
// exposure starts `factor` times over (or under, below 1).
qvsim::Scene LitOff(qvsim::Scene scene, double factor, uint32_t at)
{
    qvsim::SceneChange back;
    back.frame = at;
    back.has_lux = true;
    back.lux = scene.illuminant.lux;
    scene.illuminant.lux *= factor;
    scene.script.insert(scene.script.begin(), back);
    return scene;
}

TEST(AeClosedLoop, SettlesFromTenTimesUnderAndOverWithoutOvershoot)
{
    constexpr uint32_t kStart = 40, kFrames = 120;
    for (const char* name : {"grey_card", "patches_d65", "two_faces"}) {
        SCOPED_TRACE(name);
        const qvsim::Scene scene = Load(name);
        for (double factor : {10.0, 0.1}) {
            SCOPED_TRACE(factor);
            auto loop = MakeLoop(LitOff(scene, factor, kStart));
            const std::vector<qvsim::FrameRecord> frames = loop->Run(kFrames);
            const double target = TailMean(frames, 20);
            const int settled = SettleFrame(frames, kStart, target, 0.05);
            std::printf("%s from 10x %s: settled %d frames after the change (mean %.3f)\n", name,
                        factor > 1 ? "under" : "over", settled - static_cast<int>(kStart), target);
            ASSERT_GE(settled, 0);
            EXPECT_LE(settled - static_cast<int>(kStart), 40);
            // No overshoot past 10 % on the way in.
            for (size_t i = kStart; i < frames.size(); ++i) {
                if (factor > 1.0)
                    EXPECT_LE(frames[i].mean_green, target * 1.1) << "frame " << i;
                else
                    EXPECT_GE(frames[i].mean_green, target * 0.9) << "frame " << i;
            }
        }
    }
}

TEST(AeClosedLoop, ALightStepOfFourTimesResettles)
{
    qvsim::Scene scene = Load("grey_card");
    qvsim::SceneChange down;
    down.frame = 50;
    down.has_lux = true;
    down.lux = scene.illuminant.lux / 4;
    qvsim::SceneChange up = down;
    up.frame = 110;
    up.lux = scene.illuminant.lux;
    scene.script = {down, up};
    auto loop = MakeLoop(scene);
    const std::vector<qvsim::FrameRecord> frames = loop->Run(170);
    // Each light level has its own settled mean (the metering brightens dim scenes less).
    const std::vector<qvsim::FrameRecord> first(frames.begin(), frames.begin() + 110);
    const int after_down = SettleFrame(first, 50, TailMean(first, 15), 0.05);
    const int after_up = SettleFrame(frames, 110, TailMean(frames, 15), 0.05);
    std::printf("light step /4 at frame 50: settled at %d; x4 at frame 110: settled at %d\n", after_down, after_up);
    ASSERT_GE(after_down, 0);
    ASSERT_GE(after_up, 0);
    EXPECT_LE(after_down - 50, 40);
    EXPECT_LE(after_up - 110, 40);
}

TEST(AeClosedLoop, FlickerIsFoundAndTheTimeLandsOnItsPeriod)
{
    // Bands show only while the exposure time is no whole number of light periods: the 60 Hz
    // scene is lit a little brighter, so that the exposure does not settle on 3 x 8333 us
    // before the bands were seen.
    const struct {
        const char* scene;
        double lux_factor;
        uint32_t mode;
        double period;
    } cases[] = {{"flicker_50hz", 1.0, 1, 10000.0}, {"flicker_60hz", 1.3, 2, 8333.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene);
        qvsim::Scene scene = Load(c.scene);
        scene.illuminant.lux *= c.lux_factor;
        auto loop = MakeLoop(scene);
        const std::vector<qvsim::FrameRecord> frames = loop->Run(90);
        int found = -1;
        for (const auto& f : frames)
            if (found < 0 && f.flicker_mode == c.mode)
                found = static_cast<int>(f.frame);
        std::printf("%s: detected at frame %d, final exposure %.0f us\n", c.scene, found, frames.back().exposure_us);
        ASSERT_GE(found, 0);
        EXPECT_EQ(frames.back().flicker_mode, c.mode);
        const double periods = frames.back().exposure_us / c.period;
        EXPECT_NEAR(periods, std::round(periods), 0.01);
    }
    auto steady = MakeLoop(Load("grey_card"));
    for (const auto& f : steady->Run(90))
        ASSERT_NE(f.flicker_mode == 1 || f.flicker_mode == 2, true) << "frame " << f.frame;
}

TEST(AeClosedLoop, LowLightReachesTheGainLimitWithoutOscillating)
{
    qvsim::Scene scene = Load("low_light");
    scene.illuminant.lux = 0.5;
    auto loop = MakeLoop(scene);
    const std::vector<qvsim::FrameRecord> frames = loop->Run(120);
    const qvsim::FrameRecord& last = frames.back();
    std::printf("0.5 lux: exposure %.0f us at gain %.2f x %.2f, mean %.3f\n", last.exposure_us, last.analog_gain,
                last.digital_gain, last.mean_green);
    EXPECT_GT(last.analog_gain * last.digital_gain, 15.0);
    // Steady: the last 30 frames keep one exposure.
    for (size_t i = frames.size() - 30; i < frames.size(); ++i)
        EXPECT_NEAR(frames[i].total_exposure, last.total_exposure, 0.02 * last.total_exposure) << "frame " << i;
}

TEST(AeClosedLoop, TheBacklitRoomIsMeteredNotTheWindow)
{
    auto loop = MakeLoop(Load("backlit_window"));
    const std::vector<qvsim::FrameRecord> frames = loop->Run(90);
    const qvsim::FrameRecord& last = frames.back();
    std::printf("backlit window: total %.0f, reference %.0f\n", last.total_exposure, last.truth.exposure_reference);
    // Exposed for the room, not for the window: above what puts the mean of both at 18 %.
    EXPECT_GT(last.total_exposure, last.truth.exposure_reference);
}

}  // namespace
