// The driver's property-request queue on the simulated driver: each request family as a table
// of (808-byte request -> state change, calls into the engine's other roads, records sent back),
// the drain past requests nobody handles, the region-of-interest walk, the EV and exposure
// conversions per platform, and spot white balance.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/loop/frame_loop.h"
#include "engine/queues/property_queue.h"
#include "engine/setup/engine_state.h"
#include "sim/sim_driver.h"
#include "sim/sim_driver_requests.h"

namespace {

using Driver::DriverPropertyRequest;
using Engine::RequestState;
using Sim::ExtendedRequest;
using Sim::RecordRequest;
using Sim::StandardRequest;
using Sim::WordRequest;

constexpr uint32_t kAuto = Driver::kControlAutomatic;
constexpr uint32_t kManual = Driver::kControlManual;
constexpr uint32_t kTagDVK1 = QvFourCC('D', 'V', 'K', '1');
constexpr uint32_t kTagBRN1 = QvFourCC('B', 'R', 'N', '1');

std::string Format(const char* format, ...)
{
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

// What the queue asks of the engine's other roads, one line per call.
struct Recorder final : Engine::PropertyServices {
    std::vector<std::string> calls;
    bool sequences = false;
    bool hdr = true;
    bool detector = false;
    float zoom = 1.0f;

    void DigitalZoom(int32_t v) override { calls.push_back(Format("zoom %d", v)); }
    void StartStillCapture(const DriverPropertyRequest&) override { calls.push_back("still"); }
    void ArmFocusTimer(uint32_t ms) override { calls.push_back(Format("timer %u", ms)); }
    void StopRegionTimers() override { calls.push_back("stop timers"); }
    void ConfirmChange(uint32_t mask) override { calls.push_back(Format("confirm %u", mask)); }
    void RestoreFocusState() override { calls.push_back("restore focus"); }
    void BeginRegionRequest(bool exposure, bool lock, bool focus) override
    {
        calls.push_back(Format("region %d %d %d", exposure ? 1 : 0, lock ? 1 : 0, focus ? 1 : 0));
    }
    void StartRegionFocusRun() override { calls.push_back("region focus run"); }
    bool FrameSize(uint32_t* w, uint32_t* h) const override
    {
        *w = 1920;
        *h = 1080;
        return true;
    }
    float CurrentZoom() const override { return zoom; }
    bool PhotoSequencesEnabled() const override { return sequences; }
    void SetPhotoSequence(const uint8_t*, size_t size) override { calls.push_back(Format("sequence %zu", size)); }
    void StartPhotoSequence() override { calls.push_back("sequence start"); }
    void StopPhotoSequence() override { calls.push_back("sequence stop"); }
    void ApplyAutoExposure() override { calls.push_back("ae auto"); }
    void ApplyManualExposure(int32_t i, uint32_t t) override { calls.push_back(Format("ae manual %d %u", i, t)); }
    void ApplyAntiFlicker(uint32_t m) override { calls.push_back(Format("flicker %u", m)); }
    void ApplyIso(const uint8_t (&bytes)[Driver::kIsoRequestBytes]) override
    {
        calls.push_back(Format("iso %u", bytes[16]));
    }
    void ApplyEvBias(float ev) override { calls.push_back(Format("ev %.2f", ev)); }
    void ApplyWhiteBalance(uint32_t m, uint32_t k) override { calls.push_back(Format("wb %u %u", m, k)); }
    void ApplyWhiteBalancePoint(int32_t x, int32_t y) override { calls.push_back(Format("wb point %d %d", x, y)); }
    void ApplyFocus(uint32_t m, int32_t lens) override { calls.push_back(Format("focus %u %d", m, lens)); }
    void ApplyTorch(bool on, uint32_t power) override { calls.push_back(Format("torch %d %u", on ? 1 : 0, power)); }
    void ApplySceneMode(uint64_t s) override { calls.push_back(Format("scene %llu", (unsigned long long)s)); }
    void PrepareFlash() override { calls.push_back("prepare flash"); }
    void ResetResults3A() override { calls.push_back("reset 3A"); }
    void SetFrameDurationLimit(uint32_t us) override { calls.push_back(Format("limit %u", us)); }
    bool FaceDetectorMode(uint32_t* mode) const override
    {
        *mode = 1;
        return detector;
    }
    void SetFaceDetectionControl(const uint8_t*, size_t, uint32_t variant) override
    {
        calls.push_back(Format("face control %u", variant));
    }
    void SetFaceAe(bool on) override { calls.push_back(Format("face ae %d", on ? 1 : 0)); }
    bool StoreHdrRequest(const uint8_t (&)[Driver::kPrivateRequestBytes]) override
    {
        calls.push_back("hdr");
        return hdr;
    }
    bool SetLowLightConfig(const uint8_t (&bytes)[Driver::kPrivateRequestBytes]) override
    {
        calls.push_back(Format("ull %u", bytes[0]));
        return true;
    }
    void StoreJpegQuality(uint32_t level) override { calls.push_back(Format("jpeg %u", level)); }
    void SetFaceDetectorValue(uint32_t v) override { calls.push_back(Format("detector value %u", v)); }
    void SetFdfbMode(uint32_t m) override { calls.push_back(Format("fdfb %u", m)); }
    void SetStreamMode(uint32_t m) override { calls.push_back(Format("stream %u", m)); }
    void SyncControlDefaults() override { calls.push_back("defaults"); }
};

// A record sent back, as one line: the set, id, flags and value of its layout.
std::string Describe(const Driver::PropertyRecord& r)
{
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&r);
    auto u32 = [b](size_t o) {
        uint32_t v;
        std::memcpy(&v, b + o, 4);
        return v;
    };
    auto u64 = [b](size_t o) {
        uint64_t v;
        std::memcpy(&v, b + o, 8);
        return v;
    };
    if (IsEqualGUID(r.id.set, KSPROPERTYSETID_ExtendedCameraControl)) {
        // A u32 value when the word at 44 is used.
        const unsigned long long value = u32(44) != 0 ? u32(40) : u64(40);
        std::string s = Format("ext%u f%llu v%llu", r.id.id, (unsigned long long)u64(32), value);
        if (u32(44) != 0)
            s += Format(" w44 %u", u32(44));
        if (u32(48) != 0)
            s += Format(" w48 %u", u32(48));
        return s;
    }
    const char* set = IsEqualGUID(r.id.set, PROPSETID_VIDCAP_CAMERACONTROL)  ? "cam"
                      : IsEqualGUID(r.id.set, PROPSETID_VIDCAP_VIDEOPROCAMP) ? "amp"
                                                                             : "other";
    return Format("%s%u v%d f%u", set, r.id.id, static_cast<int32_t>(u32(24)), u32(28));
}

class PropertyQueueTest : public ::testing::Test {
public:
    void SetUp() override { Reset(); }
    void TearDown() override
    {
        if (driver != nullptr)
            driver->Release();
        driver = nullptr;
    }

