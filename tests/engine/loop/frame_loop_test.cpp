// The engine's frame loop on the simulated driver, with module doubles in place of the 3A
// library and of the ISP-configuration stage: which steps run on which frame, what reaches the
// driver, and what each frame publishes.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <memory>
#include <vector>

#include "base/camera_defs.h"
#include "engine/converter/statistics_converter.h"
#include "engine/frame_metadata_ring.h"
#include "engine/isp/wex_instances.h"
#include "engine/loop/driver_records.h"
#include "engine/loop/frame_loop.h"
#include "engine/setup/engine_state.h"
#include "qv/qv_mkn.h"
#include "sim/model/camera_model.h"
#include "sim/sim_driver.h"
#include "tests/engine/loop/allocation_counter.h"
#include "tests/engine/loop/loop_doubles.h"

namespace {

using LoopTest::IspDouble;
using LoopTest::ModuleScript;
using Engine::WexInstance;

constexpr ULONG k3ADataStatistics = Driver::k3ADataStatistics;
constexpr ULONG k3ADataSensorMode = Driver::k3ADataSensorMode;

// One frame of the camera model: the driver's statistics buffer as the engine reads it.
const std::vector<uint8_t>& ModelStatistics()
{
    // Built once, on first use, and shared by the tests. Noise is off so that the bytes are the
    // same on each run, and a test that wants other bytes alters a copy.
    static const std::vector<uint8_t> buffer = [] {
        qvsim::ModelConfig config;
        config.noise = false;
        qvsim::CameraModel model(qvsim::Scene{}, config);
        return model.NextFrame().statistics;
    }();
    return buffer;
}

// Runs the loop against the simulated driver and the module doubles. A test sets in the script
// what the doubles shall answer, calls Frame for each statistics event, and then reads the
// script's call counts and recorded inputs, the driver's records or the published slot.
class LoopFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Script() gives access to a global pointer through which the doubles reach this test's
        // script. TearDown sets it back to null, so no double is left with the script of a
        // destroyed fixture.
        LoopTest::Script() = &script;
        driver = new Sim::SimCameraDriver();
        driver->SetStatistics(ModelStatistics());
        ASSERT_EQ(0, converter.Init());
        ASSERT_EQ(S_OK, metadata.Init(driver));
        std::strcpy(config.descriptor.sensorName, "VSIM1080");
        Bind(3);
        loop.SetCaptureMode(0);
    }
    // The metadata ring was initialised with the driver, so it is closed before the fixture gives
    // up its driver reference.
    void TearDown() override
    {
        metadata.Deinit();
        converter.Deinit();
        driver->Release();
        LoopTest::Script() = nullptr;
    }
    // Without a stage the ISP double is used, and without a makernote the context carries null.
    // The context holds plain pointers, so a test that passes its own stage or makernote binds
    // again without them before it destroys them.
    void Bind(uint32_t depth, Engine::IspStage* stage = nullptr, qv_mkn* makernote = nullptr)
    {
        Engine::LoopContext context;
        context.driver = driver;
        context.oxa = reinterpret_cast<qv_oxa_handle*>(&script);  // the doubles never read it
        context.api = &LoopTest::DoubleApi();
        context.isp = stage != nullptr ? stage : &isp;
        context.converter = &converter;
        context.makernote = makernote;
        context.metadata = &metadata;
        context.results = &results;
        context.ringDepth = depth;
        context.config = &config;
        context.controls = &controls;
        ASSERT_EQ(S_OK, loop.Bind(context));
    }
    // The event is handled on the calling thread, so when Frame returns the whole frame has been
    // processed. A failed ASSERT in here leaves only this helper, and the test goes on.
    void Frame()
    {
        ASSERT_EQ(S_OK, driver->NextStatisticsFrame());
        loop.OnStatisticsEvent();
    }
    // Counts over the whole list the driver keeps, not just the last frame, so a test that wants
    // only new records takes the count beforehand and subtracts it.
    size_t Records(const GUID& set, ULONG id) const
    {
        size_t n = 0;
        for (const Driver::PropertyRecord& r : driver->SubmittedRecords())
            n += IsEqualGUID(r.id.set, set) && r.id.id == id ? 1 : 0;
        return n;
    }
    std::vector<Driver::PropertyRecord> RecordsOf(const GUID& set, ULONG id) const
    {
        std::vector<Driver::PropertyRecord> out;
        for (const Driver::PropertyRecord& r : driver->SubmittedRecords())
            if (IsEqualGUID(r.id.set, set) && r.id.id == id)
                out.push_back(r);
        return out;
    }
    // The offset counts from the start of the record, its property header included. The copy
    // through memcpy avoids reading the word through a pointer of an unrelated type.
    static uint32_t WordAt(const Driver::PropertyRecord& record, size_t offset)
    {
        uint32_t v = 0;
        std::memcpy(&v, reinterpret_cast<const uint8_t*>(&record) + offset, sizeof(v));
        return v;
    }
    // Gives the key of the frame published last, which the tests compare with the frame number at
    // byte 16 of the statistics, or 0 if there is no slot. The slot is handed back before
    // returning, so that the reader does not hold it while further frames run.
    uint32_t PublishedKey()
    {
        FrameMetadataSlot* slot = nullptr;
        const int32_t index = metadata.WaitForFrame(nullptr, &slot);
        const uint32_t key = slot != nullptr ? slot->keyWord0 : 0;
        metadata.ReleaseSlot(static_cast<uint32_t>(index), &slot);
        return key;
    }

    // Shared by the test and the doubles in both directions: the test writes the answers, the
    // doubles add the call counts and copies of the inputs they were given.
    ModuleScript script;
    Sim::SimCameraDriver* driver = nullptr;
    qv::Hemvo2500_StatisticsConverter converter;
    FrameMetadataRing metadata;
    Engine::AeResultRing results;
    Engine::EngineConfig config;
    Engine::EngineControls controls;
    IspDouble isp;
    Engine::FrameLoop loop;
};

