// The infrared channel's engine on the simulated driver, with module doubles in place of the
// 3A library and the ISP stage: when an iteration runs at all, what a frame without valid
// statistics does to the exposure ring, the time stamp check of the statistics read, and the
// exposure that reaches the sensor.
#include <gtest/gtest.h>

#include <windows.h>
#include <mfapi.h>

#include <cstring>
#include <vector>

#include "engine/converter/statistics_converter.h"
#include "engine/driver_protocol.h"
#include "engine/variants/engine_infrared.h"
#include "sim/model/camera_model.h"
#include "sim/sim_driver.h"
#include "tests/engine/loop/loop_doubles.h"

namespace {

using Engine::CAdvCI3AIR;
using LoopTest::IspDouble;
using LoopTest::ModuleScript;

// One frame of the camera model as the infrared channel's record: the same header and grids,
// the valid flag set.
std::vector<uint8_t> InfraredRecord(uint8_t valid)
{
    static const std::vector<uint8_t> model = [] {
        qvsim::ModelConfig config;
        config.noise = false;
        qvsim::CameraModel camera(qvsim::Scene{}, config);
        return camera.NextFrame().statistics;
    }();
    std::vector<uint8_t> record = model;
    record.resize(Driver::kStatisticsBufferSize, 0);
    record[CAdvCI3AIR::kValidFlag] = valid;
    return record;
}

class InfraredEngine : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(S_OK, MFStartup(MF_VERSION, MFSTARTUP_LITE)); }
    static void TearDownTestSuite() { MFShutdown(); }

    void SetUp() override
    {
        LoopTest::Script() = &script;
        driver = new Sim::SimCameraDriver();
        driver->SetInfraredStatistics(InfraredRecord(1));
        ASSERT_EQ(0, converter.Init());
        ASSERT_EQ(S_OK, engine.InitForDriver(driver));
        Engine::InfraredLibraries libraries;
        libraries.oxa = reinterpret_cast<qv_oxa_handle*>(&script);  // the doubles never read it
        libraries.api = &LoopTest::DoubleApi();
        libraries.isp = &isp;
        libraries.converter = &converter;
        engine.BindLibraries(libraries);
    }
    void TearDown() override
    {
        engine.Uninit();
        converter.Deinit();
        driver->Release();
        LoopTest::Script() = nullptr;
    }
    void Running()
    {
        engine.SetStreamState(2);
        ASSERT_EQ(S_OK, engine.Start());
    }
    void Frame(uint8_t valid = 1)
    {
        std::vector<uint8_t> record = InfraredRecord(valid);
        std::memcpy(record.data() + CAdvCI3AIR::kTimestamp, &time, sizeof(time));
        time += 333333;
        driver->SetInfraredStatistics(record);
        engine.OnStatisticsEvent();
    }
    size_t ExposuresAtSensor() const
    {
        return driver->CountCalls(Sim::KsKind::Property, Driver::KSPROPSETID_SensorControl,
                                  Driver::kSensorControlExposureSet);
    }

    ModuleScript script;
    Sim::SimCameraDriver* driver = nullptr;
    qv::Hemvo2500_StatisticsConverter converter;
    IspDouble isp;
    CAdvCI3AIR engine{nullptr, nullptr};
    int64_t time = 1000000;
};

TEST_F(InfraredEngine, NothingRunsWhilePausedOrWithoutARunningColourStream)
{
    struct Case {
        const char* name;
        int32_t streamState;
        bool pause;
    };
    for (const Case& c : {Case{"before any stream", -1, false}, Case{"still stream", 1, false},
                          Case{"paused", 2, true}}) {
        SCOPED_TRACE(c.name);
        engine.SetStreamState(c.streamState);
        ASSERT_EQ(S_OK, engine.Start());
        if (c.pause)
            engine.Pause();
        const int ae = script.ae;
        const int statistics = script.statistics;
        Frame();
        EXPECT_EQ(driver->InfraredReads(), 0u);
        EXPECT_EQ(script.statistics, statistics);
        EXPECT_EQ(script.ae, ae);
        EXPECT_EQ(engine.Iterations(), 0u);
    }
    // A new video stream starts the paused engine again.
    engine.SetStreamState(2);
    EXPECT_EQ(engine.RunState(), CAdvCI3AIR::kRunning);
    Frame();
    EXPECT_EQ(driver->InfraredReads(), 1u);
    EXPECT_EQ(engine.Iterations(), 1u);
}

