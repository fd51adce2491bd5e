// The accelerometer subscription over the sensor platform's stand-in: start outcomes, readings
// to the observers in key order, failed reads, the sensor leaving, observers changing while
// readings arrive; and the engine's subscription turning the face search with the device.
#include <gtest/gtest.h>

#include <windows.h>
#include <mfapi.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/setup/engine_3a.h"
#include "engine/setup/engine_environment.h"
#include "engine/setup/face_hand_over.h"
#include "features/face/face_detector.h"
#include "features/orientation/accelerometer.h"
#include "platform/sensors/qv_sensors.h"
#include "sim/model/camera_model.h"
#include "sim/model/scene.h"
#include "sim/sim_driver.h"
#include "support/sim_engine_test.h"
#include "support/face_frames.h"

namespace {

using Platform::AccelerometerReading;
using Platform::AccelerometerSensor;

// Keeps a copy of each reading it hears, so nothing depends on the reported pointer once the call
// returns. Several recorders can share one order vector, each adding its id there, which shows the
// order of delivery across observers. The vector is not owned, and each recorder takes just its
// own lock, so sharing it relies on readings being handed out one after another.
struct Recorder final : Platform::PlatformEventsObserver {
    std::mutex lock;
    std::vector<AccelerometerReading> readings;
    std::vector<int>* order = nullptr;
    int id = 0;
    void OnPlatformEvent(const AccelerometerReading* r) override
    {
        std::lock_guard<std::mutex> guard(lock);
        readings.push_back(*r);
        if (order != nullptr)
            order->push_back(id);
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return readings.size();
    }
};

class OrientationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        QvSensorsSimReset();
    }
    void TearDown() override
    {
        QvSensorsSimReset();
        CoUninitialize();
    }
};

// Takes the place of the sensor manager's factory in a sensor's constructor. It fails without
// writing its out parameter, so Start has to hand back this very code and not one of its own.
HRESULT NoManager(ISensorManager**)
{
    return REGDB_E_CLASSNOTREG;
}

TEST_F(OrientationTest, StartAnswersForTheDeviceItFinds)
{
    // The first row is absent yet READY, so a missing device must be told apart whatever state is
    // set for it. INITIALIZING counts as a successful start, although such a sensor is not ready
    // yet.
    const struct {
        BOOL present;
        SensorState state;
        HRESULT expected;
    } cases[] = {
        {FALSE, SENSOR_STATE_READY, Platform::kNoAccelerometer},
        {TRUE, SENSOR_STATE_NOT_AVAILABLE, E_ACCESSDENIED},
        {TRUE, SENSOR_STATE_ACCESS_DENIED, E_ACCESSDENIED},
        {TRUE, SENSOR_STATE_ERROR, E_ACCESSDENIED},
        {TRUE, SENSOR_STATE_INITIALIZING, S_OK},
        {TRUE, SENSOR_STATE_READY, S_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "present " << c.present << " state " << c.state);
        QvSensorsSimSetDevice(c.present, c.state);
        AccelerometerSensor sensor;
        EXPECT_EQ(sensor.Start(), c.expected);
        // The sink must be there exactly when Start succeeded, since a refused start may not leave
        // a subscription behind. Stop then runs in the failed rows too and has to cope with a
        // sensor that never started.
        EXPECT_EQ(QvSensorsSimHasSink() != FALSE, SUCCEEDED(c.expected));
        sensor.Stop();
        EXPECT_FALSE(QvSensorsSimHasSink());
    }
    // Without a sensor manager at all the platform's answer comes back.
    AccelerometerSensor none(&NoManager);
    EXPECT_EQ(none.Start(), REGDB_E_CLASSNOTREG);
}