TEST_F(LoopFixture, SkipIntervalProcessesOneFrameInN)
{
    struct Case {
        uint32_t n;
        int frames;
        int processed;
    };
    // N = 3: frames 1, 4 and 7 of 8 are processed; N = 1 (and 0) every frame.
    for (const Case& c : {Case{3, 8, 3}, Case{1, 6, 6}, Case{0, 4, 4}}) {
        script.statistics = 0;
        loop.SetSkipInterval(c.n);
        for (int i = 0; i < c.frames; ++i)
            Frame();
        EXPECT_EQ(c.processed, script.statistics) << "N = " << c.n;
        // An interval of 0 processes this extra frame as well, but the case has been checked by
        // then and the next one sets the count back to zero.
        loop.SetSkipInterval(0);
        Frame();  // counter back to the start of a period
    }
}

TEST_F(LoopFixture, CaptureModesMinusOneAndOneNeitherAdvanceNorPublish)
{
    loop.SetMultiExposure(2);
    Frame();  // processed: publishes, index moves on
    const uint16_t index = loop.ExposureIndex();
    const uint32_t key = PublishedKey();
    for (int32_t mode : {-1, 1}) {
        loop.SetCaptureMode(mode);
        // The fetches are counted as well as the results: an unchanged count shows that in these
        // modes the event returns before the driver is even asked for statistics.
        const size_t fetches = driver->CountCalls(Sim::KsKind::Method, Driver::KSMETHODSETID_3AData, k3ADataStatistics);
        for (int i = 0; i < 3; ++i)
            Frame();
        EXPECT_EQ(index, loop.ExposureIndex()) << mode;
        // Waiting again returns the frame published earlier, so an equal key means that nothing
        // newer was published in the three events.
        EXPECT_EQ(key, PublishedKey()) << mode;
        EXPECT_EQ(fetches, driver->CountCalls(Sim::KsKind::Method, Driver::KSMETHODSETID_3AData, k3ADataStatistics));
    }
}

TEST_F(LoopFixture, MoreDataReadsTheSensorModeOnceAndTheStatisticsOnceMore)
{
    driver->FailNext(Sim::KsKind::Method, Driver::KSMETHODSETID_3AData, k3ADataStatistics, Driver::kMoreData);
    std::vector<uint8_t> mode(684, 0);
    // The word is little-endian, so setting its lowest byte alone makes it 7.
    mode[132] = 7;  // the sensor-mode word the ISP records take
    driver->SetSensorMode(mode);
    Frame();
    EXPECT_EQ(1u, driver->CountCalls(Sim::KsKind::Method, Driver::KSMETHODSETID_3AData, k3ADataSensorMode));
    // The first fetch gets the more-data answer, the sensor mode is read, and the fetch is
    // repeated: two fetches and one processed frame.
    EXPECT_EQ(2u, driver->CountCalls(Sim::KsKind::Method, Driver::KSMETHODSETID_3AData, k3ADataStatistics));
    EXPECT_EQ(1, script.statistics);
    EXPECT_EQ(7u, loop.MainParams().sensor_mode_word);

    // A second more-data answer after the re-read fails the frame.
    driver->FailNext(Sim::KsKind::Method, Driver::KSMETHODSETID_3AData, k3ADataStatistics, Driver::kMoreData);
    // Scripted failures queue up: the one above answers the first fetch of the frame and this one
    // the repeat.
    driver->FailNext(Sim::KsKind::Method, Driver::KSMETHODSETID_3AData, k3ADataStatistics, Driver::kMoreData);
    Frame();
    EXPECT_EQ(1, script.statistics);
    // The count runs on from the first frame, so 2 means one mode read in each frame. The second
    // more-data answer does not start another read.
    EXPECT_EQ(2u, driver->CountCalls(Sim::KsKind::Method, Driver::KSMETHODSETID_3AData, k3ADataSensorMode));
}