TEST_F(InfraredEngine, StatisticsWithoutTheValidFlagRunNo3AAndMoveTheRingOnByTwo)
{
    Running();
    Frame();  // a valid frame first: the ring's refill after the start is behind it
    const uint32_t depth = engine.GetRingDepth();
    const int32_t before = engine.Results().Index();
    const int ae = script.ae, statistics = script.statistics, runs = isp.runs[0];
    Frame(0);
    EXPECT_EQ(engine.Results().Index(), static_cast<int32_t>((before + 2) % depth));
    EXPECT_EQ(script.ae, ae);
    EXPECT_EQ(script.statistics, statistics);
    EXPECT_EQ(isp.runs[0], runs);
    // A valid frame afterwards runs the whole iteration again.
    Frame(1);
    EXPECT_EQ(script.statistics, statistics + 1);
    EXPECT_EQ(script.ae, ae + 1);
    EXPECT_EQ(isp.runs[0], runs + 1);
    EXPECT_EQ(isp.lastCount, 1);
}

TEST_F(InfraredEngine, TheStatisticsReadNeedsATimeStampAboveZero)
{
    Running();
    struct Case {
        int64_t stamp;
        HRESULT driverAnswer;
        HRESULT expected;
    };
    for (const Case& c : {Case{5, S_OK, S_OK}, Case{0, S_OK, E_UNEXPECTED}, Case{-4, S_OK, E_UNEXPECTED},
                          Case{5, E_FAIL, E_FAIL}}) {
        std::vector<uint8_t> record = InfraredRecord(1);
        std::memcpy(record.data() + CAdvCI3AIR::kTimestamp, &c.stamp, sizeof(c.stamp));
        driver->SetInfraredStatistics(record);
        if (c.driverAnswer != S_OK)
            driver->FailNext(Sim::KsKind::Method, Driver::KSMETHODSETID_3AData, CAdvCI3AIR::k3ADataInfraredStatistics,
                             c.driverAnswer);
        EXPECT_EQ(engine.FetchStatistics(), c.expected) << c.stamp;
    }
    // A frame whose read fails is dropped: no 3A.
    const int ae = script.ae;
    std::vector<uint8_t> record = InfraredRecord(1);
    const int64_t zero = 0;
    std::memcpy(record.data() + CAdvCI3AIR::kTimestamp, &zero, sizeof(zero));
    driver->SetInfraredStatistics(record);
    engine.OnStatisticsEvent();
    EXPECT_EQ(script.ae, ae);
}

TEST_F(InfraredEngine, AnUnchangedSensorExposureIsNotSentAgainUnlessForced)
{
    Running();  // the start's run is forced: its exposure goes out
    EXPECT_EQ(ExposuresAtSensor(), 1u);
    Frame();
    Frame();
    EXPECT_EQ(ExposuresAtSensor(), 1u);
    // The doubles' time changes every run; only the sensor's codes count.
    script.sensors[0].fine_integration_time = 7;
    Frame();
    EXPECT_EQ(ExposuresAtSensor(), 2u);
    uint8_t sent[20] = {};
    ASSERT_TRUE(driver->LastSensorExposure(sent));
    uint16_t fine = 0, coarse = 0;
    uint64_t time100ns = 0;
    std::memcpy(&fine, sent, 2);
    std::memcpy(&coarse, sent + 2, 2);
    std::memcpy(&time100ns, sent + 12, 8);
    EXPECT_EQ(fine, 7);
    EXPECT_EQ(coarse, 100);
    EXPECT_EQ(time100ns, static_cast<uint64_t>(script.exposures[0].exposure_time_us) * 10u);
    Frame();
    EXPECT_EQ(ExposuresAtSensor(), 2u);
    // A new start forces it out again.
    ASSERT_EQ(S_OK, engine.Start());
    EXPECT_EQ(ExposuresAtSensor(), 3u);
}

}  // namespace
