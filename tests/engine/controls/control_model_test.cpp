// The control interfaces on the engine that runs 3A on the simulated camera: what an
// application sets shows in what the camera then does.
#include <gtest/gtest.h>

#include <windows.h>
#include <mfapi.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "engine/setup/engine_3a.h"
#include "sim/isp_settings_from_buffer.h"
#include "sim/model/camera_model.h"
#include "sim/sim_driver.h"
#include "support/sim_engine_test.h"

namespace {

qvsim::Scene GreyCard(const char* light, double lux)
{
    qvsim::Scene s;
    s.illuminant.name = light;
    qvsim::IlluminantTemperature(light, &s.illuminant.cct);
    s.illuminant.lux = lux;
    s.background.texture.frequency = 60;
    s.background.texture.contrast = 0.2;
    return s;
}

constexpr ULONG kCameraControlFocus = 6;

// Matches the callback that SetIspReader takes, so the driver can turn an ISP buffer into model
// settings without this fixture handling the buffer.
bool ReadIsp(const uint8_t* buffer, size_t size, qvsim::IspSettings* settings)
{
    return Sim::IspSettingsFromBuffer(buffer, size, settings);
}

class ControlModelTest : public TestSupport::SimEngineTest {
protected:
    static void SetUpTestSuite() { StartSuite(L"qv_control_model"); }

    // Runs for the first camera and again from Restart, so it replaces both the model and the
    // engine. The model, the ISP reader and the focus property are in place before Init, and the
    // stream starts only once Init has succeeded.
    void StartOn(const qvsim::Scene& scene)
    {
        driver->SetCallLog(false);
        model = std::make_shared<qvsim::CameraModel>(scene);
        driver->AttachModel(model);
        driver->SetIspReader(&ReadIsp);
        // A module with a focus lens.
        driver->SetPropertyValue(PROPSETID_VIDCAP_CAMERACONTROL, kCameraControlFocus,
                                 std::vector<uint8_t>(sizeof(Driver::StandardControlRecord), 0));
        engine.reset(new Engine::CAdvCI3A(nullptr));
        ASSERT_EQ(S_OK, engine->Init(driver));
        driver->StartStreamAt(0, 30);
        DeliverNotices(*engine);
    }
    // The engine is null if the test never reached StartOn. It goes before the base class tears
    // down, because it was initialised on the driver inherited from there.
    void TearDown() override
    {
        if (engine)
            engine->Uninit();
        engine.reset();
        SimEngineTest::TearDown();
    }
    // A second camera: a new driver and engine.
    void Restart(const qvsim::Scene& scene)
    {
        // Needs an earlier StartOn, as the engine is used unchecked. The engine is shut down and
        // destroyed before the old driver's reference is released.
        engine->Uninit();
        engine.reset();
        driver->Release();
        driver = new Sim::SimCameraDriver();
        StartOn(scene);
    }
    // Time moves only here: each step has the driver produce one statistics frame, then tells the
    // engine about it on the same thread.
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(S_OK, driver->NextStatisticsFrame());
            engine->OnStatisticsEvent();
        }
    }
    // The mean green of the next frames.
    double SettledMean(int n)
    {
        // Advances the camera by n frames itself, so n must be above zero. It does not wait for
        // exposure to settle; callers run Frames first.
        double sum = 0;
        for (int i = 0; i < n; ++i) {
            Frames(1);
            sum += model->Last().mean_green;
        }
        return sum / n;
    }
    Sim::CameraSample Sample()
    {
        Sim::CameraSample s;
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(driver->SampleCamera(&s));
        return s;
    }

    std::shared_ptr<qvsim::CameraModel> model;
    std::unique_ptr<Engine::CAdvCI3A> engine;
};

TEST_F(ControlModelTest, EvPlusOneDoublesTheSettledMean)
{
    StartOn(GreyCard("D65", 300));
    Frames(90);
    const double before = SettledMean(10);
    ASSERT_EQ(S_OK, engine->ControlInterfaces().Ae().SetEVCompensation(1.0f));
    Frames(90);
    const double after = SettledMean(10);
    EXPECT_GT(before, 0.05);
    // One EV is a factor of two in exposure, so a ratio from 1.75 to 2.25 passes.
    EXPECT_NEAR(2.0, after / before, 0.25) << before << " -> " << after;
    std::printf("settled mean green %.4f -> %.4f (x%.2f)\n", before, after, after / before);
}

TEST_F(ControlModelTest, AWhiteBalancePresetMovesTheGainsToThePresets)
{
    // The gains automatic white balance settles on under tungsten light ...
    StartOn(GreyCard("A", 300));
    Frames(90);
    const Sim::CameraSample tungsten = Sample();

    // ... are those of the tungsten preset under daylight.
    Restart(GreyCard("D65", 300));
    Frames(90);
    const Sim::CameraSample daylight = Sample();
    ASSERT_EQ(S_OK, engine->ControlInterfaces().Awb().SetAWBMode(ADVCI_AWB_TUNGSTEN));
    Frames(90);
    const Sim::CameraSample preset = Sample();
    const double rb = [](const Sim::CameraSample& s) { return s.wbGains[2] / s.wbGains[1]; }(tungsten);
    const double rbDaylight = daylight.wbGains[2] / daylight.wbGains[1];
    const double rbPreset = preset.wbGains[2] / preset.wbGains[1];
    std::printf("B/R gain ratio: tungsten light %.3f, daylight %.3f, daylight with the tungsten preset %.3f\n", rb,
                rbDaylight, rbPreset);
    // The preset must cover over three quarters of the way from daylight to tungsten. With ratios
    // of 2.0 for tungsten and 1.0 for daylight, it must land between 1.75 and 2.25. Equal ratios
    // would fail, since the comparison is strict.
    EXPECT_LT(std::fabs(rbPreset - rb), 0.25 * std::fabs(rbDaylight - rb))
        << "B/R tungsten " << rb << " daylight " << rbDaylight << " preset " << rbPreset;
    // The lambda limits the 3A lock to the copy, so it is released before the checks run.
    const uint32_t cct = [&] {
        Sync::ScopedLock guard(engine->Lock3A());
        return engine->Loop().WhiteBalanceCopy().cct;
    }();
    EXPECT_GE(cct, 2700u);
    EXPECT_LE(cct, 3100u);
}

TEST_F(ControlModelTest, AManualFocusMovesTheLensToItsPosition)
{
    qvsim::Scene scene = GreyCard("D65", 300);
    StartOn(scene);
    Frames(30);
    ASSERT_EQ(S_OK, engine->ControlInterfaces().Af().SetFocusMode(ADVCI_FOCUS_NEAREST));
    Frames(30);
    // The larger of the simulated module's two calibrated focus limits (880 near, 120 far).
    EXPECT_EQ(880, driver->LastLensPosition());
    EXPECT_EQ(880, Sample().lensPosition);
}

}  // namespace