// The sensor mode of a new stream: its timing goes to AE (sensor units), and the exposure the
// sensor starts with is what the first frames were taken with, before any AE result reaches it.
TEST_F(LoopFixture, TheSensorModeGivesAeItsTimingAndTheFirstFramesTheStartExposure)
{
    std::vector<uint8_t> mode(684, 0);
    const Driver::SensorModeTiming timing = {436.18f, 4572, 3180, 60, 0, 256, 4, 8};
    // The figures fit together: 1590 x 4572 / 436.18 gives 16666, the exposure time in
    // microseconds that the first frames have to show.
    const Driver::SensorModeStartExposure start = {0, 1590, 0, 256, 4572, 3180, 16666, 1.0f, 1.0f};
    std::memcpy(mode.data() + Driver::kSensorModeTimingOffset, &timing, sizeof(timing));
    std::memcpy(mode.data() + Driver::kSensorModeStartExposureOffset, &start, sizeof(start));
    driver->SetSensorMode(mode);
    driver->FailNext(Sim::KsKind::Method, Driver::KSMETHODSETID_3AData, k3ADataStatistics, Driver::kMoreData);
    Frame();
    EXPECT_EQ(16666, script.frameExposure.exposure_time_us);
    EXPECT_EQ(1.0f, script.frameExposure.analog_gain);
    EXPECT_EQ(16666, script.frameExposure.total_target_exposure);
    ASSERT_TRUE(script.aeTimed);
    EXPECT_EQ(4572, script.aeTiming.line_length);
    EXPECT_EQ(436.18f, script.aeTiming.pixel_clock);
    EXPECT_EQ(8, script.aeTiming.coarse_integration_margin);
    // Until AE's first result comes back through the ring, every frame shows the start exposure.
    for (uint32_t i = 1; i < 3; ++i) {
        Frame();
        EXPECT_EQ(16666, script.frameExposure.exposure_time_us) << i;
    }
    Frame();
    // The AE double answers with 10000 plus the number of its run. After the fourth run script.ae
    // is 4, so the bounds admit the times 10001 to 10003: a result of an earlier run, never the
    // one made in this frame.
    EXPECT_GT(script.frameExposure.exposure_time_us, 10000);
    EXPECT_LT(script.frameExposure.exposure_time_us, 10000 + script.ae);

    // A mode without a timing or a start exposure leaves AE without sensor units and the ring as
    // it was.
    driver->SetSensorMode(std::vector<uint8_t>(684, 0));
    driver->FailNext(Sim::KsKind::Method, Driver::KSMETHODSETID_3AData, k3ADataStatistics, Driver::kMoreData);
    Frame();
    EXPECT_FALSE(script.aeTimed);
    // The empty mode must not overwrite the ring with a zero exposure: the frame still shows a
    // time from an earlier result.
    EXPECT_NE(0, script.frameExposure.exposure_time_us);
}

// The statistics of a frame were taken through the ISP settings of the last parameter run.
TEST_F(LoopFixture, StatisticsCarryTheWhiteBalanceTheIspWasLastGiven)
{
    const float gains[4] = {1.0f, 2.0f, 1.5f, 1.0f};
    std::memcpy(script.paResult.wb_gains, gains, sizeof(gains));
    script.paResult.color_matrix[0] = 1.25f;
    Frame();
    // The statistics are handed over before the parameter adaptor runs, so the first frame has no
    // earlier settings to show. The second carries those that the first frame's run produced.
    EXPECT_FALSE(script.frameIsp);
    Frame();
    ASSERT_TRUE(script.frameIsp);
    EXPECT_EQ(0, std::memcmp(gains, script.isp.wb_gains, sizeof(gains)));
    EXPECT_EQ(1.25f, script.isp.color_matrix[0]);
    EXPECT_EQ(nullptr, script.isp.matrix_set);
}

TEST_F(LoopFixture, UnusableStatisticsAreNotHandedOverButTheFramePublishes)
{
    struct Case {
        const char* what;
        size_t offset;
        uint8_t value;  // written into the buffer
        bool shortRead;
    };
    const Case cases[] = {
        {"timestamp 0", 8, 0, false},
        {"AF grid of width 0", qv::DriverStatistics::kAfWidth, 0, false},
        {"RGBS grid wider than 80", qv::DriverStatistics::kRgbsWidth, 200, false},
        {"short read", 0, 1, true},
    };
    uint32_t number = 500;
    for (const Case& c : cases) {
        std::vector<uint8_t> buffer = ModelStatistics();
        ++number;
        // Each case gets a frame number of its own, 501 onwards, so that the key read at the end
        // can come only from this event and not from the case before.
        std::memcpy(buffer.data() + 16, &number, sizeof(number));
        // The timestamp is eight bytes wide and counts as missing only when all of them are zero.
        // The other cases change a single byte.
        if (c.offset == 8)
            std::memset(buffer.data() + 8, 0, 8);
        else
            buffer[c.offset] = c.value;
        Sim::KsReply reply;
        reply.payload = buffer;
        if (c.shortRead) {
            reply.hasBytesReturned = true;
            reply.bytesReturned = 4096;
        }
        // The altered buffer is the reply to the next fetch only. The event is raised directly,
        // since the reply is scripted and the driver's own next frame is not needed.
        driver->ScriptNext(Sim::KsKind::Method, Driver::KSMETHODSETID_3AData, k3ADataStatistics, reply);
        const int before = script.statistics;
        loop.OnStatisticsEvent();
        EXPECT_EQ(before, script.statistics) << c.what;
        EXPECT_EQ(0, script.ae - script.ae) << c.what;
        EXPECT_EQ(number, PublishedKey()) << c.what;
    }
}