TEST_F(OrientationTest, ReadingsReachTheObserversInKeyOrderAndAFailedReadReachesNobody)
{
    // The third field is the day of the week, so this reads Thursday, 31 December 2026,
    // 23:59:58.250. The report is set before Start because Start is expected to pick it up without
    // waiting for a new one.
    SYSTEMTIME at = {2026, 12, 4, 31, 23, 59, 58, 250};
    QvSensorsSimSetAcceleration(0.0, -1.0, 0.0, &at);
    AccelerometerSensor sensor;
    ASSERT_EQ(sensor.Start(), S_OK);
    // The ready sensor's current report was read at the start.
    const AccelerometerReading first = sensor.Events()->Latest();
    EXPECT_EQ(first.y, -1.0f);
    FILETIME ft = {};
    SystemTimeToFileTime(&at, &ft);
    EXPECT_EQ(first.timestamp, Platform::MicrosecondsSince1970(ft));
    // The start of 2027 in UTC is 1798761600 seconds after 1970; 1.75 seconds before that gives
    // 1798761598.25 seconds, which is this number in microseconds.
    EXPECT_EQ(first.timestamp, 1798761598250000LL);

    std::vector<int> order;
    Recorder a, b, c, late;
    a.id = 1, b.id = 2, c.id = 3, late.id = 4;
    a.order = b.order = c.order = late.order = &order;
    // The keys go in as 30, 10, 20, so delivery in order of insertion would record 3, 1, 2. The 1,
    // 2, 3 expected below can come from sorting by key alone. The observers stay the test's own.
    sensor.AddObserver(30, &c);
    sensor.AddObserver(10, &a);
    sensor.AddObserver(20, &b);
    sensor.AddObserver(10, &late);  // the key is taken: the first observer stays
    // These values have exact float forms, so the conversion from double loses nothing and the
    // comparisons below can be for equality.
    QvSensorsSimSetAcceleration(0.25, -0.5, 0.75, nullptr);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    ASSERT_EQ(a.Count(), 1u);
    EXPECT_EQ(a.readings[0].x, 0.25f);
    EXPECT_EQ(a.readings[0].z, 0.75f);

    // The failure is used up by one read. The reading with x = 1.0 reaches no observer and leaves
    // Latest at 0.25, while the same value sent again further down gets through.
    QvSensorsSimFailNextValue(E_UNEXPECTED);
    QvSensorsSimSetAcceleration(1.0, 0.0, 0.0, nullptr);
    EXPECT_EQ(order.size(), 3u);
    EXPECT_EQ(sensor.Events()->Latest().x, 0.25f);
    // A null report is refused.
    EXPECT_EQ(sensor.Events()->OnDataUpdated(nullptr, nullptr), E_INVALIDARG);

    sensor.RemoveObserver(20);
    QvSensorsSimSetAcceleration(1.0, 0.0, 0.0, nullptr);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 1, 3}));
}

TEST_F(OrientationTest, TimesAndTurns)
{
    // A FILETIME counts 100 ns steps, ten to the microsecond, and the first row is the start of
    // 1970. Nineteen steps past it still give 1, so the division rounds down; ten million steps
    // give 1000000 microseconds, one second.
    const struct {
        uint64_t fileTime;
        int64_t micros;
    } times[] = {{116444736000000000ull, 0}, {116444736000000010ull, 1}, {116444736000000019ull, 1},
                 {116444736010000000ull, 1000000}};
    for (const auto& t : times) {
        const FILETIME ft = {DWORD(t.fileTime), DWORD(t.fileTime >> 32)};
        EXPECT_EQ(Platform::MicrosecondsSince1970(ft), t.micros) << t.fileTime;
    }
    // The expected turn follows the axis that gravity pulls on most: (0.9, -0.3, 0.2) is mostly x
    // and gives 90, (0.3, -0.95, 0) is mostly y and gives 0. When z leads, the device lies flat
    // and the answer is -1, meaning no turn can be told.
    const struct {
        float x, y, z;
        int32_t degrees;
    } turns[] = {{0, -1, 0, 0},  {1, 0, 0, 90},      {0, 1, 0, 180},     {-1, 0, 0, 270},
                 {0, 0, -1, -1}, {0.3f, -0.95f, 0, 0}, {0.2f, 0.1f, -0.95f, -1}, {0.9f, -0.3f, 0.2f, 90}};
    for (const auto& t : turns)
        EXPECT_EQ(Engine::DeviceDegrees({t.x, t.y, t.z, 0}), t.degrees) << t.x << " " << t.y << " " << t.z;
}