    // A new driver, loop and queue on the current configuration.
    void Reset(int32_t captureMode = -1)
    {
        TearDown();
        driver = new Sim::SimCameraDriver();
        services.calls.clear();
        controls = Engine::EngineControls();
        loop.reset(new Engine::FrameLoop());
        loop->SetCaptureMode(captureMode);
        queue.reset(new Engine::PropertyQueue());
        Engine::PropertyContext context;
        context.driver = driver;
        context.config = &config;
        context.controls = &controls;
        context.loop = loop.get();
        context.services = &services;
        queue->Bind(context);
    }

    // The requests queued as the driver queues them, then one property event; the records
    // the driver got back meanwhile.
    std::vector<std::string> Run(const std::vector<DriverPropertyRequest>& requests)
    {
        const size_t before = driver->SubmittedRecords().size();
        for (const DriverPropertyRequest& r : requests)
            driver->PushPropertyRequest(r);
        queue->OnPropertyEvent();
        EXPECT_EQ(0u, driver->QueuedPropertyRequests());
        std::vector<std::string> sent;
        const std::vector<Driver::PropertyRecord> records = driver->SubmittedRecords();
        for (size_t i = before; i < records.size(); ++i) {
            EXPECT_EQ(Driver::kPropertySet, records[i].id.flags);
            sent.push_back(Describe(records[i]));
        }
        return sent;
    }

    const RequestState& State() const { return queue->State(); }
    const NPX3WEXRuntimeParams& Params() const { return loop->MainParams(); }

    Sim::SimCameraDriver* driver = nullptr;
    Engine::EngineConfig config;
    Engine::EngineControls controls;
    std::unique_ptr<Engine::FrameLoop> loop;
    Recorder services;
    std::unique_ptr<Engine::PropertyQueue> queue;
};

// One row of a family's table.
struct Case {
    using Check = std::function<bool(PropertyQueueTest&)>;
    Case(const char* n, const DriverPropertyRequest& r, Check check = nullptr, std::vector<std::string> c = {},
         std::vector<std::string> s = {}, int32_t mode = -1, uint32_t tag = 0)
        : name(n), request(r), changed(std::move(check)), calls(std::move(c)), sent(std::move(s)), captureMode(mode),
          platform(tag)
    {
    }
    const char* name;
    DriverPropertyRequest request;
    Check changed;  // null: no state to check
    std::vector<std::string> calls;
    std::vector<std::string> sent;
    int32_t captureMode;
    uint32_t platform;
};

class PropertyFamilies : public PropertyQueueTest {
protected:
    void RunTable(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            config.moduleInfo.platformTag = c.platform;
            Reset(c.captureMode);
            const std::vector<std::string> sent = Run({c.request});
            if (c.changed) {
                EXPECT_TRUE(c.changed(*this));
            }
            EXPECT_EQ(c.calls, services.calls);
            EXPECT_EQ(c.sent, sent);
        }
    }
};

