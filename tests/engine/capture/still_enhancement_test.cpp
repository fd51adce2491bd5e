// The HDR and low-light stills through the engine on the simulated driver: the features made at
// Init from the installed factory, the driver's configuration requests, the still trigger, and
// the driver's notice that the still's frames are in, each reaching the driver as the capture
// session's requests; the merged frame handed back.
#include <gtest/gtest.h>

#include <windows.h>
#include <mfapi.h>
#include <wrl/client.h>

#include <memory>

#include "base/camera_defs.h"
#include "engine/driver_protocol.h"
#include "engine/setup/engine_3a.h"
#include "engine/still_enhancement_services.h"
#include "features/still_enhancements.h"
#include "sim/model/camera_model.h"
#include "sim/sim_driver.h"
#include "support/sim_engine_test.h"

namespace {

constexpr uint32_t kW = 640, kH = 480;

// CpSession requests: 0 session state, 3 input buffers, 1 output buffer, 2 result, 4 end.
struct SessionCalls {
    size_t state, inputs, output, result, end;
    bool operator==(const SessionCalls& o) const
    {
        return state == o.state && inputs == o.inputs && output == o.output && result == o.result && end == o.end;
    }
};
std::ostream& operator<<(std::ostream& os, const SessionCalls& c)
{
    return os << "{state " << c.state << ", inputs " << c.inputs << ", output " << c.output << ", result "
              << c.result << ", end " << c.end << "}";
}

class StillEnhancementEngineTest : public TestSupport::SimEngineTest {
protected:
    static void SetUpTestSuite() { StartSuite(L"qv_engine_still_enhancement"); }

    void SetUp() override
    {
        SimEngineTest::SetUp();
        driver->SetCallLog(false);
        qvsim::Scene room;
        room.illuminant.lux = 300;
        driver->AttachModel(std::make_shared<qvsim::CameraModel>(room));
    }
    void TearDown() override
    {
        engine.Uninit();
        Engine::SetStillEnhancementFactory(nullptr);
        // Every buffer and the API session the features opened are given back.
        EXPECT_EQ(0u, driver->CpSession().LiveBuffers());
        EXPECT_FALSE(driver->CpSession().ApiSessionOpen());
        SimEngineTest::TearDown();
    }
    void Start(bool withFactory)
    {
        Engine::SetStillEnhancementFactory(withFactory ? &Features::CreateStillEnhancements : nullptr);
        ASSERT_EQ(S_OK, engine.Init(driver));
        Microsoft::WRL::ComPtr<IMFMediaType> type;
        ASSERT_EQ(S_OK, MFCreateMediaType(&type));
        type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
        type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_NV12);
        MFSetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, kW, kH);
        engine.SetEnhancementMediaType(kPinImage, type.Get());
        driver->StartStreamAt(0, 30);
        Notifications();
        for (int i = 0; i < 5; ++i)
            Frame();
    }
    void Notifications() { DeliverNotices(engine); }
    void Frame() { StatisticsFrame(engine); }
    // The trigger goes in; frames run until the capture states give it back to the driver.
    void TriggerAndRelease()
    {
        const uint32_t before = driver->StillTriggersReceived();
        driver->QueueStillTrigger();
        engine.OnPropertyEvent();
        for (int frames = 0; driver->StillTriggersReceived() == before && frames < 60; ++frames)
            Frame();
        ASSERT_EQ(before + 1, driver->StillTriggersReceived());
    }
    SessionCalls Calls() const
    {
        auto n = [this](ULONG id) {
            return driver->CountCalls(Sim::KsKind::Method, Driver::KSMETHODSETID_CpSession, id);
        };
        return {n(0), n(3), n(1), n(2), n(4)};
    }

    Engine::CAdvCI3A engine{nullptr};
};

TEST_F(StillEnhancementEngineTest, TheFeaturesAreMadeAtInitOnlyFromAnInstalledFactory)
{
    Start(false);
    EXPECT_EQ(nullptr, engine.StillEnhancements());
    // Without them the requests, the trigger and the still notice reach no capture session.
    driver->QueueHdrConfig(1);
    driver->QueueLowLightConfig(1);
    engine.OnPropertyEvent();
    TriggerAndRelease();
    driver->QueueNotice(Driver::KSNOTIFY_P6D0E9971, 0);
    Notifications();
    EXPECT_EQ((SessionCalls{0, 0, 0, 0, 0}), Calls());
    EXPECT_EQ(0u, driver->QueuedNotifications());
    EXPECT_EQ(1u, engine.StillRoad().LowLightMode());
}