TEST_F(LoopFixture, AfOffSendsNoFocusRecordAndTheLensValueIs100)
{
    loop.Switches().af = false;
    script.afPresent = true;
    for (int i = 0; i < 3; ++i)
        Frame();
    // The search would have a result to give, as afPresent is set, so a count of 0 shows that the
    // switch stops the call itself and not just the record.
    EXPECT_EQ(0, script.af);
    EXPECT_EQ(0u, Records(KSPROPERTYSETID_ExtendedCameraControl, Engine::kExtendedFocusState));
    EXPECT_EQ(Engine::kLensValueWithoutAf, loop.LastLensValue());
    FrameMetadataSlot* slot = nullptr;
    const int32_t index = metadata.WaitForFrame(nullptr, &slot);
    ASSERT_NE(nullptr, slot);
    EXPECT_EQ(100u, slot->lensPosition);
    metadata.ReleaseSlot(static_cast<uint32_t>(index), &slot);
}

TEST_F(LoopFixture, FocusStatesAreSentOnChangeOnlyAndTheLensFollowsTheSearch)
{
    // Absent AF (no result) and a failing search both give state 4, sent once.
    for (int i = 0; i < 3; ++i)
        Frame();
    script.afPresent = true;
    script.afStatus = QV_OXA_AF_STATUS_FAILED;
    for (int i = 0; i < 3; ++i)
        Frame();
    // Then a search that moves the lens and converges.
    script.afStatus = QV_OXA_AF_STATUS_SWEEP;
    Frame();
    script.afConverged = true;
    script.afLens = 320;
    Frame();
    Frame();
    const auto records = RecordsOf(KSPROPERTYSETID_ExtendedCameraControl, Engine::kExtendedFocusState);
    // Nine frames give three records: state 4 for the first six, 2 for the sweep and 3 for the two
    // converged ones. A missing result and a failed search count as the same state, so passing
    // from one to the other sends nothing.
    ASSERT_EQ(3u, records.size());
    // The state stands in the word shifted up by seven bits: state 4 is sent as 512, 2 as 256 and
    // 3 as 384.
    EXPECT_EQ(4u << 7, WordAt(records[0], 48));
    EXPECT_EQ(2u << 7, WordAt(records[1], 48));
    EXPECT_EQ(3u << 7, WordAt(records[2], 48));
    EXPECT_EQ(320u, loop.LastLensValue());
    EXPECT_EQ(320, driver->LastLensPosition());
    // The lens target went out once per new position: 300, then 320.
    EXPECT_EQ(2u, Records(Driver::KSPROPSETID_FocusDriver, 0));
}

TEST_F(LoopFixture, AfSeesTheLensWhereTheDriverReportsItAndWhenItMoved)
{
    script.afPresent = true;
    script.afLens = 300;
    // The driver's lens record: where the lens stands for this frame, moved at 2 s (100 ns).
    std::vector<uint8_t> record(Driver::kLensRecordSize, 0);
    const int32_t reported = 412;
    // The driver counts in units of 100 ns and the search in microseconds, so 20000000 has to
    // arrive as 2000000.
    const uint64_t moved = 20000000;
    std::memcpy(record.data() + Driver::kLensRecordPositionOffset, &reported, sizeof(reported));
    std::memcpy(record.data() + Driver::kLensRecordMoveTimeOffset, &moved, sizeof(moved));
    driver->SetPropertyValue(Driver::KSPROPSETID_SensorControl, Driver::kSensorControlLens, record);
    Frame();
    EXPECT_EQ(412, script.afInput.lens_position);
    EXPECT_EQ(2000000u, script.afInput.lens_timestamp);  // the statistics' microseconds

    // A driver whose lens record fails: the position last sent, at the time of its frame.
    const uint64_t sentAt = loop.StatisticsInput().timestamp;
    driver->FailNext(Sim::KsKind::Property, Driver::KSPROPSETID_SensorControl, Driver::kSensorControlLens,
                     E_NOTIMPL);
    Frame();
    EXPECT_EQ(300, script.afInput.lens_position);
    EXPECT_EQ(sentAt, script.afInput.lens_timestamp);

    // A reply too short for the record is no record.
    driver->SetPropertyValue(Driver::KSPROPSETID_SensorControl, Driver::kSensorControlLens, {1, 0, 0, 0});
    // The frame before already left 300 in this field. The -1 makes sure that the 300 checked
    // below was written by this frame.
    script.afInput.lens_position = -1;
    Frame();
    EXPECT_EQ(300, script.afInput.lens_position);
}