DriverPropertyRequest Amp(ULONG id, int32_t value, uint32_t flags = kManual)
{
    return StandardRequest(PROPSETID_VIDCAP_VIDEOPROCAMP, id, value, flags);
}

DriverPropertyRequest Cam(ULONG id, int32_t value, uint32_t flags = kManual)
{
    return StandardRequest(PROPSETID_VIDCAP_CAMERACONTROL, id, value, flags);
}

DriverPropertyRequest VideoMode(ULONG id, uint32_t flags)
{
    return WordRequest(PROPSETID_VIDCAP_VIDEOCONTROL, id, Driver::kVideoControlFlagsOffset, flags);
}

TEST_F(PropertyFamilies, StandardControls)
{
    DriverPropertyRequest zoomWithFactor = Cam(24, 9);
    const float factor = 2.5f;
    std::memcpy(reinterpret_cast<uint8_t*>(&zoomWithFactor) + 28, &factor, sizeof(factor));
    RunTable({
        {"brightness takes the low byte into both runtime records", Amp(0, 0x12C),
         [](PropertyQueueTest& t) {
             return t.controls.brightness == 0x2C && t.Params().procamp_bytes[0] == 0x2C &&
                    t.loop->SecondParams().procamp_bytes[0] == 0x2C;
         }},
        {"brightness on BRN1 stays out of the runtime records",
         Amp(0, 40),
         [](PropertyQueueTest& t) { return t.controls.brightness == 40 && t.Params().procamp_bytes[0] == 0; },
         {},
         {},
         -1,
         kTagBRN1},
        {"contrast", Amp(1, 90), [](PropertyQueueTest& t) { return t.Params().procamp_bytes[1] == 90; }},
        {"contrast on DVK1 through its table, the step clamped",
         Amp(1, 99),
         [](PropertyQueueTest& t) { return t.Params().procamp_bytes[1] == 192; },
         {},
         {},
         -1,
         kTagDVK1},
        {"hue", Amp(2, 7), [](PropertyQueueTest& t) { return t.Params().procamp_bytes[2] == 7; }},
        {"saturation", Amp(3, 66), [](PropertyQueueTest& t) { return t.State().saturation == 66; }},
        {"sharpness", Amp(4, 5), [](PropertyQueueTest& t) { return t.State().sharpness == 5; }},
        {"manual white balance",
         Amp(7, 4000),
         [](PropertyQueueTest& t) {
             return t.State().whiteBalanceMode == Engine::kWbManualTemperature &&
                    t.State().requestedTemperature == 4000 && t.State().appliedTemperature == 4000;
         },
         {"wb 5 4000"}},
        {"automatic white balance",
         Amp(7, 4000, kAuto),
         [](PropertyQueueTest& t) { return t.State().whiteBalanceMode == Engine::kWbAutomatic; },
         {"wb 0 0"}},
        {"backlight on", Amp(8, 3), [](PropertyQueueTest& t) { return t.State().backlight == 2; }},
        {"backlight off", Amp(8, -1), [](PropertyQueueTest& t) { return t.State().backlight == 0; }},
        {"digital multiplier", Amp(10, 5), nullptr, {"zoom 5"}},
        {"power line manual", Amp(13, 1), [](PropertyQueueTest& t) { return t.State().powerLine == 1; }, {"flicker 1"}},
        {"power line outside 0..2",
         Amp(13, 7),
         [](PropertyQueueTest& t) { return t.State().powerLine == 3; },
         {"flicker 3"}},
        {"power line automatic", Amp(13, 2, kAuto), nullptr, {"flicker 3"}},
        {"camera zoom", Cam(3, 7), nullptr, {"zoom 7"}},
        {"manual exposure index",
         Cam(4, -5),
         [](PropertyQueueTest& t) { return t.State().exposureManual && t.State().exposureIndex == -5; },
         {"ae manual -5 315000"},
         {"ext12 f2 v315000"}},
        {"manual exposure index clamped before 2^index",
         Cam(4, -30),
         [](PropertyQueueTest& t) { return t.State().exposureIndex == -11; },
         {"ae manual -11 5000"},
         {"ext12 f2 v5000"}},
        {"automatic exposure",
         Cam(4, -5, kAuto),
         [](PropertyQueueTest& t) { return !t.State().exposureManual; },
         {"ae auto"},
         {"ext12 f1 v0"}},
        {"manual focus",
         Cam(6, 120),
         [](PropertyQueueTest& t) {
             return t.State().focusMode == Engine::kFocusManual && t.State().lensPosition == 120 &&
                    t.controls.focusMode == Engine::kFocusManual;
         },
         {"focus 2 120"}},
        {"automatic focus", Cam(6, 0, kAuto), nullptr, {"focus 0 0"}},
        {"exposure priority off limits the frame duration",
         Cam(19, 0),
         [](PropertyQueueTest& t) { return t.State().frameDurationLimitUs == 33333; },
         {"limit 33333"}},
        {"exposure priority on lifts it", Cam(19, 1), nullptr, {"limit 0"}},
        {"zoom with its factor",
         zoomWithFactor,
         [](PropertyQueueTest& t) { return t.State().zoomFactor == 2.5f; },
         {"zoom 9"}},
        {"still trigger keeps the request's first 32 bytes",
         VideoMode(3, Driver::kVideoModeTrigger),
         [](PropertyQueueTest& t) {
             const DriverPropertyRequest r = VideoMode(3, Driver::kVideoModeTrigger);
             return t.State().stillPending && std::memcmp(t.State().pendingStill, &r, 32) == 0;
         },
         {"still"}},
        {"photo sequence start without sequences", VideoMode(3, Driver::kVideoModeStartSequence),
         [](PropertyQueueTest& t) { return t.State().stillPending; }},
        {"another video-control id", VideoMode(1, Driver::kVideoModeTrigger),
         [](PropertyQueueTest& t) { return !t.State().stillPending && t.queue->Dropped() == 1; }},
    });
}

