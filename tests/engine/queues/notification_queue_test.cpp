// The driver's notification queue on the simulated driver, with a recording host in place of
// the engine: what each stream start resets, skips and reads, that an unknown notice does not
// stop the drain, and that the video-HDR notices reach the controller without the 3A lock.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <vector>

#include "base/camera_defs.h"
#include "engine/queues/notification_queue.h"
#include "sim/sim_driver.h"

namespace {

using Engine::NotificationQueue;
using Sync::CriticalSection;

// Stands in for the engine and keeps what the tests check: counts, the last timing and the reset
// flags in order. Callbacks with empty bodies are accepted and leave no trace.
struct RecordingHost final : Engine::NotificationHost {
    IKsControl* driver = nullptr;
    std::vector<bool> resets;  // keepLastPublished of each reset
    int restarts = 0;
    uint32_t skip = 0;
    int32_t timingMode = -1;
    uint32_t timingRate = 0;
    int rebuilds = 0;
    int firstRuns = 0;
    // Null by default, like the still services below, so a test without them shows the queue's
    // behaviour when the engine has neither.
    Engine::VideoHdrService* vhdr = nullptr;
    Engine::StillEnhancementServices* still = nullptr;
    int prioritySaves = 0;

    IKsControl* NotificationDriver() override { return driver; }
    void ResetResults(bool keep) override { resets.push_back(keep); }
    void Restart3A() override { ++restarts; }
    void CancelZoom() override {}
    // Getter and setter share one field, so a test can seed an interval and then see whether the
    // queue replaced it or left it alone.
    uint32_t SkipInterval() override { return skip; }
    void SetSkipInterval(uint32_t interval) override { skip = interval; }
    void SetStreamTiming(int32_t mode, uint32_t rate, int32_t) override
    {
        timingMode = mode;
        timingRate = rate;
    }
    HRESULT RebuildIsp(const uint8_t*, size_t) override
    {
        // The rebuild is counted and succeeds each time; a test that wants a failed stream start
        // makes the driver's sensor mode read fail instead.
        ++rebuilds;
        return S_OK;
    }
    void RunFirst3A(bool) override { ++firstRuns; }
    void ClearRegionAndZoom() override {}
    void OnControlNotice(const GUID&, const uint8_t*, size_t) override {}
    void SetStillFlashState(uint32_t) override {}
    void RunStill3A() override {}
    bool FlashModeOn() override { return false; }
    bool TorchOn() override { return false; }
    void EndPendingFlashStill() override {}
    void SaveExposurePriority() override { ++prioritySaves; }
    void RestoreExposurePriority() override {}
    Engine::VideoHdrService* VideoHdr() override { return vhdr; }
    Engine::StillEnhancementServices* StillEnhancements() override { return still; }
    // Zero matches none of the platform tags used in the tests, so module-specific handling stays
    // off unless a test sets a tag.
    uint32_t platformTag = 0;
    uint8_t position = 0;
    int sensorReloads = 0;
    int pairLists = 0;
    int torchDerived = 0;
    int dumps = 0;
    uint32_t PlatformTag() override { return platformTag; }
    uint8_t ModulePosition() override { return position; }
    void ReloadSensorSettings() override { ++sensorReloads; }
    void SendStreamPairList() override { ++pairLists; }
    void DeriveTorchState() override { ++torchDerived; }
    void DumpPersistedDataIfAsked() override { ++dumps; }
};

// The still enhancements as the queue sees them: which is enabled, and the modes they got.
struct RecordingStill final : Engine::StillEnhancementServices {
    // Set independently, so a test can enable either, both or neither.
    bool hdr = false, ull = false;
    std::vector<uint32_t> modes;
    HRESULT SetMediaType(REFGUID, IMFMediaType*) override { return S_OK; }
    void SetHdrConfig(const uint8_t (&)[Engine::kStillEnhancementConfigSize]) override {}
    bool HdrEnabled() const override { return hdr; }
    void SetUllConfig(const uint8_t (&)[Engine::kStillEnhancementConfigSize], const qv_binary_data*) override {}
    bool UllActive() const override { return ull; }
    HRESULT OnCaptureModeChange(uint32_t mode, const qv_binary_data*) override
    {
        // The order is kept, and the size of the list tells how many notices were routed here
        // instead of to the host.
        modes.push_back(mode);
        return S_OK;
    }
    HRESULT OnPhotoTrigger(const qv_binary_data*) override { return S_OK; }
    HRESULT ArmUllCapture() override { return S_OK; }
    HRESULT ProcessStill(const qv_oxa_gbce_results*, const Engine::StillExposureRecord&) override { return S_OK; }
};

// Builds the record a driver would queue for a stream start. Only mode, rate and output size are
// filled in; sizes left out stay zero.
Driver::DriverNotification StreamStart(uint32_t mode, uint32_t rate, uint32_t width = 0, uint32_t height = 0)
{
    Driver::DriverNotification record;
    // Clears the payload behind the descriptor as well, so nothing the queue reads depends on
    // stack contents.
    std::memset(&record, 0, sizeof(record));
    record.kind = Driver::KSNOTIFY_StreamStart;
    Driver::StreamDescriptor d = {};
    d.words[Driver::kStreamCaptureMode] = mode;
    d.words[Driver::kStreamFrameRate] = rate;
    d.words[Driver::kStreamOutputWidth] = width;
    d.words[Driver::kStreamOutputHeight] = height;
    // The descriptor is laid at the start of the payload as raw bytes, so it has to fit there.
    std::memcpy(record.payload, &d, sizeof(d));
    return record;
}

Driver::DriverNotification Notice(const GUID& kind)
{
    Driver::DriverNotification record;
    std::memset(&record, 0, sizeof(record));
    record.kind = kind;
    return record;
}

// Each test gets a new driver, host and queue, so mode history and counters start afresh. The host
// is declared before the queue because the queue is built with its address and is destroyed first.
class NotificationFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        driver = new Sim::SimCameraDriver();
        host.driver = driver;
    }
    void TearDown() override { driver->Release(); }
    // One signal: the queue drained with the 3A lock held, as the engine's handler holds it.
    void Drain()
    {
        engineLock.Enter();
        // Both locks are passed in because the queue gives up the 3A lock around video-HDR notices
        // and takes it again before it returns.
        queue.OnNotificationEvent(engineLock, videoHdrLock);
        engineLock.Leave();
    }

    Sim::SimCameraDriver* driver = nullptr;
    RecordingHost host;
    NotificationQueue queue{&host};
    CriticalSection engineLock;
    CriticalSection videoHdrLock;
};

