// The started engine on the simulated module: requests an application sets reach the 3A inputs
// and runtime records the next iteration reads, through the driver's event and the work queue.
#include <gtest/gtest.h>

#include <mfapi.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "engine/setup/engine_3a.h"
#include "engine/setup/engine_environment.h"
#include "sim/sim_driver.h"
#include "sim/sim_driver_requests.h"
#include "support/sim_engine_test.h"

namespace {

class PropertyEngineTest : public TestSupport::SimEngineTest {
protected:
    static void SetUpTestSuite() { StartSuite(L"qv_property_engine"); }
};

TEST_F(PropertyEngineTest, RequestsReachTheNextIterationsInputs)
{
    Engine::CAdvCI3A engine(nullptr);
    ASSERT_EQ(S_OK, engine.Init(driver));
    ASSERT_EQ(S_OK, engine.Start(MFASYNC_CALLBACK_QUEUE_STANDARD, 0));
    const GUID unknown = {0x0badf00d, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    driver->PushPropertyRequest(Sim::StandardRequest(PROPSETID_VIDCAP_VIDEOPROCAMP, 13, 2, 2));
    driver->PushPropertyRequest(Sim::WordRequest(unknown, 0, 24, 1));
    driver->PushPropertyRequest(Sim::StandardRequest(PROPSETID_VIDCAP_VIDEOPROCAMP, 2, 21, 2));
    driver->PushPropertyRequest(Sim::StandardRequest(PROPSETID_VIDCAP_CAMERACONTROL, 4, -6, 2));
    ASSERT_EQ(S_OK, driver->QueuePropertyRequest(Sim::ExtendedRequest(11, 2, 3800, 1)));
    bool done = false;
    for (int i = 0; i < 300 && !done; ++i) {
        {
            Sync::ScopedLock guard(engine.Lock3A());
            done = engine.Properties().Dispatched() + engine.Properties().Dropped() == 5;
        }
        if (!done)
            Sleep(10);
    }
    ASSERT_TRUE(done);
    {
        Sync::ScopedLock guard(engine.Lock3A());
        Engine::FrameLoop& loop = engine.Loop();
        EXPECT_EQ(2u, loop.AeInput().flicker_mode);
        EXPECT_EQ(2u, engine.Controls().flickerMode);
        EXPECT_EQ(21, loop.MainParams().procamp_bytes[2]);
        EXPECT_EQ(21, loop.SecondParams().procamp_bytes[2]);
        EXPECT_EQ(155000 / 10, loop.AeInput().manual_exposure_time_us);
        EXPECT_EQ(8u, loop.AwbInput().mode);
        ASSERT_NE(nullptr, loop.AwbInput().manual_cct_range);
        EXPECT_EQ(3800u, loop.AwbInput().manual_cct_range[0]);
        EXPECT_EQ(1u, engine.Properties().Dropped());
    }
    // The driver got the exposure mode of the camera-control request back.
    Driver::PropertyRecord record;
    ASSERT_TRUE(driver->LastSubmitted(KSPROPERTYSETID_ExtendedCameraControl, 12, &record));
    uint64_t time = 0;
    std::memcpy(&time, reinterpret_cast<const uint8_t*>(&record) + 40, sizeof(time));
    EXPECT_EQ(155000u, time);
    engine.Uninit();
}

}  // namespace