TEST_F(PropertyFamilies, ExtendedControls)
{
    DriverPropertyRequest iso = ExtendedRequest(14, 0, 0);
    reinterpret_cast<uint8_t*>(&iso)[40] = 77;
    RunTable({
        {"scene",
         ExtendedRequest(7, 0x200, 0),
         [](PropertyQueueTest& t) { return t.State().sceneMode == 0x200; },
         {"scene 512"}},
        {"torch at a power",
         ExtendedRequest(8, 2, 60),
         [](PropertyQueueTest& t) { return t.State().torchOn && t.State().torchPower == 60; },
         {"torch 1 60"}},
        {"torch flag 4 outside video switches it off",
         ExtendedRequest(8, 4 | 1, 60),
         [](PropertyQueueTest& t) { return !t.State().torchOn; },
         {"torch 0 0"}},
        {"torch flag 4 in video leaves it", ExtendedRequest(8, 4 | 1, 60), nullptr, {}, {}, 2},
        {"flash on with red eye", ExtendedRequest(9, 1, 0x20),
         [](PropertyQueueTest& t) { return t.controls.flashState == 2 && t.controls.redEye == 1; }},
        {"flash automatic", ExtendedRequest(9, 4, 0), [](PropertyQueueTest& t) { return t.controls.flashState == 0; }},
        {"flash off with 256 clears the still flash", ExtendedRequest(9, 256, 0),
         [](PropertyQueueTest& t) { return t.controls.flashState == 1 && !t.State().stillFlash; }},
        {"white balance temperature",
         ExtendedRequest(11, 2, 5000, 1),
         [](PropertyQueueTest& t) { return t.State().whiteBalanceMode == Engine::kWbManualTemperature; },
         {"wb 5 5000", "confirm 4"}},
        {"white balance preset",
         ExtendedRequest(11, 2, 0, 0, 5),
         [](PropertyQueueTest& t) {
             return t.State().whiteBalanceMode == Engine::kWbIlluminant && t.State().lightSource == 5;
         },
         {"wb 6 5", "confirm 4"}},
        {"white balance automatic and locked",
         ExtendedRequest(11, 1 | 4, 0),
         [](PropertyQueueTest& t) { return t.State().whiteBalanceLocked; },
         {"wb 0 0", "confirm 4"}},
        {"manual exposure time to index",
         ExtendedRequest(12, 2, 330000),
         [](PropertyQueueTest& t) { return t.State().exposureIndex == -5; },
         {"ae manual -5 315000"},
         {"cam4 v-5 f2"}},
        {"exposure time 0 takes the shortest index",
         ExtendedRequest(12, 2, 0),
         nullptr,
         {"ae manual -11 5000"},
         {"cam4 v-11 f2"}},
        {"the longest time stays inside the index range",
         ExtendedRequest(12, 2, 0xFFFFFFFFu),
         nullptr,
         {"ae manual -1 5000000"},
         {"cam4 v-1 f2"}},
        {"automatic exposure, locked",
         ExtendedRequest(12, 1 | 4, 0),
         [](PropertyQueueTest& t) { return t.State().exposureLocked && !t.State().exposureManual; },
         {"ae auto"},
         {"cam4 v0 f1"}},
        {"single focus arms the focus timer",
         ExtendedRequest(13, 0x200, 0),
         [](PropertyQueueTest& t) { return t.State().focusMode == Engine::kFocusSingle; },
         {"focus 1 0", "timer 3500"}},
        {"manual focus",
         ExtendedRequest(13, 2, 300),
         [](PropertyQueueTest& t) { return t.State().lensPosition == 300; },
         {"focus 2 300"}},
        {"focus cancel", ExtendedRequest(13, 1ull << 63, 0),
         [](PropertyQueueTest& t) { return t.State().focusRunCancelled; }},
        {"ISO", iso, [](PropertyQueueTest& t) { return t.State().isoRequest[16] == 77; }, {"iso 77"}},
        {"EV steps",
         ExtendedRequest(16, 0, 9),
         [](PropertyQueueTest& t) { return t.State().evBias == 1.5f; },
         {"ev 1.50"}},
        {"focus priority", ExtendedRequest(19, 1, 0),
         [](PropertyQueueTest& t) { return t.State().focusPriority == 1; }},
        {"ISO advanced",
         ExtendedRequest(26, 0x40, 0),
         [](PropertyQueueTest& t) { return t.State().isoAdvanced == 0x40; },
         {"iso 0"}},
        {"variable frame rate off in video",
         ExtendedRequest(28, 0, 0),
         [](PropertyQueueTest& t) { return t.State().frameDurationLimitUs == 33333; },
         {"limit 33333"},
         {},
         2},
        {"variable frame rate outside video is only kept", ExtendedRequest(28, 1, 0),
         [](PropertyQueueTest& t) { return t.State().variableFrameRate == 1; }},
        {"face detection of the extended control",
         WordRequest(KSPROPERTYSETID_ExtendedCameraControl, 29, 44, 2),
         [](PropertyQueueTest& t) { return t.State().faceAe; },
         {"face ae 1"}},
        {"an id nobody handles", ExtendedRequest(99, 1, 1),
         [](PropertyQueueTest& t) { return t.queue->Dropped() == 1; }},
    });
}

