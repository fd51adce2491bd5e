// The flash still through the engine on the simulated driver and its camera model: a stream
// start, a still trigger with the flash on, and the frames until the engine's capture states
// send the trigger back and the driver fires the flash.
#include <gtest/gtest.h>

#include <windows.h>
#include <mfapi.h>

#include <memory>
#include <string>

#include "engine/setup/engine_3a.h"
#include "engine/setup/engine_environment.h"
#include "sim/model/camera_model.h"
#include "sim/sim_driver.h"
#include "sim/sim_driver_requests.h"
#include "support/sim_engine_test.h"

namespace {

qvsim::Scene DarkRoom()
{
    qvsim::Scene s;
    s.illuminant.name = "A";
    qvsim::IlluminantTemperature("A", &s.illuminant.cct);
    s.illuminant.lux = 10;
    return s;
}

class EngineStillTest : public TestSupport::SimEngineTest {
protected:
    static void SetUpTestSuite() { StartSuite(L"qv_engine_still"); }

    void SetUp() override
    {
        SimEngineTest::SetUp();
        driver->SetCallLog(false);
        driver->AttachModel(std::make_shared<qvsim::CameraModel>(DarkRoom()));
        ASSERT_EQ(S_OK, engine.Init(driver));
    }
    void TearDown() override
    {
        engine.Uninit();
        SimEngineTest::TearDown();
    }
    void Notifications() { DeliverNotices(engine); }
    void Frame() { StatisticsFrame(engine); }

    size_t StatisticsReads() const
    {
        return driver->CountCalls(Sim::KsKind::Method, Driver::KSMETHODSETID_3AData, Driver::k3ADataStatistics);
    }

    Engine::CAdvCI3A engine{nullptr};
};

TEST_F(EngineStillTest, AFlashStillIsReleasedThroughTheCaptureStatesAndLitByTheFlash)
{
    driver->StartStreamAt(0, 30);
    Notifications();
    EXPECT_EQ(0, engine.Queues().Notifications().CaptureMode());
    EXPECT_FALSE(engine.Queues().Notifications().ConfigurationInvalid());
    for (int i = 0; i < 10; ++i)
        Frame();

    driver->QueueFlashMode(true);
    driver->QueueStillTrigger();
    engine.OnPropertyEvent();
    EXPECT_TRUE(engine.Queues().Capture().Pending());
    EXPECT_EQ(0u, driver->StillTriggersReceived());  // kept, not passed on at once

    int frames = 0;
    bool preFlashStage = false;  // the runtime records carried the pre-flash to the ISP
    while (driver->StillTriggersReceived() == 0 && frames < 60) {
        Frame();
        preFlashStage = preFlashStage || engine.Loop().MainParams().flash_stage == 1;
        ++frames;
    }
    EXPECT_EQ(1u, driver->StillTriggersReceived());
    EXPECT_LE(frames, 40);
    EXPECT_EQ(1u, driver->FlashesFired());
    EXPECT_TRUE(preFlashStage);
    Frame();
    EXPECT_FALSE(engine.Queues().Capture().Pending());
    EXPECT_EQ(0u, engine.Loop().MainParams().flash_stage);
    uint64_t state = 0;
    EXPECT_EQ(S_OK, engine.GetFlashState(&state));
    EXPECT_EQ(3u, state);
}

TEST_F(EngineStillTest, AnExposureLockedByTheApplicationTakesTheStillWithoutAPreFlash)
{
    driver->StartStreamAt(0, 30);
    Notifications();
    for (int i = 0; i < 10; ++i)
        Frame();
    // Exposure automatic and locked, then the flash on and the trigger.
    ASSERT_EQ(S_OK, driver->QueuePropertyRequest(Sim::ExtendedRequest(12, 1 | 4, 0)));
    driver->QueueFlashMode(true);
    driver->QueueStillTrigger();
    engine.OnPropertyEvent();
    ASSERT_TRUE(engine.Queues().Capture().Pending());
    EXPECT_NE(uint32_t{Engine::StillCaptureStates::kPreFlash}, engine.Queues().Capture().State());
    int frames = 0;
    while (driver->StillTriggersReceived() == 0 && frames < 10) {
        EXPECT_EQ(0u, engine.Loop().MainParams().flash_stage);
        Frame();
        ++frames;
    }
    EXPECT_EQ(1u, driver->StillTriggersReceived());
    EXPECT_EQ(1, frames);
}

TEST_F(EngineStillTest, AStillWithoutTheFlashFiresNone)
{
    driver->StartStreamAt(0, 30);
    Notifications();
    for (int i = 0; i < 10; ++i)
        Frame();
    driver->QueueFlashMode(false);
    driver->QueueStillTrigger();
    engine.OnPropertyEvent();
    int frames = 0;
    while (driver->StillTriggersReceived() == 0 && frames < 60) {
        Frame();
        ++frames;
    }
    EXPECT_EQ(1u, driver->StillTriggersReceived());
    EXPECT_EQ(0u, driver->FlashesFired());
}

TEST_F(EngineStillTest, A60FpsStreamRuns3AOnOneFrameInThreeAndAFailedModeReadStopsIt)
{
    driver->StartStreamAt(0, 60);
    Notifications();
    // Skipped frames are not even read.
    std::string read;
    for (int i = 0; i < 9; ++i) {
        const size_t n = StatisticsReads();
        Frame();
        read += std::to_string(StatisticsReads() - n);
    }
    EXPECT_EQ("100100100", read);

    // A stream whose sensor mode cannot be read runs no 3A until the next start.
    driver->FailNext(Sim::KsKind::Method, Driver::KSMETHODSETID_3AData, Driver::k3ADataSensorMode, E_FAIL);
    driver->StartStreamAt(2, 30);
    Notifications();
    EXPECT_TRUE(engine.Queues().Notifications().ConfigurationInvalid());
    const size_t stopped = StatisticsReads();
    for (int i = 0; i < 6; ++i)
        Frame();
    EXPECT_EQ(stopped, StatisticsReads());
}

}  // namespace