TEST_F(OrientationTest, ASensorThatLeftIsNotUsedAgainAndObserversChangeWhileReadingsCome)
{
    {
        AccelerometerSensor sensor;
        ASSERT_EQ(sensor.Start(), S_OK);
        // The platform takes the sensor away while it is in use. The holder must drop its
        // reference and sink by itself, and the later Stop must not touch the sensor again, which
        // the count of calls after release would show.
        QvSensorsSimLeave();
        EXPECT_FALSE(sensor.HoldsSensor());
        EXPECT_EQ(sensor.Events()->State(), SENSOR_STATE_NOT_AVAILABLE);
        EXPECT_FALSE(QvSensorsSimHasSink());
        sensor.Stop();
        EXPECT_EQ(QvSensorsSimCallsAfterRelease(), 0u);
    }

    AccelerometerSensor sensor;
    ASSERT_EQ(sensor.Start(), S_OK);
    Recorder steady, moving;
    sensor.AddObserver(1, &steady);
    std::atomic<bool> done{false};
    std::thread readings([&] {
        for (int i = 0; i < 3000; ++i)
            QvSensorsSimSetAcceleration(0.001 * i, -1.0, 0.0, nullptr);
        done = true;
    });
    // Key 2 is added and removed as fast as possible while the other thread delivers, so the
    // observer list changes in the middle of deliveries. Each pass ends with a removal, so that
    // observer is not registered when the loop ends.
    while (!done) {
        sensor.AddObserver(2, &moving);
        sensor.RemoveObserver(2);
    }
    // The count can be compared after the join alone, when all 3000 deliveries are over. An exact
    // match means none was dropped or delivered twice.
    readings.join();
    // The steady observer heard every reading while the other came and went.
    EXPECT_EQ(steady.Count(), 3000u);
    // The recorders are declared after the sensor and so are destroyed before it, with key 1 still
    // registered. Stopping here ends the readings before that happens.
    sensor.Stop();
}

// ---- the engine's subscription

bool OrientationOn(const wchar_t* name, uint32_t* value)
{
    if (std::wcscmp(name, L"OrientationSupported") != 0)
        return false;
    *value = 1;
    return true;
}

HRESULT MakeSensor(std::unique_ptr<Engine::OrientationServices>* out)
{
    out->reset(new AccelerometerSensor());
    return S_OK;
}

using qv_test::TwoFaceFrame;

// Wraps a copy of the bytes in a Media Foundation sample. A new memory buffer has a current length
// of zero, so the length has to be set for readers to see the data. AddBuffer takes its own
// reference, hence the release of ours; the caller must release the returned sample.
IMFSample* SampleOf(const std::vector<uint8_t>& bytes)
{
    IMFMediaBuffer* buffer = nullptr;
    EXPECT_EQ(MFCreateMemoryBuffer(DWORD(bytes.size()), &buffer), S_OK);
    BYTE* p = nullptr;
    buffer->Lock(&p, nullptr, nullptr);
    std::memcpy(p, bytes.data(), bytes.size());
    buffer->Unlock();
    buffer->SetCurrentLength(DWORD(bytes.size()));
    IMFSample* sample = nullptr;
    MFCreateSample(&sample);
    sample->AddBuffer(buffer);
    buffer->Release();
    return sample;
}

// Sits between the detector and the engine's hand-over, noting the last face count and passing
// every call on. DeviceOrientation has to be forwarded as well, since through it the detector
// learns the engine's turn.
struct FaceCount final : FaceEngineServices {
    std::unique_ptr<FaceEngineServices> inner;
    uint32_t* last;
    FaceCount(std::unique_ptr<FaceEngineServices> i, uint32_t* l) : inner(std::move(i)), last(l) {}
    void SetFaceResults(const FaceResultView& f, uint32_t w, uint32_t h, uint32_t p) override
    {
        *last = f.count;
        inner->SetFaceResults(f, w, h, p);
    }
    DeviceKind Kind() const override { return inner->Kind(); }
    bool MarkedFramesOnly() const override { return inner->MarkedFramesOnly(); }
    bool OverlayVetoed() const override { return inner->OverlayVetoed(); }
    HRESULT GetSensorDescriptor(uint8_t (&d)[164]) override { return inner->GetSensorDescriptor(d); }
    int32_t DeviceOrientation() const override { return inner->DeviceOrientation(); }
};