TEST_F(NotificationFixture, AnUnknownKindIsSkippedAndTheRecordsBehindItAreRead)
{
    const GUID unknown = {0x12345678, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
    // The unknown record sits between two known ones. A drain that stopped at it would leave
    // records queued, count one stream start and end in mode 0 instead of 2.
    driver->PushNotification(StreamStart(0, 30));
    driver->PushNotification(Notice(unknown));
    driver->PushNotification(StreamStart(2, 30));
    Drain();
    EXPECT_EQ(0u, driver->QueuedNotifications());
    EXPECT_EQ(1u, queue.SkippedRecords());
    EXPECT_EQ(2u, queue.StreamStarts());
    EXPECT_EQ(2, queue.CaptureMode());
}

TEST_F(NotificationFixture, ModeChangesResetTheResultsAndTheSameModeKeepsThem)
{
    struct Case {
        uint32_t mode;
        size_t resets;   // resets so far
        bool keepLast;   // of the last reset
        int restarts;    // so far
    };
    // Preview, preview again (kept, 3A restarts), still (kept last preview slot), video,
    // video again (kept, no restart outside modes 0 and 4).
    const Case cases[] = {{0, 1, false, 0}, {0, 1, false, 1}, {1, 2, true, 1}, {2, 3, false, 1}, {2, 3, false, 1}};
    // The rows build on each other: the queue compares each start with the mode of the row before,
    // so their order can't be changed without new expectations.
    for (const Case& c : cases) {
        driver->PushNotification(StreamStart(c.mode, 30));
        Drain();
        // An assertion and not an expectation, because back() on the next line needs at least one
        // reset.
        ASSERT_EQ(c.resets, host.resets.size()) << "mode " << c.mode;
        EXPECT_EQ(c.keepLast, host.resets.back()) << "mode " << c.mode;
        EXPECT_EQ(c.restarts, host.restarts) << "mode " << c.mode;
    }
}

TEST_F(NotificationFixture, FrameRatesFrom56To104SkipTwoFramesInThree)
{
    struct Case {
        uint32_t rate;
        uint32_t skipBefore;
        uint32_t skipAfter;
        int32_t limitUs;
    };
    // The limit is 1000000 divided by the rate, rounded down: 1000000 / 56 = 17857 and 1000000 /
    // 105 = 9523. At 30 frames per second this stream has no limit, shown as -1. The rows for 55
    // and 105 lie just outside the skipping range, and the last shows that an interval of 2
    // already set is kept.
    const Case cases[] = {{30, 0, 0, -1},    {60, 0, 3, 16666},  {56, 0, 3, 17857}, {104, 0, 3, 9615},
                          {55, 0, 0, 18181}, {105, 0, 0, 9523}, {60, 2, 2, 16666}};
    for (const Case& c : cases) {
        // Seeded for each row; otherwise the 3 left by the 60 frames per second row would hide
        // what the later rows do.
        host.skip = c.skipBefore;
        driver->PushNotification(StreamStart(0, c.rate));
        Drain();
        EXPECT_EQ(c.skipAfter, host.skip) << c.rate << " fps";
        EXPECT_EQ(c.limitUs, queue.FrameDurationLimitUs()) << c.rate << " fps";
        EXPECT_EQ(c.rate, host.timingRate);
    }
    // The simulated driver's own stream start at 60 frames per second.
    host.skip = 0;
    // This record comes from the simulated driver and not from the helper, so it also carries an
    // output size, checked below.
    driver->StartStreamAt(0, 60);
    Drain();
    EXPECT_EQ(3u, host.skip);
    EXPECT_EQ(1920u, queue.Descriptor().words[Driver::kStreamOutputWidth]);

    // Fixed-rate video is bounded by its frame time even at 30 frames per second.
    queue.SetVariableFrameRate(false);
    // Mode 2 matters here: 1000000 / 30 = 33333 applies to video with the variable rate off, while
    // the first row above had the same 30 frames per second in mode 0 and no limit.
    driver->PushNotification(StreamStart(2, 30));
    Drain();
    EXPECT_EQ(33333, queue.FrameDurationLimitUs());
}

TEST_F(NotificationFixture, AFailedSensorModeReadMarksTheConfigurationInvalidUntilTheNextStart)
{
    // The failure is used up by one call, so the read of the second start succeeds.
    driver->FailNext(Sim::KsKind::Method, Driver::KSMETHODSETID_3AData, Driver::k3ADataSensorMode, E_FAIL);
    driver->PushNotification(StreamStart(0, 30));
    Drain();
    EXPECT_TRUE(queue.ConfigurationInvalid());
    // A failed read ends the start before the ISP is rebuilt or the first 3A run is made; both
    // counts reach 1 only with the next start.
    EXPECT_EQ(0, host.rebuilds);
    EXPECT_EQ(0, host.firstRuns);

    driver->PushNotification(StreamStart(2, 30));
    Drain();
    EXPECT_FALSE(queue.ConfigurationInvalid());
    EXPECT_EQ(1, host.rebuilds);
    EXPECT_EQ(1, host.firstRuns);
    // The 3A mode has its own numbering: capture mode 2 gives 3 here.
    EXPECT_EQ(3u, queue.Mode3A());
}

// Records, from another thread, whether each lock was free while the controller ran.
struct LockProbe final : Engine::VideoHdrService {
    // Both pointers must be set before the first notice arrives, since each callback probes both
    // locks.
    CriticalSection* engineLock = nullptr;
    CriticalSection* videoHdrLock = nullptr;
    std::vector<bool> engineFree;
    std::vector<bool> videoHdrFree;

    // Asks from a second thread because a critical section lets its owner enter again: TryEnter on
    // the calling thread would succeed even while that thread holds the lock.
    static bool FreeElsewhere(CriticalSection* lock)
    {
        // Shared with the thread by address on this stack frame, which is sound only because the
        // function waits for the thread to end before it returns.
        struct Arg {
            CriticalSection* lock;
            bool free;
        } arg = {lock, false};
        HANDLE thread = CreateThread(
            nullptr, 0,
            [](void* p) -> DWORD {
                Arg* a = static_cast<Arg*>(p);
                a->free = a->lock->TryEnter();
                // Leaves only what it entered; the lock has to be given back by the same thread
                // before that thread ends.
                if (a->free)
                    a->lock->Leave();
                return 0;
            },
            &arg, 0, nullptr);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        return arg.free;
    }
    void Probe()
    {
        // One entry goes to each list per callback, so index i describes the same moment in both.
        engineFree.push_back(FreeElsewhere(engineLock));
        videoHdrFree.push_back(FreeElsewhere(videoHdrLock));
    }
    void Start() override { Probe(); }
    void Stop() override { Probe(); }
    void OnDriverStopped() override { Probe(); }
    void OnPreComposeBufferReady(const uint8_t*, size_t) override { Probe(); }
};

TEST_F(NotificationFixture, VideoHdrNoticesRunWithoutThe3ALockAndUnderTheVideoHdrLock)
{
    LockProbe probe;
    probe.engineLock = &engineLock;
    probe.videoHdrLock = &videoHdrLock;
    host.vhdr = &probe;
    // Four notices, each expected to cause one controller callback and so one probe.
    driver->PushNotification(Notice(Driver::KSNOTIFY_VhdrStart));
    driver->PushNotification(Notice(Driver::KSNOTIFY_Vhdr4));
    driver->PushNotification(Notice(Driver::KSNOTIFY_Vhdr3));
    driver->PushNotification(Notice(Driver::KSNOTIFY_VhdrStop));
    // Locked by hand and not through Drain, so that the test can look at the lock after the queue
    // returns and before it is released.
    engineLock.Enter();
    queue.OnNotificationEvent(engineLock, videoHdrLock);
    // The caller holds its lock again afterwards.
    EXPECT_FALSE(LockProbe::FreeElsewhere(&engineLock));
    engineLock.Leave();
    // Has to stop the test on a mismatch, because the loop below indexes four entries.
    ASSERT_EQ(4u, probe.engineFree.size());
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(probe.engineFree[i]) << "notice " << i;
        EXPECT_FALSE(probe.videoHdrFree[i]) << "notice " << i;
    }
    // The last notice was the stop, so the state the start had set must be gone.
    EXPECT_FALSE(queue.VideoHdrActive());
}