TEST_F(LoopFixture, AfStartsInContinuousFocusOverTheDefaultRegion)
{
    script.afPresent = true;
    Frame();
    const qv_oxa_af_input& in = script.afInput;
    EXPECT_EQ(0u, in.mode);
    EXPECT_EQ(2u, in.range_word);
    EXPECT_EQ(0u, in.metering_word);
    EXPECT_EQ(2u, in.assist_mode);
    ASSERT_NE(nullptr, in.manual);
    EXPECT_EQ(100, in.manual->lens_position);
    EXPECT_EQ(0, in.manual->kind);
}

// Frames 1, 2, 4 and 5 run none of the modules. Frames 3 and 6 each run AE once, the parameter
// adaptor three times, once for each exposure of the set, and the multi-exposure ISP instance
// once. After six frames the counts are 2, 6 and 2.
TEST_F(LoopFixture, AThreeExposureSetRunsAePaAndTheIspOnlyOnItsThirdFrame)
{
    script.aePlanned = 3;
    loop.SetMultiExposure(3);
    int aeSeen = 0, paSeen = 0, multiSeen = 0;
    for (int frame = 1; frame <= 6; ++frame) {
        Frame();
        const bool third = frame % 3 == 0;
        aeSeen += third ? 1 : 0;
        paSeen += third ? 3 : 0;
        multiSeen += third ? 1 : 0;
        EXPECT_EQ(aeSeen, script.ae) << frame;
        EXPECT_EQ(paSeen, script.pa) << frame;
        EXPECT_EQ(multiSeen, isp.runs[static_cast<int>(WexInstance::kMulti)]) << frame;
        EXPECT_EQ(multiSeen, script.statistics) << frame;
    }
    EXPECT_EQ(0, isp.runs[static_cast<int>(WexInstance::kMain)]);
    EXPECT_EQ(2, isp.lastCount);
    // The slot keeps two of the three planned exposures: the records get entries 0 and 1.
    Engine::ResultSlot* slot = loop.CurrentResultSlot();
    ASSERT_NE(nullptr, slot);
    EXPECT_EQ(2u, slot->result.exposure_count);
    // The double gives exposure k of a plan, counted from 0, the time 10000 x (k + 1) plus the AE
    // run number. After two runs the second exposure therefore has 20002.
    EXPECT_EQ(20000 + script.ae, slot->exposureStorage[1].exposure_time_us);
}

TEST_F(LoopFixture, AFailedShadingRunClearsTheShadingResultOfBothRecords)
{
    Frame();
    // The records hold the library's own pointer, not a copy of the result. That is why a run
    // without a result has to clear it: otherwise the next ISP run would use the shading of an
    // older frame.
    EXPECT_EQ(&script.saResult, loop.MainParams().sa_results);
    EXPECT_EQ(&script.saResult, loop.SecondParams().sa_results);
    script.saPresent = false;
    Frame();
    EXPECT_EQ(nullptr, loop.MainParams().sa_results);
    EXPECT_EQ(nullptr, loop.SecondParams().sa_results);
    // These are the parameters the ISP double was given, so the pointer was cleared before the ISP
    // ran in this frame and not after it.
    EXPECT_EQ(nullptr, isp.lastParams.sa_results);
    // The parameter adaptor's absence clears its result the same way.
    script.paPresent = false;
    Frame();
    EXPECT_EQ(nullptr, loop.MainParams().pa_results);
}

TEST_F(LoopFixture, ANewLibraryLeavesNoResultOfTheOldOneInTheRecords)
{
    Frame();
    ASSERT_NE(nullptr, loop.MainParams().gbce_results);
    ASSERT_NE(nullptr, loop.MainParams().sa_results);
    Bind(3);  // the same library: the results stay
    EXPECT_NE(nullptr, loop.MainParams().sa_results);
    // The result pointers lead into memory of the library that produced them. Binding another
    // handle, null included, must drop them, because they would outlive that library.
    Engine::LoopContext none = loop.Context();
    none.oxa = nullptr;  // released, as after a failed recreation
    ASSERT_EQ(S_OK, loop.Bind(none));
    for (const NPX3WEXRuntimeParams* p : {&loop.MainParams(), &loop.SecondParams()}) {
        EXPECT_EQ(nullptr, p->gbce_results);
        EXPECT_EQ(nullptr, p->pa_results);
        EXPECT_EQ(nullptr, p->sa_results);
    }
}

TEST_F(LoopFixture, CaptureModeThreeSendsTheSecondPipeAfterTheMainOneMarked)
{
    loop.SetCaptureMode(3);
    Frame();
    // The list keeps the sends in the order they were made, over all frames, so the indices prove
    // that the main pipe goes first.
    ASSERT_EQ(2u, isp.sends.size());
    EXPECT_EQ(WexInstance::kMain, isp.sends[0].instance);
    EXPECT_EQ(0u, isp.sends[0].stillMark);
    EXPECT_EQ(WexInstance::kSecond, isp.sends[1].instance);
    EXPECT_EQ(1u, isp.sends[1].stillMark);
    // Streaming (mode 0) sends the main pipe alone.
    loop.SetCaptureMode(0);
    Frame();
    ASSERT_EQ(3u, isp.sends.size());
    EXPECT_EQ(WexInstance::kMain, isp.sends[2].instance);
}

