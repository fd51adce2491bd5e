// The started engine on the simulated module: requests an application sets reach the 3A inputs
// and runtime records the next iteration reads, through the driver's event and the work queue.
#include <gtest/gtest.h>

#include <mfapi.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <vector>
#include <cwchar>
#include <string>

#include "engine/queues/property_queue.h"
#include "engine/setup/engine_3a.h"
#include "engine/setup/engine_environment.h"
#include "engine/stabilisation/stabilisation.h"
#include "qv/qv_dvs.h"
#include "sim/model/camera_model.h"
#include "sim/sim_driver.h"
#include "sim/sim_driver_requests.h"
#include "support/sim_engine_test.h"

namespace {

class PropertyEngineTest : public TestSupport::SimEngineTest {
protected:
    // The test framework calls this once per test suite. The fixtures derived from this class
    // inherit it, so their suites are set up the same way.
    static void SetUpTestSuite() { StartSuite(L"qv_property_engine"); }
};

TEST_F(PropertyEngineTest, RequestsReachTheNextIterationsInputs)
{
    Engine::CAdvCI3A engine(nullptr);
    ASSERT_EQ(S_OK, engine.Init(driver));
    // After this call requests are handled on a Media Foundation work queue, so the test has to
    // wait for them and read engine state under the 3A lock.
    ASSERT_EQ(S_OK, engine.Start(MFASYNC_CALLBACK_QUEUE_STANDARD, 0));
    const GUID unknown = {0x0badf00d, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    driver->PushPropertyRequest(Sim::StandardRequest(PROPSETID_VIDCAP_VIDEOPROCAMP, 13, 2, 2));
    // Second of five on purpose: the three requests behind it still have to arrive, which shows
    // that a dropped request does not hold up the queue.
    driver->PushPropertyRequest(Sim::WordRequest(unknown, 0, 24, 1));
    driver->PushPropertyRequest(Sim::StandardRequest(PROPSETID_VIDCAP_VIDEOPROCAMP, 2, 21, 2));
    driver->PushPropertyRequest(Sim::StandardRequest(PROPSETID_VIDCAP_CAMERACONTROL, 4, -6, 2));
    ASSERT_EQ(S_OK, driver->QueuePropertyRequest(Sim::ExtendedRequest(11, 2, 3800, 1)));
    bool done = false;
    // Waits at most 300 times 10 ms, about three seconds, and ends early once all requests are
    // accounted for.
    for (int i = 0; i < 300 && !done; ++i) {
        {
            Sync::ScopedLock guard(engine.Lock3A());
            // Four dispatched plus one dropped makes 5. The guard's scope closes before the sleep;
            // sleeping with the lock held would keep the work queue from making progress.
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
        // Main and second parameters are separate blocks, so the value has to be written to both.
        EXPECT_EQ(21, loop.SecondParams().procamp_bytes[2]);
        EXPECT_EQ(155000 / 10, loop.AeInput().manual_exposure_time_us);
        // A colour temperature request switches the module to mode 8 and passes the value through
        // a range pointer, which is checked before it is read.
        EXPECT_EQ(8u, loop.AwbInput().mode);
        ASSERT_NE(nullptr, loop.AwbInput().manual_cct_range);
        EXPECT_EQ(3800u, loop.AwbInput().manual_cct_range[0]);
        EXPECT_EQ(1u, engine.Properties().Dropped());
    }
    // The driver got the exposure mode of the camera-control request back.
    Driver::PropertyRecord record;
    ASSERT_TRUE(driver->LastSubmitted(KSPROPERTYSETID_ExtendedCameraControl, 12, &record));
    uint64_t time = 0;
    // The time lies 40 bytes into the record and is ten times the figure AE receives: 155000 here
    // against 15500 microseconds there.
    std::memcpy(&time, reinterpret_cast<const uint8_t*>(&record) + 40, sizeof(time));
    EXPECT_EQ(155000u, time);
    // Called after the guard above has gone out of scope, so the engine is not shut down by a
    // thread that still holds its lock.
    engine.Uninit();
}

// The started engine's requests handed to the queue straight, with the 3A lock the work queue
// would hold, after the driver's stream start is drained the same way.
class EngineRequests : public PropertyEngineTest {
protected:
    void SetUp() override
    {
        PropertyEngineTest::SetUp();
        // A module with auto focus: its focus control answers.
        driver->SetPropertyValue(PROPSETID_VIDCAP_CAMERACONTROL, 6, std::vector<uint8_t>(40, 0));
        // The focus value is in place before Init, so it is there whenever the engine asks. Start
        // is not called in this fixture: the tests drain notices and dispatch requests themselves,
        // and results can be read straight after each call.
        ASSERT_EQ(S_OK, engine.Init(driver));
    }
    void TearDown() override
    {
        // The engine is shut down before the base class tears down, while the driver it was given
        // still exists.
        engine.Uninit();
        PropertyEngineTest::TearDown();
    }
    void StreamStart(int32_t mode, uint32_t fps)
    {
        // Only queues the driver's notice; the engine learns of the stream from the drain below,
        // which needs the 3A lock held on entry.
        ASSERT_EQ(S_OK, driver->StartStreamAt(mode, fps));
        Sync::ScopedLock guard(engine.Lock3A());
        engine.Queues().Notifications().OnNotificationEvent(engine.Lock3A(), engine.Queues().VideoHdrLock());
    }
    void Request(const Driver::DriverPropertyRequest& request)
    {
        // A failed assertion here ends this helper only. The test goes on, and its own
        // expectations then show the state left behind.
        ASSERT_TRUE(engine.Properties().Dispatch(request));
    }

    Engine::CAdvCI3A engine{nullptr};
};

TEST_F(EngineRequests, IsoRequestsFollowTheExposureModeTheTimeRequestsLeft)
{
    // A reference to the loop's live input, so each request's effect shows without fetching it
    // again.
    const qv_oxa_ae_input& ae = engine.Loop().AeInput();
    // The flag that says the ISO is given as a number; the number itself is the request's last
    // argument, 1234 below.
    const uint64_t kManualIso = 1ull << 55;
    struct Step {
        const char* name;
        Driver::DriverPropertyRequest request;
        int32_t timeUs;
        int16_t iso;
    };
    // The steps form one sequence: each expects what the steps before left behind. Time and ISO
    // are held apart, and -1 means automatic. Time value -7 becomes 8000 microseconds and stays
    // while the ISO goes automatic; ISO 1234 stays when the time does. Flags 64 and 256 give 800
    // and 3200.
    const Step steps[] = {
        {"preset 800, time automatic", Sim::ExtendedRequest(14, 64, 0), -1, 800},
        {"time manual with it", Sim::StandardRequest(PROPSETID_VIDCAP_CAMERACONTROL, 4, -7, 2), 8000, 800},
        {"ISO automatic keeps the time", Sim::ExtendedRequest(14, 1, 0), 8000, -1},
        {"manual value", Sim::ExtendedRequest(14, kManualIso, 1234), 8000, 1234},
        {"time automatic keeps the ISO", Sim::StandardRequest(PROPSETID_VIDCAP_CAMERACONTROL, 4, 0, 1), -1, 1234},
        {"a word of no preset changes nothing", Sim::ExtendedRequest(14, 3, 0), -1, 1234},
        {"advanced ISO as the ISO request", Sim::ExtendedRequest(26, 256, 0), -1, 3200},
        {"ISO automatic", Sim::ExtendedRequest(14, 1, 0), -1, -1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        Request(step.request);
        EXPECT_EQ(step.timeUs, ae.manual_exposure_time_us);
        EXPECT_EQ(step.iso, ae.manual_iso);
        // Manual time, manual ISO or both together leave the program mode at 0.
        EXPECT_EQ(0u, ae.program_mode);
    }
}

TEST_F(EngineRequests, WhiteBalancePresetsReachTheModulesTunedIlluminants)
{
    const qv_oxa_awb_input& awb = engine.Loop().AwbInput();
    struct Case {
        const char* name;
        Driver::DriverPropertyRequest request;
        uint32_t moduleMode;
    };
    // The modules number illuminants differently from the requests: extended presets 1 and 2
    // become modes 2 and 1, and private preset 5 also ends at 1. No two neighbouring rows expect
    // the same mode, so from the second row on a request without effect would fail.
    const Case cases[] = {
        {"extended preset 1", Sim::ExtendedRequest(11, 2, 0, 0, 1), 2},
        {"extended preset 2", Sim::ExtendedRequest(11, 2, 0, 0, 2), 1},
        {"extended preset 3", Sim::ExtendedRequest(11, 2, 0, 0, 3), 12},
        {"extended preset 4", Sim::ExtendedRequest(11, 2, 0, 0, 4), 4},
        {"extended preset 5", Sim::ExtendedRequest(11, 2, 0, 0, 5), 5},
        {"extended preset 6", Sim::ExtendedRequest(11, 2, 0, 0, 6), 11},
        {"extended automatic", Sim::ExtendedRequest(11, 1, 0), 0},
        {"private preset daylight", Sim::WordRequest(Driver::KSPROPSETID_P0266B350, 0, 692, 5), 1},
        {"private preset 11", Sim::WordRequest(Driver::KSPROPSETID_P0266B350, 0, 692, 11), 10},
        {"private preset automatic", Sim::WordRequest(Driver::KSPROPSETID_P0266B350, 0, 692, 1), 0},
        {"the driver's default", Sim::WordRequest(Driver::KSPROPSETID_P0AE13303, 0, 720, 1), 10},
        {"a temperature", Sim::ExtendedRequest(11, 2, 4000, 1), 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Request(c.request);
        EXPECT_EQ(c.moduleMode, awb.mode);
    }
}

TEST_F(EngineRequests, TheFrameTimeBoundsTheExposureAsTheStreamAndTheRequestsSet)
{
    // Fixed-rate video is bounded by its frame time until variable frame rate is asked for.
    StreamStart(2, 30);
    // 1000000 / 30, rounded down.
    EXPECT_EQ(33333, engine.Loop().FrameDurationLimit());
    // A request with value 0 leaves the bound where it is; only value 1, sent next, lifts it to
    // -1.
    Request(Sim::ExtendedRequest(28, 0, 0));
    EXPECT_EQ(33333, engine.Loop().FrameDurationLimit());
    Driver::DriverPropertyRequest vfr = Sim::ExtendedRequest(28, 1, 0);
    Request(vfr);
    EXPECT_EQ(-1, engine.Loop().FrameDurationLimit());
    // The next video stream keeps the variable rate.
    StreamStart(2, 30);
    EXPECT_EQ(-1, engine.Loop().FrameDurationLimit());
    // Auto-exposure priority off bounds the exposure by the stream's frame time, on lifts it.
    StreamStart(0, 24);
    EXPECT_EQ(-1, engine.Loop().FrameDurationLimit());
    Request(Sim::StandardRequest(PROPSETID_VIDCAP_CAMERACONTROL, 19, 0, 2));
    // Integer division gives 41666, so switching priority off bounds the exposure by the current
    // stream's rate and not by a fixed figure.
    EXPECT_EQ(1000000 / 24, engine.Loop().FrameDurationLimit());
    Request(Sim::StandardRequest(PROPSETID_VIDCAP_CAMERACONTROL, 19, 1, 2));
    EXPECT_EQ(-1, engine.Loop().FrameDurationLimit());
    // Above 30 frames per second every stream is bounded.
    StreamStart(0, 60);
    // Priority is on again at this point, so the bound of 1000000 / 60 = 16666 comes from the rate
    // alone.
    EXPECT_EQ(16666, engine.Loop().FrameDurationLimit());
}

TEST_F(EngineRequests, ABracketRequestResetsTheResultsAndPreparesTheFlash)
{
    // This and the flash state below are seeded with values the request has to replace, so that
    // both "left alone" and "reset" can be seen.
    engine.Loop().AeInput().flash_mode = -1;
    engine.Queues().Capture().SetFlashState(2);
    // Mode 0 of the private record only stores it.
    const uint32_t off = 0, on = 1;
    Request(Sim::RecordRequest(Driver::KSPROPSETID_P71811F15, 0, 576, &off, sizeof(off)));
    EXPECT_EQ(-1, engine.Loop().AeInput().flash_mode);
    EXPECT_EQ(2u, engine.Queues().Capture().FlashState());
    // The same record with a first word of 1: AE takes its flash mode from the controls again and
    // the flash state returns to 0.
    Request(Sim::RecordRequest(Driver::KSPROPSETID_P71811F15, 0, 576, &on, sizeof(on)));
    EXPECT_EQ(static_cast<int32_t>(engine.Controls().flashModeForAe), engine.Loop().AeInput().flash_mode);
    EXPECT_EQ(0u, engine.Queues().Capture().FlashState());
}

TEST_F(EngineRequests, ARegionMetersItsCentreAndFocusesInItsWindowUntilItEnds)
{
    StreamStart(0, 30);
    // Exposure on the left half's centre, focus on the right quarter; in 31-bit normalised units.
    const int32_t one = 0x7FFFFFFF;
    driver->SetRegionList(Sim::RegionList({
        Sim::RegionControlOf(Driver::kRegionControlExposure, 1, 0, 0, one / 2, one, 0),
        Sim::RegionControlOf(Driver::kRegionControlFocus, 1, one / 4 * 3, one / 4, one, one / 4 * 3, 0),
    }));
    // The request carries only the list's size, 16 bytes plus 56 for each of two regions, 128 in
    // all; the regions themselves were given to the driver above.
    Request(Sim::WordRequest(KSPROPERTYSETID_ExtendedCameraControl, 22, 24, 16 + 2 * 56));
    const qv_oxa_ae_input& ae = engine.Loop().AeInput();
    const qv_oxa_af_input& af = engine.Loop().AfInput();
    // Null means no point is set, so the test must stop here before reading the coordinates.
    ASSERT_NE(nullptr, ae.exposure_point);
    // Full scale maps to 8192: the centre of the left half is a quarter of the width, 2048, and
    // half the height, 4096. The tolerance of 8 takes up the rounding of the integer fractions.
    EXPECT_NEAR(2048, ae.exposure_point[0], 8);
    EXPECT_NEAR(4096, ae.exposure_point[1], 8);
    // True because SetUp gave the driver a focus value; the focus part of the region depends on
    // it.
    ASSERT_TRUE(engine.Queues().AutoFocusAvailable());
    ASSERT_NE(nullptr, af.focus_region);
    // Three quarters of 8192 is 6144 and the right edge is 8192; from top to bottom the window
    // runs from one quarter, 2048, to three quarters, 6144.
    EXPECT_NEAR(6144, af.focus_region->left, 8);
    EXPECT_NEAR(8192, af.focus_region->right, 8);
    EXPECT_NEAR(2048, af.focus_region->top, 8);
    EXPECT_NEAR(6144, af.focus_region->bottom, 8);
    EXPECT_EQ(1u, af.metering_word);
    EXPECT_EQ(Engine::kFocusRegion, engine.Properties().State().focusMode);
    EXPECT_TRUE(engine.Queues().Focus().Running());

    // An empty list: the modules meter and focus on their own again, in the focus mode before.
    driver->SetRegionList(Sim::RegionList({}));
    // Size 16 is the header alone, so the list holds no regions and both earlier ones end.
    Request(Sim::WordRequest(KSPROPERTYSETID_ExtendedCameraControl, 22, 24, 16));
    EXPECT_EQ(nullptr, ae.exposure_point);
    EXPECT_EQ(nullptr, af.focus_region);
    EXPECT_EQ(0u, af.metering_word);
    EXPECT_EQ(Engine::kFocusContinuous, engine.Properties().State().focusMode);
    EXPECT_FALSE(engine.Queues().Focus().Running());
}

// A video stream the stabiliser runs on: a zoom request narrows the part of the input its
// morph table samples, by the zoom's magnitude, on a module that zooms by region (DVK1) as on
// one that does not.
class ZoomedStabilisation : public PropertyEngineTest, public ::testing::WithParamInterface<const char*> {
protected:
    // Answers the one setting these tests need. For other names it returns false and leaves the
    // value untouched.
    static bool FourAxes(const wchar_t* name, uint32_t* value)
    {
        if (std::wcscmp(name, L"DvsNumAxis") != 0)
            return false;
        *value = 4;
        return true;
    }
    void SetUp() override
    {
        PropertyEngineTest::SetUp();
        // The current environment is copied and one hook replaced, so its other entries stay as
        // they were. This happens before the test creates its engine.
        Engine::EngineEnvironment environment = Engine::GetEngineEnvironment();
        environment.readCameraSetting = &FourAxes;
        Engine::SetEngineEnvironment(environment);
        driver->SetCallLog(false);
        driver->SetPropertyValue(Driver::KSPROPSETID_Feature, 0, {1, 0, 0, 0, 0, 0, 0, 0});
        // ModuleInfo (KSPROPSETID_KSPlugin id 12): ISP 2.1 and the platform tag at 24.
        std::vector<uint8_t> info(36, 0);
        const uint32_t words[] = {24, 0, 2, 1};
        std::memcpy(info.data(), words, sizeof(words));
        // The tag is copied as four characters without a terminator, so each test parameter must
        // hold at least four.
        std::memcpy(info.data() + 24, GetParam(), 4);
        driver->SetPropertyValue(Driver::KSPROPSETID_KSPlugin, 12, info);
        qvsim::Scene scene;
        scene.illuminant.name = "D65";
        qvsim::IlluminantTemperature("D65", &scene.illuminant.cct);
        scene.illuminant.lux = 300;
        // Gives the driver a scene to compute statistics from, so that the frames requested in
        // Span carry plausible data.
        driver->AttachModel(std::make_shared<qvsim::CameraModel>(scene));
        // The sensor mode's output size (u32 at 668 and 672): a 720p video stream.
        std::vector<uint8_t> mode(Driver::kSensorModeSize, 0);
        ULONG bytes = 0;
        // The driver's own sensor mode is read first and only the size replaced, which keeps the
        // remaining fields consistent with the simulated sensor.
        ASSERT_EQ(S_OK, Driver::SendMethod(driver, Driver::KSMETHODSETID_3AData, Driver::k3ADataSensorMode,
                                           mode.data(), static_cast<ULONG>(mode.size()), &bytes));
        const uint32_t size[2] = {1280, 720};
        std::memcpy(mode.data() + 668, size, sizeof(size));
        driver->SetSensorMode(mode);
    }
    // The span the first row of the luma table covers, in input pixels, after a few frames.
    double Span(Engine::CAdvCI3A& engine)
    {
        // Each round produces a frame and handles its event on this thread, without the 3A lock
        // held by the test. Several frames are run so that the table reflects the current zoom.
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(S_OK, driver->NextStatisticsFrame());
            engine.OnStatisticsEvent();
        }
        // The table belongs to the loop, so it is read under the lock.
        Sync::ScopedLock guard(engine.Lock3A());
        const Engine::Stabilisation* dvs = engine.Loop().Context().stabilisation;
        // Without a table, or with fewer than two columns, there is no span to measure; 0 is
        // returned and the test rejects it.
        if (dvs == nullptr || dvs->Table() == nullptr || dvs->Table()->luma_width < 2)
            return 0.0;
        const qv_dvs_morph_table* t = dvs->Table();
        // Table coordinates are in 1/256 pixel: a difference of 327680 between the last and the
        // first column is 1280 pixels.
        return (t->luma_x[t->luma_width - 1] - t->luma_x[0]) / 256.0;
    }
};

TEST_P(ZoomedStabilisation, AZoomRequestSetsTheStabilisersMagnitude)
{
    Engine::CAdvCI3A engine(nullptr);
    ASSERT_EQ(S_OK, engine.Init(driver));
    ASSERT_EQ(S_OK, driver->StartStream(2));
    {
        Sync::ScopedLock guard(engine.Lock3A());
        engine.Queues().Notifications().OnNotificationEvent(engine.Lock3A(), engine.Queues().VideoHdrLock());
    }
    // Measured before the zoom request, as the reference for the comparison below.
    const double whole = Span(engine);
    {
        Sync::ScopedLock guard(engine.Lock3A());
        ASSERT_TRUE(engine.Queues().StabilisationEnabled());
    }
    // Needed because two spans of 0 would pass the comparison at the end without the stabiliser
    // having done anything.
    ASSERT_GT(whole, 0.0);
    // Value 33: factor 32 / 64, the stabiliser zooms 2 times.
    {
        Sync::ScopedLock guard(engine.Lock3A());
        ASSERT_TRUE(engine.Properties().Dispatch(Sim::StandardRequest(PROPSETID_VIDCAP_CAMERACONTROL, 3, 33, 2)));
    }
    const double zoomed = Span(engine);
    // Zooming 2 times halves the sampled width. The tolerance is 5 percent of the whole span: for
    // a whole of 1200 pixels, 540 to 660 passes.
    EXPECT_NEAR(whole / 2.0, zoomed, whole * 0.05);
    engine.Uninit();
}

// Runs the test once with each tag; SetUp writes the tag into the module information before the
// engine reads it.
INSTANTIATE_TEST_SUITE_P(Modules, ZoomedStabilisation, ::testing::Values("DVK1", "BRN2"));

}  // namespace