TEST_F(PropertyFamilies, OwnAndPrivateSets)
{
    const uint32_t preset2[3] = {2, static_cast<uint32_t>(-6), 4};
    const uint32_t presetHuge[3] = {2, 0x7FFFFFFFu, 1};
    const uint32_t presetTemperature[2] = {2, 4500};
    const uint8_t hdr[16] = {1, 0, 0, 0, 9};
    const uint8_t record[16] = {1};
    RunTable({
        {"JPEG quality", WordRequest(Driver::KSPROPSETID_JpegQuality, 0, 32, 1), nullptr, {"jpeg 1"}},
        {"JPEG quality outside the levels", WordRequest(Driver::KSPROPSETID_JpegQuality, 0, 32, 7), nullptr},
        {"face detection switches face 3A off",
         WordRequest(Driver::KSPROPSETID_FaceDetection, 0, 44, 2),
         [](PropertyQueueTest& t) { return !t.State().faceAe; },
         {"face ae 0"}},
        {"feature: accepted, no effect", WordRequest(Driver::KSPROPSETID_Feature, 3, 24, 1),
         [](PropertyQueueTest& t) { return t.queue->Dispatched() == 1 && t.queue->Dropped() == 0; }},
        {"photo sequence", WordRequest(Driver::KSPROPSETID_VariablePhotoSequence, 1, 24, 1), nullptr, {"sequence 784"}},
        {"photo sequence, another id", WordRequest(Driver::KSPROPSETID_VariablePhotoSequence, 2, 24, 1),
         [](PropertyQueueTest& t) { return t.queue->Dropped() == 1; }},
        {"runtime word into both records", WordRequest(Driver::KSPROPSETID_P852903F0, 0, 24, 0x1234),
         [](PropertyQueueTest& t) {
             return t.Params().reserved_96 == 0x1234 && t.loop->SecondParams().reserved_96 == 0x1234;
         }},
        {"backlight 1", WordRequest(Driver::KSPROPSETID_P9361CEBA, 0, 28, 1),
         [](PropertyQueueTest& t) { return t.State().backlight == 1; }},
        {"backlight 5 keeps it", WordRequest(Driver::KSPROPSETID_P9361CEBA, 0, 28, 5),
         [](PropertyQueueTest& t) { return t.State().backlight == 0; }},
        {"face detector value", WordRequest(Driver::KSPROPSETID_P5C172D3D, 0, 568, 9), nullptr, {"detector value 9"}},
        {"feedback mode", WordRequest(Driver::KSPROPSETID_PF862BB22, 0, 748, 1), nullptr, {"fdfb 1"}},
        {"stream mode", WordRequest(Driver::KSPROPSETID_P9600FB67, 0, 572, 3), nullptr, {"stream 2"}},
        {"stream mode zero", WordRequest(Driver::KSPROPSETID_P9600FB67, 0, 572, 0), nullptr, {"stream 1"}},
        {"control defaults", WordRequest(Driver::KSPROPSETID_PD1DB1514, 0, 636, 4), nullptr, {"defaults"}},
        {"control defaults without bit 2", WordRequest(Driver::KSPROPSETID_PD1DB1514, 0, 636, 3), nullptr},
        {"HDR request with bit 0",
         RecordRequest(Driver::KSPROPSETID_PDE06D635, 0, 604, hdr, 16),
         nullptr,
         {"hdr", "reset 3A", "prepare flash"}},
        {"low light",
         WordRequest(Driver::KSPROPSETID_PBC2851D0, 0, 620, 2),
         [](PropertyQueueTest& t) { return t.State().lowLightMode == 2; },
         {"ull 2"}},
        {"private record of mode 1",
         RecordRequest(Driver::KSPROPSETID_P71811F15, 0, 576, record, 16),
         [](PropertyQueueTest& t) { return t.State().privateRecord[0] == 1; },
         {"reset 3A", "prepare flash"}},
        {"exposure preset manual with ISO",
         RecordRequest(Driver::KSPROPSETID_PADA62E29, 0, 656, preset2, 12),
         [](PropertyQueueTest& t) { return t.State().exposureIndex == -6 && t.State().isoPreset == 400; },
         {"ae manual -6 155000"},
         {"ext12 f2 v155000", "cam4 v-6 f2", "ext14 f2 v400"}},
        {"exposure preset index clamped before 2^index",
         RecordRequest(Driver::KSPROPSETID_PADA62E29, 0, 656, presetHuge, 12),
         nullptr,
         {"ae manual -1 5000000"},
         {"ext12 f2 v5000000", "cam4 v-1 f2", "ext14 f1 v0"}},
        {"exposure preset of no mode", WordRequest(Driver::KSPROPSETID_PADA62E29, 0, 656, 9), nullptr},
        {"white-balance preset temperature",
         RecordRequest(Driver::KSPROPSETID_P0266B350, 0, 692, presetTemperature, 8),
         [](PropertyQueueTest& t) { return t.State().requestedTemperature == 4500; },
         {"wb 5 4500"},
         {"ext11 f2 v4500 w44 1"}},
        {"white-balance preset illuminant",
         WordRequest(Driver::KSPROPSETID_P0266B350, 0, 692, 5),
         [](PropertyQueueTest& t) { return t.State().lightSource == 2; },
         {"wb 6 2"},
         {"ext11 f2 v0 w48 2"}},
        {"white-balance preset that only sets the mode",
         WordRequest(Driver::KSPROPSETID_P0266B350, 0, 692, 11),
         [](PropertyQueueTest& t) { return t.State().whiteBalanceMode == 11; },
         {"wb 11 0"}},
        {"white-balance preset 3 is none", WordRequest(Driver::KSPROPSETID_P0266B350, 0, 692, 3), nullptr},
        {"exposure back to automatic",
         WordRequest(Driver::KSPROPSETID_P0AE13303, 0, 720, 0),
         nullptr,
         {"ae auto"},
         {"ext12 f1 v0", "ext14 f1 v0", "cam4 v0 f1"}},
        {"white balance back to the driver's",
         WordRequest(Driver::KSPROPSETID_P0AE13303, 0, 720, 1),
         [](PropertyQueueTest& t) { return t.State().whiteBalanceMode == Engine::kWbDriverDefault; },
         {"wb 11 0"},
         {"ext11 f1 v0"}},
        {"ring entry", WordRequest(Driver::KSPROPSETID_P0C2AF61E, 3, 24, 5),
         [](PropertyQueueTest& t) { return t.State().ring[0] == 5 && t.State().ringNext == 1; }},
        {"lock only", WordRequest(Driver::KSPROPSETID_PE8DA76A0, 0, 24, 5),
         [](PropertyQueueTest& t) { return t.queue->Dispatched() == 1; }},
    });
}