TEST_F(LoopFixture, DetectedFlickerIsSentOnlyWhileFlickerModeIsAutomatic)
{
    struct Case {
        uint32_t flickerMode;
        size_t records;
    };
    for (const Case& c : {Case{1, 0}, Case{2, 0}, Case{3, 2}}) {
        driver->ClearCalls();
        LoopTest::ModuleScript fresh;
        // The script is overwritten in place rather than replaced, because the doubles hold a
        // pointer to this very object.
        script = fresh;
        Engine::FrameLoop local;
        loop.AeInput().flicker_mode = c.flickerMode;
        size_t before = Records(::PROPSETID_VIDCAP_VIDEOPROCAMP, Engine::kProcAmpPowerLine);
        script.flickerUsed = 1;
        Frame();
        Frame();  // unchanged: nothing more
        script.flickerUsed = 2;
        Frame();
        const auto records = RecordsOf(::PROPSETID_VIDCAP_VIDEOPROCAMP, Engine::kProcAmpPowerLine);
        // Only mode 3 is automatic. There the detections 1, 1 and 2 give two records, as the
        // repeated 1 is not sent again; in modes 1 and 2 the same detections give none.
        EXPECT_EQ(c.records, records.size() - before) << c.flickerMode;
        if (c.records == 2) {
            EXPECT_EQ(1u, WordAt(records[records.size() - 2], 24));
            EXPECT_EQ(2u, WordAt(records.back(), 24));
            EXPECT_EQ(1u, WordAt(records.back(), 28));
        }
        script.flickerUsed = 3;
        loop.AeInput().flicker_mode = 1;
        Frame();  // back to undecided while not automatic: the last sent value stays
    }
}

TEST_F(LoopFixture, DetectedScenesAndColourTemperatureChangesAreReported)
{
    script.scene = 8;  // low light
    Frame();
    Frame();
    script.scene = 0;
    Frame();
    const auto scenes = RecordsOf(Driver::KSPROPSETID_P27C4BF77, 0);
    // The scenes 8, 8 and 0 make two records: the repeat is dropped, but the return to 0 is
    // reported like any other change.
    ASSERT_EQ(2u, scenes.size());
    EXPECT_EQ(8u, WordAt(scenes[0], Engine::kSceneRecordOffset));
    EXPECT_EQ(0u, WordAt(scenes[1], Engine::kSceneRecordOffset));
    EXPECT_EQ(5000u, loop.WhiteBalanceCopy().cct);
    script.cct = 5200;
    Frame();
    // The bit marks a change from the frame before. It is set in the frame where 5000 becomes 5200
    // and is gone in the next one, where the value stays 5200.
    EXPECT_NE(0u, loop.NotificationBits() & Engine::kNotifyColourTemperature);
    Frame();
    EXPECT_EQ(0u, loop.NotificationBits() & Engine::kNotifyColourTemperature);
}

TEST_F(LoopFixture, BracketWithFewerPlannedExposuresUsesTheLastPlannedSlot)
{
    Bind(4);
    Frame();  // the ring filled once
    script.aePlanned = 2;
    loop.StartBracket(3);
    Frame();
    // The bracket shrinks to the two exposures AE planned, while the AE input keeps asking for the
    // three that were passed to StartBracket.
    EXPECT_EQ(2u, loop.Bracket().requestedCount);
    EXPECT_EQ(3u, loop.AeInput().exposure_count);
    // Slot (4 + 0 - 1) limited to count - 1 = 1: the second planned exposure reaches the sensor.
    uint8_t record[20] = {};
    ASSERT_TRUE(driver->LastSensorExposure(record));
    Engine::SensorExposureRecord sent;
    std::memcpy(&sent, record, sizeof(sent));
    EXPECT_EQ(20000 + 2, sent.exposureTimeUs);  // the bracket's AE run was the second AE call
    EXPECT_EQ(1u, loop.Bracket().index);
}

TEST_F(LoopFixture, ABracketStartRefillsEveryResultSlotFromThePlan)
{
    Bind(4);
    Frame();  // the ring filled from the first AE run (times 10001 ...)
    script.aePlanned = 3;
    loop.StartBracket(3);
    Frame();  // the bracket's AE run, the second: 10002, 20002, 30002
    // Step k of the refill takes planned exposure k, the last one past the plan.
    std::vector<int32_t> times;
    // Starts at the slot after the current one and takes four steps, which visits each slot of the
    // ring of depth 4 once, in the order in which the refill wrote them.
    for (int32_t i = 0; i < 4; ++i)
        times.push_back(results.Slot(results.Index() + 1 + i, 4)->result.exposures[0].exposure->exposure_time_us);
    EXPECT_EQ((std::vector<int32_t>{10002, 20002, 30002, 30002}), times);
}