TEST_F(StillEnhancementEngineTest, AnHdrStillIsPreparedAtTheTriggerAndMergedWhenItsFramesAreIn)
{
    Start(true);
    ASSERT_NE(nullptr, engine.StillEnhancements());
    driver->QueueHdrConfig(1);
    engine.OnPropertyEvent();
    EXPECT_TRUE(engine.StillEnhancements()->HdrEnabled());
    EXPECT_EQ((SessionCalls{0, 0, 0, 0, 0}), Calls());

    TriggerAndRelease();
    // Prepared at the trigger: the session enabled and the three buffers handed over.
    EXPECT_EQ((SessionCalls{1, 1, 0, 0, 0}), Calls());
    EXPECT_TRUE(driver->CpSession().HasInputs());
    // The driver took the brackets and says so; the engine merges with its tone curves.
    EXPECT_EQ(1u, driver->QueuedNotifications());
    Notifications();
    EXPECT_EQ((SessionCalls{1, 1, 1, 1, 1}), Calls());
    Sim::SimCpSession::Result result;
    ASSERT_TRUE(driver->CpSession().LastResult(&result));
    EXPECT_TRUE(result.fromOutput);  // the merge, not the fallback bracket
    EXPECT_EQ(0u, result.copyFlag);
    EXPECT_EQ(kW, result.width);
    EXPECT_EQ(0u, driver->CpSession().LiveBuffers());

    // Each still opens its own session.
    TriggerAndRelease();
    Notifications();
    EXPECT_EQ((SessionCalls{2, 2, 2, 2, 2}), Calls());
}

TEST_F(StillEnhancementEngineTest, ALowLightStillIsArmedAtTheTriggerWithTheFlashKeptOffAndMerged)
{
    Start(true);
    driver->QueueLowLightConfig(1);
    engine.OnPropertyEvent();
    EXPECT_TRUE(engine.StillEnhancements()->UllActive());
    // The capture mode opens the session: buffers handed over before any trigger.
    driver->QueueNotice(Driver::KSNOTIFY_P78DD1F73, 1);
    Notifications();
    EXPECT_EQ((SessionCalls{1, 1, 0, 0, 0}), Calls());
    EXPECT_TRUE(driver->CpSession().SessionEnabled());

    // With the flash on, the armed capture takes no pre-flash.
    driver->QueueFlashMode(true);
    engine.OnPropertyEvent();
    driver->QueueStillTrigger();
    engine.OnPropertyEvent();
    EXPECT_TRUE(engine.StillRoad().LowLightArmed());
    EXPECT_NE(uint32_t{Engine::StillCaptureStates::kPreFlash}, engine.Queues().Capture().State());
    for (int frames = 0; driver->StillTriggersReceived() == 0 && frames < 60; ++frames)
        Frame();
    ASSERT_EQ(1u, driver->StillTriggersReceived());

    Notifications();
    EXPECT_FALSE(engine.StillRoad().LowLightArmed());
    EXPECT_EQ((SessionCalls{1, 1, 1, 1, 1}), Calls());
    Sim::SimCpSession::Result result;
    ASSERT_TRUE(driver->CpSession().LastResult(&result));
    EXPECT_TRUE(result.fromOutput);
    // The capture mode's end finds the session already released by the merge.
    driver->QueueNotice(Driver::KSNOTIFY_P78DD1F73, 0);
    Notifications();
    EXPECT_EQ(0u, driver->CpSession().LiveBuffers());
}

TEST_F(StillEnhancementEngineTest, AStillNoticeWithNeitherFeatureConfiguredMergesNothingAndDrainingGoesOn)
{
    Start(true);
    driver->QueueNotice(Driver::KSNOTIFY_P6D0E9971, 0);
    driver->QueueNotice(Driver::KSNOTIFY_P78DD1F73, 1);
    Notifications();
    EXPECT_EQ(0u, driver->QueuedNotifications());
    EXPECT_EQ((SessionCalls{0, 0, 0, 0, 0}), Calls());
    // A trigger arms no low-light capture while its mode is 0: the flash still takes its
    // pre-flash.
    driver->QueueLowLightConfig(0);
    driver->QueueFlashMode(true);
    engine.OnPropertyEvent();
    driver->QueueStillTrigger();
    engine.OnPropertyEvent();
    EXPECT_FALSE(engine.StillRoad().LowLightArmed());
    EXPECT_EQ(uint32_t{Engine::StillCaptureStates::kPreFlash}, engine.Queues().Capture().State());
    for (int frames = 0; driver->StillTriggersReceived() == 0 && frames < 60; ++frames)
        Frame();
    ASSERT_EQ(1u, driver->StillTriggersReceived());
    EXPECT_EQ((SessionCalls{0, 0, 0, 0, 0}), Calls());
}

}  // namespace