class EngineOrientationTest : public TestSupport::SimEngineTest {
protected:
    static void SetUpTestSuite() { StartSuite(L"qv_engine_orientation"); }
    void SetUp() override
    {
        SimEngineTest::SetUp();
        QvSensorsSimReset();
        Engine::EngineEnvironment environment;
        environment.moduleFolder = &Folder;
        environment.readCameraSetting = &OrientationOn;
        Engine::SetEngineEnvironment(environment);
        Engine::SetOrientationFactory(&MakeSensor);
        ASSERT_EQ(S_OK, engine.Init(driver));
    }
    void TearDown() override
    {
        engine.Uninit();
        Engine::SetOrientationFactory(nullptr);
        QvSensorsSimReset();
        SimEngineTest::TearDown();
    }
    Engine::CAdvCI3A engine{nullptr};
};

TEST_F(EngineOrientationTest, TheTurnedDeviceTurnsTheFaceSearchAndTheFacesAreFound)
{
    ASSERT_NE(engine.Orientation(), nullptr);
    EXPECT_TRUE(QvSensorsSimHasSink());
    // The reading at the start came before the engine listened.
    EXPECT_EQ(engine.DeviceOrientation(), -1);

    uint32_t found = 0;
    FaceDetectorServices* services = nullptr;
    ASSERT_EQ(Features::CAdvCIFace::Create(driver, std::make_unique<FaceCount>(Engine::MakeFaceHandOver(&engine), &found),
                                           &services),
              S_OK);
    // Create hands over ownership through a plain pointer. The test holds it as the concrete class
    // to reach the media type and the image, and lets it go at the end of the test body, before
    // TearDown shuts down the engine it reports to.
    std::unique_ptr<Features::CAdvCIFace> face(static_cast<Features::CAdvCIFace*>(services));
    const Features::FaceDetectionRequest request = {10, 0, Features::kFaceToEngine};
    ASSERT_EQ(face->SetFaceDetectionControl(&request, FALSE), S_OK);

    // The device turned a quarter clockwise: the scene lies a quarter counter-clockwise in
    // the frame, and the search looks for faces turned that way.
    QvSensorsSimSetAcceleration(1.0, 0.0, 0.0, nullptr);
    EXPECT_EQ(engine.DeviceOrientation(), 90);
    EXPECT_EQ(engine.PlatformEvents(), 1u);
    constexpr uint32_t kW = 640, kH = 480;
    IMFMediaType* type = nullptr;
    ASSERT_EQ(MFCreateMediaType(&type), S_OK);
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_NV12);
    // Width and height are swapped: a quarter turn makes the 640 x 480 scene 480 wide and 640
    // high, so the stride is 480 too.
    MFSetAttributeSize(type, MF_MT_FRAME_SIZE, kH, kW);
    type->SetUINT32(MF_MT_DEFAULT_STRIDE, kH);
    ASSERT_EQ(face->SetMediaType(&PINNAME_VIDEO_PREVIEW, type), S_OK);
    type->Release();
    // Three quarter turns of the picture undo one of the device, as 4 - 1 = 3. The detector
    // searches on every fifth frame, so the same sample is fed five times to reach one search.
    IMFSample* sample = SampleOf(qv_test::TurnNv12(TwoFaceFrame(kW, kH), kW, kH, 3));
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(face->ProcessFrame(sample, {1, 0, 0}), S_OK);
    sample->Release();
    EXPECT_EQ(face->Image(0).rotation, Features::FrameRotation(90, 1, 2, false, 0));
    EXPECT_EQ(face->Image(0).rotation, 270u);
    EXPECT_EQ(found, 2u);

    // Lying flat keeps the last turn.
    QvSensorsSimSetAcceleration(0.0, 0.0, -1.0, nullptr);
    // A flat reading converts to -1, but the engine does not take that over once it knows a turn,
    // so the face search keeps its direction.
    EXPECT_EQ(engine.DeviceOrientation(), 90);
}

}  // namespace