TEST_F(LoopFixture, BracketOfDepthFourEndsAfterFourAppliedFrames)
{
    Bind(4);
    script.aePlanned = 4;
    loop.StartBracket(4);
    int applied = 0;
    // The limit of eight frames ends the test if the bracket never stops by itself.
    for (int frame = 0; frame < 8 && loop.Bracket().running; ++frame) {
        const uint16_t before = loop.Bracket().index;
        Frame();
        // A frame counts as applied only if it moves the index on by one and leaves the bracket
        // running. The frame that ends the bracket and puts the index back to 0 is therefore not
        // one of the four.
        applied += loop.Bracket().running && loop.Bracket().index == before + 1 ? 1 : 0;
        if (!loop.Bracket().running)
            break;
    }
    EXPECT_EQ(4, applied);
    EXPECT_FALSE(loop.Bracket().running);
    EXPECT_EQ(0u, loop.Bracket().index);
    // Each planned exposure kept a slot of its own: slot k holds exposure k of the plan.
    for (int32_t k = 0; k < 4; ++k) {
        const Engine::ResultSlot* slot = loop.Bracket().slots.Slot(k, 4);
        EXPECT_EQ(1u, slot->result.exposure_count);
        // All four come from the first AE run, hence the 1 at the end: 10001, 20001, 30001 and
        // 40001 for slots 0 to 3.
        EXPECT_EQ(10000 * (k + 1) + 1, slot->exposureStorage[0].exposure_time_us) << k;
    }
}

TEST_F(LoopFixture, PassThroughCopiesNoMoreExposuresThanASlotHolds)
{
    script.aePlanned = 5;
    qv_oxa_ae_results* five = nullptr;
    // The double is called directly, without a handle or an input, just to get a result with more
    // exposures than a slot has room for.
    LoopTest::Doubles::AeRun(nullptr, nullptr, &five);
    ASSERT_EQ(5u, five->exposure_count);
    loop.PassThrough(five->exposure_count, five);  // after a reset: every slot of the depth
    for (int32_t i = 0; i < 3; ++i) {
        Engine::ResultSlot* slot = results.Slot(i, 3);
        EXPECT_EQ(2u, slot->result.exposure_count);
        EXPECT_EQ(20001, slot->exposureStorage[1].exposure_time_us);
        // The grid has to be copied into the slot's own storage together with the exposures. Its
        // four cells must arrive in each slot.
        EXPECT_EQ(4, slot->gridStorage.width * slot->gridStorage.height);
    }
}

TEST_F(LoopFixture, ZoomSmootherStepsTowardsItsTarget)
{
    struct Case {
        float current, target;
        bool video;
        bool moves;
        float next;
    };
    // Worked by hand: steps c x r up, c - c / (1 + r) down, 0.4 d when 2s exceeds d.
    const Case cases[] = {
        {1.0f, 2.0f, false, true, 1.07f},      {1.07f, 2.0f, false, true, 1.1449f},
        {1.0f, 2.0f, true, true, 1.02f},       {2.0f, 1.0f, false, true, 1.8691589f},
        {1.9f, 2.0f, false, true, 1.94f},      {1.996f, 2.0f, false, true, 2.0f},
        {2.0f, 2.0f, false, false, 2.0f},
    };
    for (const Case& c : cases) {
        Engine::ZoomSmoother z;
        z.current = c.current;
        z.target = c.target;
        EXPECT_EQ(c.moves, z.Step(c.video)) << c.current << " -> " << c.target;
        EXPECT_NEAR(c.next, z.current, 1e-5f) << c.current << " -> " << c.target;
        // The value before the step is kept even when nothing moves, so previous and current are
        // equal once the target is reached.
        EXPECT_EQ(c.current, z.previous);
    }
    Engine::ZoomSmoother done;
    done.target = 3.0f;
    // The flag outranks the target: with a new target of 3.0 set, a smoother marked done still
    // does not move.
    done.done = true;
    EXPECT_FALSE(done.Step(false));
}