TEST_F(NotificationFixture, CaptureModeValuesGoToAnEnabledStillEnhancementInsteadOfTheFlashStill)
{
    RecordingStill still;
    host.still = &still;
    Driver::DriverNotification record = Notice(Driver::KSNOTIFY_P78DD1F73);
    // The capture mode travels as the first 32-bit word of the payload.
    const uint32_t one = 1;
    std::memcpy(record.payload, &one, sizeof(one));
    // Both counts run on from row to row. With neither enhancement enabled the exposure priority
    // is saved once; each later row adds one mode and no save. With both enabled the count goes
    // from 2 to 3, so a notice is delivered once, not once per enhancement.
    const struct {
        bool hdr, ull;
        size_t modes;
        int saves;
    } cases[] = {{false, false, 0, 1}, {true, false, 1, 1}, {false, true, 2, 1}, {true, true, 3, 1}};
    for (const auto& c : cases) {
        still.hdr = c.hdr;
        still.ull = c.ull;
        driver->PushNotification(record);
        Drain();
        EXPECT_EQ(c.modes, still.modes.size()) << c.hdr << c.ull;
        EXPECT_EQ(c.saves, host.prioritySaves) << c.hdr << c.ull;
    }
    EXPECT_EQ(1u, still.modes.back());
}

}  // namespace