TEST_F(PropertyQueueTest, RequestsNobodyHandlesDoNotStopTheDrain)
{
    const GUID unknown = {0x12345678, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
    Run({WordRequest(unknown, 0, 24, 1), Amp(0, 50), ExtendedRequest(99, 1, 1), Amp(42, 1),
         WordRequest(Driver::KSPROPSETID_P0C2AF61E, 1, 24, 1), Amp(2, 9)});
    EXPECT_EQ(50, controls.brightness);
    EXPECT_EQ(9, Params().procamp_bytes[2]);
    EXPECT_EQ(2u, queue->Dispatched());
    EXPECT_EQ(4u, queue->Dropped());
}

TEST_F(PropertyQueueTest, AFailedFirstReadIsReturned)
{
    driver->PushPropertyRequest(Amp(0, 50));
    driver->FailNext(Sim::KsKind::Method, Driver::KSMETHODSETID_DriverQueue, Driver::kQueueReadPropertyRequest,
                     E_ACCESSDENIED);
    EXPECT_EQ(E_ACCESSDENIED, queue->OnPropertyEvent());
    EXPECT_EQ(0, controls.brightness);
    EXPECT_EQ(1u, driver->QueuedPropertyRequests());
}

// Normalised 31-bit units of a fraction of the frame.
int32_t N(double fraction)
{
    const double v = fraction * 2147483648.0;
    return v >= 2147483647.0 ? 0x7FFFFFFF : static_cast<int32_t>(v);
}

TEST_F(PropertyQueueTest, RegionWalkStopsAtAControlOfTwoRegions)
{
    // Exposure at the frame's centre quarter, locked; a focus control of two regions; then an
    // exposure control the walk never reaches.
    driver->SetRegionList(Sim::RegionList({
        Sim::RegionControlOf(Driver::kRegionControlExposure, 1, N(0.25), N(0.25), N(0.75), N(0.75),
                             Driver::kRegionLockFlag),
        Sim::RegionControlOf(Driver::kRegionControlFocus, 2, N(0.1), N(0.1), N(0.2), N(0.2), 0),
        Sim::RegionControlOf(Driver::kRegionControlExposure, 1, 0, 0, N(0.1), N(0.1), 0),
    }));
    const uint32_t size = 16 + 3 * 56;
    Run({WordRequest(KSPROPERTYSETID_ExtendedCameraControl, 22, 24, size)});
    EXPECT_TRUE(State().regionActive);
    EXPECT_TRUE(State().regionExposureLock);
    ASSERT_TRUE(State().hasExposurePoint);
    EXPECT_NEAR(960, State().exposurePoint[0], 1);
    EXPECT_NEAR(540, State().exposurePoint[1], 1);
    EXPECT_FALSE(State().hasFocusWindow);
    EXPECT_EQ(std::vector<std::string>{"region 1 1 0"}, services.calls);
    EXPECT_EQ(1u, driver->CountCalls(Sim::KsKind::Method, Driver::KSMETHODSETID_3AData, Driver::k3ADataRegionList));
}

TEST_F(PropertyQueueTest, RegionFocusWindowStartsARegionRun)
{
    driver->SetRegionList(
        Sim::RegionList({Sim::RegionControlOf(Driver::kRegionControlFocus, 1, N(0.5), N(0.5), N(0.75), N(0.75), 0)}));
    Run({WordRequest(KSPROPERTYSETID_ExtendedCameraControl, 22, 24, 16 + 56)});
    ASSERT_TRUE(State().hasFocusWindow);
    EXPECT_EQ(960, State().focusWindow.left);
    EXPECT_EQ(810, State().focusWindow.bottom);
    EXPECT_EQ(Engine::kFocusRegion, State().focusMode);
    EXPECT_EQ((std::vector<std::string>{"focus 4 0", "region focus run", "region 0 0 1"}), services.calls);

    // An empty list ends the region use and gives the focus state back.
    services.calls.clear();
    driver->SetRegionList(Sim::RegionList({}));
    Run({WordRequest(KSPROPERTYSETID_ExtendedCameraControl, 22, 24, 16)});
    EXPECT_FALSE(State().regionActive);
    EXPECT_FALSE(State().hasFocusWindow);
    EXPECT_EQ(Engine::kFocusContinuous, State().focusMode);
    EXPECT_EQ((std::vector<std::string>{"stop timers", "focus 0 0", "restore focus"}), services.calls);
}

TEST_F(PropertyQueueTest, RegionListsOutsideTheirSizeAreRefused)
{
    struct Bad {
        const char* name;
        uint32_t requestSize;
        uint32_t count;  // written into the list's header
    };
    const Bad cases[] = {
        {"count beyond the list", 16 + 56, 1000},
        {"count whose bytes wrap 32 bits", 16 + 56, 0x04924925},  // 0x04924925 * 56 = 2^32 + 24
        {"list shorter than its header", 8, 1},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> list = Sim::RegionList(
            {Sim::RegionControlOf(Driver::kRegionControlExposure, 1, 0, 0, N(0.5), N(0.5), Driver::kRegionLockFlag)});
        std::memcpy(list.data() + 4, &c.count, 4);
        driver->SetRegionList(list);
        Run({WordRequest(KSPROPERTYSETID_ExtendedCameraControl, 22, 24, c.requestSize)});
        EXPECT_FALSE(State().regionActive);
        EXPECT_FALSE(State().regionExposureLock);
        EXPECT_TRUE(services.calls.empty());
    }
    // While a still is pending the list is not even read.
    Run({VideoMode(3, Driver::kVideoModeTrigger)});
    driver->ClearCalls();
    driver->SetRegionList(Sim::RegionList({}));
    Run({WordRequest(KSPROPERTYSETID_ExtendedCameraControl, 22, 24, 16)});
    EXPECT_EQ(0u, driver->CountCalls(Sim::KsKind::Method, Driver::KSMETHODSETID_3AData, Driver::k3ADataRegionList));
}

TEST_F(PropertyQueueTest, EvClampsPerPlatform)
{
    struct Row {
        uint32_t tag;
        DeviceKind kind;
        uint8_t position;
        int32_t steps;
        float ev;
    };
    const Row rows[] = {
        {0, DeviceKind::Main, 0, 6, 1.0f},          {0, DeviceKind::Main, 0, 100, 2.0f},
        {0, DeviceKind::Main, 0, -100, -2.0f},      {kTagBRN1, DeviceKind::Main, 0, 4, 1.0f},
        {kTagBRN1, DeviceKind::Main, 0, 100, 3.0f}, {kTagBRN1, DeviceKind::Main, 0, -100, -3.0f},
        {0, DeviceKind::Infrared, 0, 100, 3.0f},    {kTagDVK1, DeviceKind::Main, 5, 1, 1.0f},
        {kTagDVK1, DeviceKind::Main, 0, 1, 0.75f},  {kTagDVK1, DeviceKind::Main, 5, 9, 2.0f},
        {kTagDVK1, DeviceKind::Main, 0, -9, -1.5f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(Format("tag %08x kind %d steps %d", row.tag, static_cast<int>(row.kind), row.steps));
        config.moduleInfo.platformTag = row.tag;
        config.deviceKind = row.kind;
        config.descriptor.cameraPosition = row.position;
        Run({ExtendedRequest(16, 0, static_cast<uint32_t>(row.steps))});
        EXPECT_FLOAT_EQ(row.ev, State().evBias);
    }
}

TEST_F(PropertyQueueTest, TablePlatformsTakeExposureTimesFromTheSensorTable)
{
    config.moduleInfo.platformTag = kTagBRN1;
    // 50 Hz row: 375, 1250, 5000, 12500, 25000, 100000, ...; index -13 is its first entry.
    Run({Amp(13, 1)});
    const std::vector<std::string> sent = Run({ExtendedRequest(12, 2, 24000)});
    EXPECT_EQ(-9, State().exposureIndex);
    EXPECT_EQ(25000u, State().exposureTime100ns);
    EXPECT_EQ(std::vector<std::string>{"cam4 v-9 f2"}, sent);

    const uint32_t preset[3] = {2, static_cast<uint32_t>(-20), 1};
    Run({RecordRequest(Driver::KSPROPSETID_PADA62E29, 0, 656, preset, sizeof(preset))});
    EXPECT_EQ(-13, State().exposureIndex);
    EXPECT_EQ(375u, State().exposureTime100ns);
}

TEST_F(PropertyQueueTest, PresetsAreIgnoredWhileLocked)
{
    Run({ExtendedRequest(12, 1 | 4, 0), ExtendedRequest(11, 1 | 4, 0)});
    services.calls.clear();
    const uint32_t preset[3] = {2, static_cast<uint32_t>(-6), 1};
    const std::vector<std::string> sent =
        Run({RecordRequest(Driver::KSPROPSETID_PADA62E29, 0, 656, preset, sizeof(preset)),
             WordRequest(Driver::KSPROPSETID_P0266B350, 0, 692, 5)});
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(services.calls.empty());
    EXPECT_FALSE(State().exposureManual);
}

TEST_F(PropertyQueueTest, SpotWhiteBalanceEndsAfterFourRounds)
{
    Run({Amp(7, 3000)});
    services.zoom = 2.0f;
    // A rectangle around three quarters of the width, the vertical centre: at zoom 2 the point
    // moves half way back to the centre.
    const uint32_t spot[4] = {static_cast<uint32_t>(N(0.7)), static_cast<uint32_t>(N(0.45)),
                              static_cast<uint32_t>(N(0.1)), static_cast<uint32_t>(N(0.1))};
    services.calls.clear();
    Run({RecordRequest(Driver::KSPROPSETID_PD78E145F, 0, 724, spot, sizeof(spot))});
    EXPECT_TRUE(State().spotActive);
    EXPECT_EQ(Engine::kWbSpot, State().whiteBalanceMode);
    EXPECT_NEAR(0.625 * 8192, State().spotPoint[0], 2);
    EXPECT_NEAR(0.5 * 8192, State().spotPoint[1], 2);
    for (int round = 0; round < 3; ++round)
        queue->OnWhiteBalanceRound();
    EXPECT_TRUE(State().spotActive);
    queue->OnWhiteBalanceRound();
    EXPECT_FALSE(State().spotActive);
    EXPECT_EQ(Engine::kWbManualTemperature, State().whiteBalanceMode);
    EXPECT_EQ((std::vector<std::string>{"wb 9 0", "wb point 5120 4096", "wb 5 3000"}), services.calls);

    // A zero point ends a running measurement at once.
    Run({RecordRequest(Driver::KSPROPSETID_PD78E145F, 0, 724, spot, sizeof(spot))});
    const uint32_t none[4] = {};
    Run({RecordRequest(Driver::KSPROPSETID_PD78E145F, 0, 724, none, sizeof(none))});
    EXPECT_FALSE(State().spotActive);
    EXPECT_EQ(Engine::kWbManualTemperature, State().whiteBalanceMode);
}

TEST(SceneModeFromFlags, ExtendedScenesToEngineScenes)
{
    uint32_t mode = 99;
    EXPECT_TRUE(Engine::SceneModeFromFlags(0, &mode));
    EXPECT_EQ(0u, mode);
    EXPECT_TRUE(Engine::SceneModeFromFlags(0x400, &mode));
    EXPECT_EQ(6u, mode);
    EXPECT_FALSE(Engine::SceneModeFromFlags(0x10, &mode));
    EXPECT_FALSE(Engine::SceneModeFromFlags(0x6, &mode));
}

}  // namespace
