// The flash still through the engine on the simulated driver and its camera model: a stream
// start, a still trigger with the flash on, and the frames until the engine's capture states
// send the trigger back and the driver fires the flash.
#include <gtest/gtest.h>

#include <windows.h>
#include <mfapi.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/capture/photo_sequence.h"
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

// A two-frame photo sequence as the driver holds it: frame 0 with the flash on, frame 1 with a
// 10 ms exposure.
std::vector<uint8_t> FlashThenExposureList()
{
    std::vector<uint8_t> list(Engine::kSequenceListStart, 0);
    auto put32 = [&list](size_t at, uint32_t v) { std::memcpy(list.data() + at, &v, 4); };
    auto put64 = [&list](size_t at, uint64_t v) { std::memcpy(list.data() + at, &v, 8); };
    const struct {
        uint32_t type;
        uint64_t flags, value;
    } items[] = {{Engine::kSequenceItemFlash, 1, 0},
                 {Engine::kSequenceItemExposureTime, Engine::kSequenceFlagManual, 100000}};
    for (const auto& item : items) {
        const size_t start = list.size();
        list.resize(start + Engine::kSequenceFrameHeader + 24, 0);
        put32(start, Engine::kSequenceFrameHeader + 24);
        put32(start + 8, 1);
        put32(start + 16, 24);
        put32(start + 20, item.type);
        put64(start + 24, item.flags);
        put64(start + 32, item.value);
    }
    put32(0, static_cast<uint32_t>(list.size()));
    put32(4, 2);
    return list;
}

TEST_F(EngineStillTest, APhotoSequenceWithAFlashFrameIsPreparedByTheFlashStatesAndPlaysToItsEnd)
{
    driver->StartStreamAt(0, 30);
    Notifications();
    for (int i = 0; i < 10; ++i)
        Frame();
    const int32_t flashModeBefore = engine.Loop().AeInput().flash_mode;

    const std::vector<uint8_t> list = FlashThenExposureList();
    Sim::KsReply reply;
    reply.payload = list;
    driver->ScriptNext(Sim::KsKind::Method, Driver::KSMETHODSETID_3AData, Driver::k3ADataPhotoSequenceList, reply);
    const uint32_t value[2] = {static_cast<uint32_t>(list.size()), 2};
    ASSERT_EQ(S_OK, driver->QueuePropertyRequest(Sim::RecordRequest(Driver::KSPROPSETID_VariablePhotoSequence,
                                                                   Driver::kVariablePhotoSequenceSet, 24, value,
                                                                   sizeof(value))));
    ASSERT_EQ(S_OK, driver->QueuePropertyRequest(Sim::WordRequest(PROPSETID_VIDCAP_VIDEOCONTROL, 3, 28,
                                                                 Driver::kVideoModeStartSequence)));
    engine.OnPropertyEvent();
    ASSERT_TRUE(engine.PhotoSequence().Active());
    ASSERT_EQ(uint32_t{Engine::kSequenceLoad}, engine.PhotoSequence().State());

    bool preFlash = false, playedFrameOne = false, finishing = false;
    uint64_t loadedWith = 0, finishedWith = 0;  // the statistics timestamp the 3A last took
    uint64_t finishedFrame = 0;                 // and the count of statistics it took
    int frames = 0;
    do {
        Frame();
        const uint64_t taken = engine.Loop().StatisticsInput().timestamp;
        if (frames == 0)
            loadedWith = taken;
        const uint64_t handed = engine.Loop().StatisticsInput().frame_id;
        if (engine.PhotoSequence().State() == Engine::kSequenceFinish) {
            // Every later finish frame leaves the 3A on the statistics the sequence started on.
            if (!finishing)
                finishedWith = taken;
            else
                EXPECT_EQ(finishedFrame, handed) << frames;
            finishing = true;
            finishedFrame = handed;
        }
        preFlash = preFlash || engine.Loop().MainParams().flash_stage == Engine::StillCaptureStates::kPreFlashField;
        playedFrameOne = playedFrameOne || (engine.PhotoSequence().State() == Engine::kSequenceFrame &&
                                            engine.PhotoSequence().FrameIndex() == 1);
        ++frames;
    } while (engine.PhotoSequence().State() != Engine::kSequenceIdle && frames < 120);
    EXPECT_EQ(uint32_t{Engine::kSequenceIdle}, engine.PhotoSequence().State());
    EXPECT_TRUE(preFlash);  // the flash frame was metered with the pre-flash
    EXPECT_TRUE(playedFrameOne);
    EXPECT_EQ(0u, driver->StillTriggersReceived());  // the sequence sends its own frames
    EXPECT_EQ(0u, engine.Loop().MainParams().flash_stage);
    // The frame's flash item did not outlive the sequence, and the finish handed the last
    // played exposure on.
    EXPECT_EQ(flashModeBefore, engine.Loop().AeInput().flash_mode);
    EXPECT_TRUE(engine.SequenceEngine().ResultHandedOver());
    // The statistics of the frame the sequence started on went to the 3A again at its end and
    // stayed there through the finish SETs.
    EXPECT_NE(0u, loadedWith);
    EXPECT_TRUE(finishing);
    EXPECT_EQ(loadedWith, finishedWith);
}

TEST_F(EngineStillTest, AStillStreamTriggerGoesOutWhileAPhotoSequenceListIsHeldButNotPlaying)
{
    driver->StartStreamAt(1, 30);
    Notifications();
    const std::vector<uint8_t> list = FlashThenExposureList();
    Sim::KsReply reply;
    reply.payload = list;
    driver->ScriptNext(Sim::KsKind::Method, Driver::KSMETHODSETID_3AData, Driver::k3ADataPhotoSequenceList, reply);
    const uint32_t value[2] = {static_cast<uint32_t>(list.size()), 2};
    ASSERT_EQ(S_OK, driver->QueuePropertyRequest(Sim::RecordRequest(Driver::KSPROPSETID_VariablePhotoSequence,
                                                                   Driver::kVariablePhotoSequenceSet, 24, value,
                                                                   sizeof(value))));
    driver->QueueStillTrigger();
    engine.OnPropertyEvent();
    ASSERT_TRUE(engine.PhotoSequence().Active());
    EXPECT_EQ(1u, driver->StillTriggersReceived());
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