TEST_F(NotificationFixture, StreamStartsOfTheModulesSetTheSensorUpAgainAndMarkTheirFrameMode)
{
    constexpr uint32_t kDVK1 = QvFourCC('D', 'V', 'K', '1');
    constexpr uint32_t kBRN1 = QvFourCC('B', 'R', 'N', '1');
    struct Case {
        const char* name;
        uint32_t tag;
        uint8_t position;
        uint32_t from, to;  // capture modes of two stream starts
        uint32_t width, height;
        int reloads;        // by the second start
        bool fullHd;
    };
    // A DVK1 reload needs a change into or out of mode 2: 0 to 2 and 2 to 0 reload, 0 to 1 and 2
    // to 2 do not. The full-HD mark needs all of BRN1, position 5, mode 2 and 1920 x 1080; the
    // three rows after the positive one each break one of these conditions.
    const Case cases[] = {
        {"DVK1 into video", kDVK1, 5, 0, 2, 1920, 1080, 1, false},
        {"DVK1 out of video", kDVK1, 5, 2, 0, 1920, 1080, 1, false},
        {"DVK1 between preview and still", kDVK1, 5, 0, 1, 1920, 1080, 0, false},
        {"DVK1 video again", kDVK1, 5, 2, 2, 1920, 1080, 0, false},
        {"another module into video", 0, 5, 0, 2, 1920, 1080, 0, false},
        {"BRN1 back module, 1080p video", kBRN1, 5, 0, 2, 1920, 1080, 0, true},
        {"BRN1 front module", kBRN1, 4, 0, 2, 1920, 1080, 0, false},
        {"BRN1 back module, 720p video", kBRN1, 5, 0, 2, 1280, 720, 0, false},
        {"BRN1 back module, 1080p preview", kBRN1, 5, 2, 0, 1920, 1080, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new host and queue for each row, because the reload depends on the mode before and a
        // shared queue would carry over the last row's.
        RecordingHost fresh;
        fresh.driver = driver;
        fresh.platformTag = c.tag;
        fresh.position = c.position;
        NotificationQueue q{&fresh};
        engineLock.Enter();
        driver->PushNotification(StreamStart(c.from, 30, c.width, c.height));
        q.OnNotificationEvent(engineLock, videoHdrLock);
        // The first stream of the engine comes from no mode: nothing to set up again.
        EXPECT_EQ(0, fresh.sensorReloads);
        driver->PushNotification(StreamStart(c.to, 30, c.width, c.height));
        q.OnNotificationEvent(engineLock, videoHdrLock);
        engineLock.Leave();
        EXPECT_EQ(c.reloads, fresh.sensorReloads);
        EXPECT_EQ(c.fullHd, q.FullHdVideoMode());
        // Each start sends the stream's pair list and takes the torch state.
        EXPECT_EQ(2, fresh.pairLists);
        EXPECT_EQ(2, fresh.torchDerived);
    }
}

TEST_F(NotificationFixture, AStopDumpsThePersistedDataAndResetsTheDvk1Sensor)
{
    // Tag 0 is the control: the dump happens for both tags, the sensor reload only for DVK1. No
    // stream start comes first, so a stop is handled even as the queue's first record.
    for (const uint32_t tag : {0u, QvFourCC('D', 'V', 'K', '1')}) {
        RecordingHost fresh;
        fresh.driver = driver;
        fresh.platformTag = tag;
        NotificationQueue q{&fresh};
        driver->PushNotification(Notice(Driver::KSNOTIFY_PBC84FE62));
        engineLock.Enter();
        q.OnNotificationEvent(engineLock, videoHdrLock);
        engineLock.Leave();
        EXPECT_EQ(NotificationQueue::kConfigurationStopped, q.ConfigurationState());
        EXPECT_EQ(1, fresh.dumps);
        EXPECT_EQ(tag != 0 ? 1 : 0, fresh.sensorReloads);
    }
}