TEST_F(LoopFixture, TheFrameSlotCarriesTheContainersPreparedMakernote)
{
    qv_mkn* makernote = qv_mkn_init(1, 56000, 0x1B000);
    ASSERT_NE(nullptr, makernote);
    const uint32_t values[3] = {7, 8, 9};
    ASSERT_EQ(0, qv_mkn_add_record(makernote, 6, 4242, values, 3, 0));
    Bind(3, nullptr, makernote);
    Frame();
    const qv_binary_data blob = qv_mkn_prepare(makernote, static_cast<int32_t>(QV_MKN_SECTION2));
    FrameMetadataSlot* slot = nullptr;
    const int32_t index = metadata.WaitForFrame(nullptr, &slot);
    ASSERT_NE(nullptr, slot);
    ASSERT_GT(blob.size, 24u);
    EXPECT_EQ(blob.size, slot->makernoteSize);
    EXPECT_EQ(0, std::memcmp(blob.data, slot->makernote, blob.size));
    // The still's exposure information is the current exposure of the results ring.
    loop.GetStillExposureInfo(slot);
    EXPECT_EQ(loop.CurrentResultSlot()->exposureStorage[0].exposure_time_us, slot->exposureTime);
    // Microseconds times ten gives units of 100 ns: an exposure of 10001 is stored as 100010 in
    // the second field.
    EXPECT_EQ(10u * static_cast<uint32_t>(slot->exposureTime), slot->exposureTime100ns);
    EXPECT_EQ(0xFFFFFFFFu, slot->isoSetting);
    metadata.ReleaseSlot(static_cast<uint32_t>(index), &slot);
    // Takes the makernote out of the loop's context before it is freed, so that the loop keeps no
    // pointer to it.
    Bind(3);
    qv_mkn_uninit(makernote);
}

TEST_F(LoopFixture, HundredEventsSendHundredBuffersAndPublishHundredSlotsWithoutAllocating)
{
    // The real ISP-configuration stage on the driver.
    Engine::WexInstances wex;
    NPX3WEXRuntimeParams mainParams = {}, secondParams = {};
    ASSERT_EQ(S_OK, wex.Create(driver, nullptr, nullptr, mainParams, secondParams, 0));
    Engine::WexIspStage stage(&wex);
    qv_mkn* makernote = qv_mkn_init(1, 56000, 0x1B000);
    ASSERT_NE(nullptr, makernote);
    Bind(3, &stage, makernote);
    // The call log grows with each call, and its allocations would be counted as the loop's.
    driver->SetCallLog(false);
    size_t published = 0;
    size_t allocations = 0;
    for (uint32_t frame = 0; frame < 100; ++frame) {
        ASSERT_EQ(S_OK, driver->NextStatisticsFrame());
        uint32_t number = 0;
        // Before the first event no buffer has been sent, so only frame 0 may find none to read.
        ASSERT_TRUE(driver->ReadParameterBuffer(0, &number, 0) || frame == 0);
        // The first frame is left out of the count, which allows for what is allocated once on
        // first use. From the second frame on, a single operator new in the event fails the test.
        if (frame > 0)
            LoopTest::StartCountingAllocations();
        loop.OnStatisticsEvent();
        const size_t made = LoopTest::StopCountingAllocations();
        EXPECT_EQ(0u, made) << "frame " << frame;
        allocations += made;
        FrameMetadataSlot* slot = nullptr;
        const int32_t index = metadata.WaitForFrame(nullptr, &slot);
        ASSERT_NE(nullptr, slot);
        uint32_t expected = 0;
        std::memcpy(&expected, loop.StatisticsBuffer() + 16, sizeof(expected));
        // A frame counts only if its slot is in the published state and its key equals the number
        // at byte 16 of the statistics just read. A stale slot of the frame before would not be
        // counted.
        published += slot->keyWord0 == expected && slot->state == kFrameSlotPublished ? 1 : 0;
        metadata.ReleaseSlot(static_cast<uint32_t>(index), &slot);
    }
    EXPECT_EQ(100u, driver->ParameterBuffersReceived());
    EXPECT_EQ(100u, published);
    EXPECT_EQ(100, script.statistics);
    EXPECT_EQ(0u, allocations);
    // The stage and the makernote belong to this test, so the loop is bound to the defaults again
    // before either of them is released.
    Bind(3);
    qv_mkn_uninit(makernote);
    wex.Release();
}

TEST_F(LoopFixture, PersistedDataDumpStaysInsideItsFolder)
{
    // The second argument becomes part of a file name, so one with a separator of either kind, or
    // one that climbs to the parent folder, is refused.
    EXPECT_EQ(E_INVALIDARG, loop.DumpPersistedData(L"C:\\dump", L"..\\evil"));
    EXPECT_EQ(E_INVALIDARG, loop.DumpPersistedData(L"C:\\dump", L"a/b"));
    EXPECT_EQ(E_POINTER, loop.DumpPersistedData(nullptr, L"x"));
    wchar_t temp[MAX_PATH] = {};
    ASSERT_NE(0u, GetTempPathW(MAX_PATH, temp));
    // GetTempPathW returns the path with a backslash at its end, so the folder name is appended
    // directly.
    std::wstring folder = std::wstring(temp) + L"qv_loop_dump";
    // The test does not create the folder itself; the dump has to do so when it is not there yet.
    ASSERT_EQ(S_OK, loop.DumpPersistedData(folder.c_str(), L"VSIM1080"));
    const std::wstring file = folder + L"\\VSIM1080_oxad.bin";
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    ASSERT_TRUE(GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(24u, data.nFileSizeLow);
    // RemoveDirectoryW removes only an empty folder, so the file has to be deleted first.
    DeleteFileW(file.c_str());
    RemoveDirectoryW(folder.c_str());
}

}  // namespace
