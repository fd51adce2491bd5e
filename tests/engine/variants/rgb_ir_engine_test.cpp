// The RGB-IR camera (device kind 9): the colour engine makes the infrared engine beside it,
// and both run at once on the multithreaded queue. Colour and infrared statistics events come
// interleaved with stream starts and stops, which reach the infrared engine from the colour
// engine's notification handler: the two engines must never wait on each other's lock.
#include <gtest/gtest.h>

#include <windows.h>
#include <mfapi.h>

#include <cstring>
#include <vector>

#include "engine/setup/engine_3a.h"
#include "engine/variants/engine_infrared.h"
#include "sim/model/camera_model.h"
#include "sim/sim_driver.h"
#include "support/sim_engine_test.h"

namespace {

const std::vector<uint8_t>& ModelStatistics()
{
    static const std::vector<uint8_t> buffer = [] {
        qvsim::ModelConfig config;
        config.noise = false;
        qvsim::CameraModel model(qvsim::Scene{}, config);
        return model.NextFrame().statistics;
    }();
    return buffer;
}

class RgbIrEngineTest : public TestSupport::SimEngineTest {
protected:
    static void SetUpTestSuite() { StartSuite(L"qv_engine_rgb_ir"); }

    void SetUp() override
    {
        SimEngineTest::SetUp();
        driver->SetDeviceKind(9);
        driver->SetStatistics(ModelStatistics());
        std::vector<uint8_t> infrared = ModelStatistics();
        infrared.resize(Driver::kStatisticsBufferSize, 0);
        infrared[Engine::CAdvCI3AIR::kValidFlag] = 1;
        driver->SetInfraredStatistics(infrared);
    }

    static uint32_t InfraredIterations(Engine::CAdvCI3AIR* ir)
    {
        Engine::ScopedLock guard(ir->Lock());
        return ir->Iterations();
    }
    static uint32_t ColourIterations(Engine::CAdvCI3A& engine)
    {
        Engine::ScopedLock guard(engine.Lock3A());
        return engine.Loop().Iterations();
    }
};

TEST_F(RgbIrEngineTest, KindNineMakesTheInfraredEngineOnItsOwnEventAndTuning)
{
    Engine::CAdvCI3A engine(nullptr);
    ASSERT_EQ(S_OK, engine.Init(driver));
    Engine::CAdvCI3AIR* ir = engine.InfraredEngine();
    ASSERT_NE(ir, nullptr);
    EXPECT_TRUE(driver->IsEventEnabled(Driver::KSEVENTSETID_IrStatistics));
    EXPECT_TRUE(ir->EventEnabled());
    EXPECT_EQ(ir->StreamState(), -1);
    engine.Uninit();
    EXPECT_FALSE(driver->IsEventEnabled(Driver::KSEVENTSETID_IrStatistics));

    // Other kinds get none.
    Sim::SimCameraDriver* main = new Sim::SimCameraDriver();
    {
        Engine::CAdvCI3A colour(nullptr);
        ASSERT_EQ(S_OK, colour.Init(main));
        EXPECT_EQ(colour.InfraredEngine(), nullptr);
        EXPECT_FALSE(main->IsEventEnabled(Driver::KSEVENTSETID_IrStatistics));
    }
    main->Release();
}

TEST_F(RgbIrEngineTest, ColourAndInfraredEventsInterleavedOnTheMultithreadedQueue)
{
    Engine::CAdvCI3A engine(nullptr);
    ASSERT_EQ(S_OK, engine.Init(driver));
    Engine::CAdvCI3AIR* ir = engine.InfraredEngine();
    ASSERT_NE(ir, nullptr);
    ASSERT_EQ(S_OK, engine.Start(MFASYNC_CALLBACK_QUEUE_MULTITHREADED, 0));
    ASSERT_EQ(S_OK, driver->StartStream(2));
    for (int i = 0; i < 200 && ir->StreamState() != 2; ++i)
        Sleep(5);
    ASSERT_EQ(ir->StreamState(), 2);

    constexpr int kFrames = 1000;
    for (int frame = 0; frame < kFrames; ++frame) {
        driver->NextStatisticsFrame();
        driver->NextInfraredFrame();
        if (frame % 100 == 50) {
            // A stop pauses the infrared engine under the 3A lock; the start after it resumes it.
            driver->QueueNotice(Driver::KSNOTIFY_PBC84FE62, 0);
            driver->StartStream(2);
        }
        if (frame % 4 == 0)
            Sleep(1);
    }
    // Both handlers keep running: a deadlock would leave one of them stopped for good.
    const uint32_t colour = ColourIterations(engine);
    const uint32_t infrared = InfraredIterations(ir);
    driver->NextStatisticsFrame();
    driver->NextInfraredFrame();
    bool moved = false;
    for (int i = 0; i < 400 && !moved; ++i) {
        Sleep(5);
        moved = ColourIterations(engine) > colour && InfraredIterations(ir) > infrared;
    }
    EXPECT_TRUE(moved);
    EXPECT_GT(infrared, 0u);
    EXPECT_GT(colour, 0u);
    EXPECT_EQ(ir->RunState(), Engine::CAdvCI3AIR::kRunning);
    // The infrared exposure reached the sensor and the colour engine's exposure input.
    EXPECT_GT(ir->ExposuresSent(), 0u);
    engine.Uninit();
}

}  // namespace
