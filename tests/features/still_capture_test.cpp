// The HDR and low-light stills on the simulated driver, which fills the capture's buffers with
// the camera model's brackets: the merged results against single frames, and a failure injected
// at each step of preparation and merge, after which nothing stays allocated in the driver or
// the library and the answer says what went wrong.
#include <mfapi.h>
#include <windows.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/camera_defs.h"
#include "engine/driver_protocol.h"
#include "engine/setup/engine_environment.h"
#include "features/cp/cp_access.h"
#include "features/hdr/hdr_still.h"
#include "features/low_light/ull_still.h"
#include "features/still_enhancements.h"
#include "platform/cp/cp_standin.h"
#include "plugin/pixel/pixel.h"
#include "sim/bracket_frames.h"
#include "sim/sim_cp_session.h"
#include "sim/sim_driver.h"

namespace {

using Sim::KsKind;

constexpr uint32_t kW = 1052, kH = 780;
// Both bounds are inclusive in Count: luma 235 is lost as clipped and 234 is kept, luma 30 is lost
// as crushed and 31 is kept.
constexpr int kClipped = 235, kCrushed = 30;

// These are globals because the engine environment takes a plain function pointer, which cannot
// carry fixture state. SetUp clears them, and the tests set them before they create the services.
uint32_t g_debugFlags = 0;
uint32_t g_dumpFlags = 0;
bool ReadSetting(const wchar_t* name, uint32_t* value)
{
    if (std::wcscmp(name, L"PluginDebugFlags") == 0)
        *value = g_debugFlags;
    else if (std::wcscmp(name, L"PluginDumpFlags") == 0)
        *value = g_dumpFlags;
    else
        return false;
    return true;
}

// A scene that does not load fails the test with the loader's message, but the function still
// returns, so the test runs on with whatever was read.
qvsim::Scene LoadScene(const char* name)
{
    qvsim::Scene s;
    std::string error;
    EXPECT_TRUE(qvsim::LoadSceneFile(std::string(QV_SCENE_DIR) + "/" + name, &s, &error)) << error;
    return s;
}

Microsoft::WRL::ComPtr<IMFMediaType> StillType(const GUID& subtype, uint32_t w, uint32_t h)
{
    Microsoft::WRL::ComPtr<IMFMediaType> t;
    EXPECT_EQ(S_OK, MFCreateMediaType(&t));
    t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    t->SetGUID(MF_MT_SUBTYPE, subtype);
    MFSetAttributeSize(t.Get(), MF_MT_FRAME_SIZE, w, h);
    return t;
}

// A missing file gives an empty vector, so comparing it with a frame fails the expectation without
// stopping the test.
std::vector<uint8_t> ReadAll(const std::filesystem::path& path)
{
    std::vector<uint8_t> bytes;
    if (FILE* f = _wfopen(path.c_str(), L"rb")) {
        uint8_t chunk[4096];
        for (size_t n; (n = std::fread(chunk, 1, sizeof(chunk), f)) != 0;)
            bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(f);
    }
    return bytes;
}

struct Loss {
    size_t clipped = 0, crushed = 0;
    size_t Lost() const { return clipped + crushed; }
};
// Walks the visible width of each row and steps by the stride, so padding is not counted. Each
// comparison adds 0 or 1.
Loss Count(const uint8_t* luma, uint32_t w, uint32_t h, uint32_t stride)
{
    Loss l;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            l.clipped += luma[size_t(y) * stride + x] >= kClipped;
            l.crushed += luma[size_t(y) * stride + x] <= kCrushed;
        }
    return l;
}

// Holds one simulated driver and the still services made on it, and checks after each test that
// both the driver and the merge library are empty again. A test calls Make first, then enables HDR
// or low light, prepares a capture by a trigger or a capture mode, and processes the still.
class StillTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MFStartup(MF_VERSION);
        // The library stays loaded for the whole test, so that what it holds can be counted.
        pin_ = LoadLibraryW(L"libqv_cp64.dll");
        ASSERT_NE(nullptr, pin_);
        g_debugFlags = 0;
        g_dumpFlags = 0;
        Engine::EngineEnvironment env;
        env.readCameraSetting = &ReadSetting;
        Engine::SetEngineEnvironment(env);
    }
    void TearDown() override
    {
        // The services go first because their buffers and library objects are what is counted
        // next. The library counts are read while the library is still pinned; unloading it
        // earlier would take the counters with it.
        services_.reset();
        if (driver_ != nullptr) {
            EXPECT_EQ(0u, driver_->CpSession().LiveBuffers());
            EXPECT_FALSE(driver_->CpSession().ApiSessionOpen());
            driver_->Release();
        }
        const CpStandInCounts c = Live();
        EXPECT_EQ(0u, c.handles + c.sessions + c.images + c.smallImages);
        Engine::SetEngineEnvironment({});
        if (pin_ != nullptr)
            FreeLibrary(pin_);
        MFShutdown();
    }
    void Make(const char* scene, Sim::BracketFrames::Kind kind, uint32_t w = kW, uint32_t h = kH)
    {
        // The frame source copies the shared pointer, so the brackets live as long as the driver
        // can ask for them. The sources vector is captured by address and needs its three slots
        // beforehand, because each fill indexes it directly. Each frame is recorded with its full
        // stride, so tests can compare it byte for byte.
        brackets_ = std::make_shared<Sim::BracketFrames>(LoadScene(scene), kind);
        auto frames = brackets_;
        auto* sources = &sources_;
        sources_.assign(3, {});
        driver_->CpSession().SetFrameSource(
            [frames, sources](uint32_t i, uint8_t* nv12, uint32_t width, uint32_t height, uint32_t stride) {
                frames->Fill(i, nv12, width, height, stride);
                (*sources)[i].assign(nv12, nv12 + size_t(stride) * height * 3 / 2);
            });
        ASSERT_EQ(S_OK, Features::CreateStillEnhancements(driver_, &services_));
        // The parts are taken from these services, so they must be fetched again if a test makes
        // new services and wants to look inside them.
        parts_ = Features::PartsOf(services_.get());
        ASSERT_EQ(S_OK, services_->SetMediaType(PINNAME_IMAGE, StillType(MFVideoFormat_NV12, w, h).Get()));
    }
    // Finds the counter function by name in the module already loaded, so asking does not itself
    // add a reference to the library.
    static CpStandInCounts Live()
    {
        CpStandInCounts c{};
        auto live = reinterpret_cast<CpStandInLiveObjectsFn>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"libqv_cp64.dll"), "CpStandInLiveObjects")));
        EXPECT_NE(nullptr, live);
        if (live != nullptr)
            live(&c);
        return c;
    }
    // Counts the calls the driver got for one session method. The step tables below name the ids:
    // 0 session state, 1 output buffer, 2 result, 3 input buffers.
    size_t Session(ULONG id) const { return driver_->CountCalls(KsKind::Method, Driver::KSMETHODSETID_CpSession, id); }
    void EnableHdr()
    {
        const uint8_t config[16] = {1};
        services_->SetHdrConfig(config);
    }
    // Bit zero of the mode is what lets a capture be armed. With mode 2 low light is active but
    // arming fails.
    void EnableUll(uint8_t mode = 1)
    {
        const uint8_t config[16] = {mode};
        services_->SetUllConfig(config, nullptr);
    }

    HMODULE pin_ = nullptr;
    // The fixture holds the driver's first reference and gives it back with Release in TearDown,
    // after the services are gone.
    Sim::SimCameraDriver* driver_ = new Sim::SimCameraDriver();
    std::unique_ptr<Engine::StillEnhancementServices> services_;
    Features::StillEnhancementParts parts_ = {};
    std::shared_ptr<Sim::BracketFrames> brackets_;
    std::vector<std::vector<uint8_t>> sources_;
    // Identity curves: the merge's tone curve changes nothing.
    std::vector<float> identity_ = [] {
        std::vector<float> v(256);
        for (int i = 0; i < 256; ++i)
            v[i] = i / 255.0f;
        return v;
    }();
    // Points into identity_, so it has to stay declared after it: members are initialised in order
    // of declaration. All three channels share the one table, in which entry i is i / 255.
    qv_oxa_gbce_results curves_ = [this] {
        qv_oxa_gbce_results c = {};
        c.r_gamma_lut = c.g_gamma_lut = c.b_gamma_lut = identity_.data();
        c.gamma_lut_size = 256;
        return c;
    }();
    Engine::StillExposureRecord exposure_ = {{1, 2, 3, 4, 5, 6, 7}};
};

TEST_F(StillTest, HdrStillOfTheBacklitRoomHoldsTheWindowAndTheRoom)
{
    Make("backlit_window.json", Sim::BracketFrames::Kind::Hdr);
    EnableHdr();
    ASSERT_EQ(S_OK, services_->OnPhotoTrigger(nullptr));
    ASSERT_TRUE(parts_.hdr->Prepared());
    ASSERT_EQ(S_OK, services_->ProcessStill(&curves_, exposure_));
    Sim::SimCpSession::Result r;
    ASSERT_TRUE(driver_->CpSession().LastResult(&r));
    EXPECT_EQ(0u, r.copyFlag);
    EXPECT_TRUE(r.fromOutput);
    const Loss fused = Count(r.nv12.data(), kW, kH, r.stride);
    // The merge has to lose fewer pixels than each single bracket, so no choice of one frame would
    // have done as well.
    for (int i = 0; i < 3; ++i) {
        const Loss single = Count(sources_[i].data(), kW, kH, kW);
        EXPECT_LT(fused.Lost(), single.Lost()) << i;
    }
    // Beyond the totals, each end is checked against the brackets that are weak there: source 2
    // for clipped highlights, sources 0 and 1 for crushed shadows. A merge that mended one end at
    // the cost of the other would fail.
    EXPECT_LT(fused.clipped, Count(sources_[2].data(), kW, kH, kW).clipped);
    EXPECT_LT(fused.crushed, Count(sources_[0].data(), kW, kH, kW).crushed);
    EXPECT_LT(fused.crushed, Count(sources_[1].data(), kW, kH, kW).crushed);
    // Processing ends the capture, uses up the preparation and closes the HDR session, so a second
    // still needs a new trigger.
    EXPECT_EQ(1u, driver_->CpSession().CapturesEnded());
    EXPECT_FALSE(parts_.hdr->Prepared());
    EXPECT_FALSE(parts_.cp->HdrOpen());
}

TEST_F(StillTest, UllStillOfFiveLuxHasLessNoiseAtTheSameBrightness)
{
    Make("low_light.json", Sim::BracketFrames::Kind::LowLight);
    EnableUll();
    ASSERT_TRUE(services_->UllActive());
    // The capture mode makes the session and buffers, and arming comes after it. Processing then
    // disarms and closes the session, as the last two expectations show.
    ASSERT_EQ(S_OK, services_->OnCaptureModeChange(1, nullptr));
    ASSERT_EQ(S_OK, services_->ArmUllCapture());
    ASSERT_EQ(S_OK, services_->ProcessStill(&curves_, exposure_));
    Sim::SimCpSession::Result r;
    ASSERT_TRUE(driver_->CpSession().LastResult(&r));
    EXPECT_EQ(0u, r.copyFlag);
    std::vector<uint8_t> clean(size_t(kW) * kH * 3 / 2);
    ASSERT_TRUE(brackets_->FillClean(clean.data(), kW, kH, kW));
    // Noise and brightness against the noise-free frame, over the middle patch.
    auto measure = [&](const uint8_t* f, double* mean) {
        double s2 = 0, s = 0, n = 0;
        // Takes the middle half each way: columns 263 to 788 and rows 195 to 584, 526 x 390 =
        // 205140 pixels. The luma is indexed with kW as the stride, for the merged frame too.
        for (uint32_t y = kH / 4; y < 3 * kH / 4; ++y)
            for (uint32_t x = kW / 4; x < 3 * kW / 4; ++x) {
                const double d = double(f[size_t(y) * kW + x]) - clean[size_t(y) * kW + x];
                s2 += d * d;
                s += d;
                n += 1;
            }
        *mean = s / n;
        // This root mean square also contains any shift in brightness, which is why the mean is
        // handed out separately and compared on its own.
        return std::sqrt(s2 / n);
    };
    double singleMean = 0, mergedMean = 0;
    const double single = measure(sources_[1].data(), &singleMean);
    const double merged = measure(r.nv12.data(), &mergedMean);
    // Makes sure the single frame is noisy enough for the ratio to mean something. For scale,
    // plain averaging of three equally noisy frames would leave 1/sqrt(3), about 0.58 of the
    // noise, so 0.7 leaves some room.
    EXPECT_GT(single, 2.0);
    EXPECT_LT(merged, 0.7 * single);
    EXPECT_NEAR(singleMean, mergedMean, 0.5);
    EXPECT_FALSE(parts_.ull->Armed());
    EXPECT_FALSE(parts_.cp->UllOpen());
}

// ---- failures, one step at a time

struct Step {
    const char* what;
    GUID set;
    ULONG id;
};
// In the order the capture reaches them. The first four belong to the trigger's preparation, the
// last two to ProcessStill. The text is there for failure messages.
const Step kHdrSteps[] = {
    {"API session", Driver::KSMETHODSETID_AccApi, 3},      {"ISP buffer", Driver::KSMETHODSETID_AccApi, 0},
    {"session state", Driver::KSMETHODSETID_CpSession, 0}, {"input buffers", Driver::KSMETHODSETID_CpSession, 3},
    {"output buffer", Driver::KSMETHODSETID_CpSession, 1}, {"result", Driver::KSMETHODSETID_CpSession, 2},
};

TEST_F(StillTest, HdrFailureAtEachStepLeavesNothingBehind)
{
    Make("grey_card.json", Sim::BracketFrames::Kind::Hdr, 64, 48);
    EnableHdr();
    for (const Step& s : kHdrSteps) {
        // The failure applies to one call. All rows run on the same services, so each row also
        // depends on a full recovery from the one before.
        driver_->FailNext(KsKind::Method, s.set, s.id, E_ACCESSDENIED);
        // The trigger answers S_OK even when preparation fails; the failure shows in Prepared and
        // then in the still.
        EXPECT_EQ(S_OK, services_->OnPhotoTrigger(nullptr)) << s.what;
        // False for the output buffer and result steps, ids 1 and 2 of the session set, and true
        // for the other four. The input buffers, id 3 of the same set, thus still count as
        // preparation.
        const bool preparation = !(IsEqualGUID(s.set, Driver::KSMETHODSETID_CpSession) && (s.id == 1 || s.id == 2));
        EXPECT_EQ(!preparation, parts_.hdr->Prepared()) << s.what;
        if (preparation) {
            // Nothing half made: no buffers in the driver, no session in the library.
            EXPECT_EQ(0u, driver_->CpSession().LiveBuffers()) << s.what;
            EXPECT_EQ(0u, Live().sessions) << s.what;
        }
        // The count of ended captures grows over the whole loop, so each row compares with its own
        // starting value.
        const size_t ended = driver_->CpSession().CapturesEnded();
        const HRESULT hr = services_->ProcessStill(&curves_, exposure_);
        // A still without a prepared capture answers E_FAIL, while a failure during the still
        // itself brings back the driver's own code. In both cases the capture is ended exactly
        // once.
        EXPECT_EQ(preparation ? E_FAIL : E_ACCESSDENIED, hr) << s.what;
        EXPECT_EQ(ended + 1, driver_->CpSession().CapturesEnded()) << s.what;
        EXPECT_EQ(0u, driver_->CpSession().LiveBuffers()) << s.what;
        EXPECT_FALSE(driver_->CpSession().ApiSessionOpen()) << s.what;
        const CpStandInCounts c = Live();
        EXPECT_EQ(0u, c.handles + c.sessions + c.images + c.smallImages) << s.what;
        // No script left pending proves that the injected failure was really met. If the step were
        // no longer called, the row would otherwise test nothing.
        EXPECT_EQ(0u, driver_->PendingScripts()) << s.what;
    }
    // And the next still works.
    ASSERT_EQ(S_OK, services_->OnPhotoTrigger(nullptr));
    EXPECT_EQ(S_OK, services_->ProcessStill(&curves_, exposure_));
}

TEST_F(StillTest, HdrFailedMergeHandsBackTheSecondBracket)
{
    Make("grey_card.json", Sim::BracketFrames::Kind::Hdr, 64, 48);
    EnableHdr();
    ASSERT_EQ(S_OK, services_->OnPhotoTrigger(nullptr));
    // The copy keeps valid table pointers and has size zero, so preparation and buffers are fine
    // and the merge is what refuses.
    qv_oxa_gbce_results empty = curves_;
    empty.gamma_lut_size = 0;
    EXPECT_EQ(E_INVALIDARG, services_->ProcessStill(&empty, exposure_));
    Sim::SimCpSession::Result r;
    ASSERT_TRUE(driver_->CpSession().LastResult(&r));
    EXPECT_EQ(1u, r.copyFlag);
    EXPECT_FALSE(r.fromOutput);
    // The whole frame must equal the second source as recorded during the fill, so the fallback is
    // that untouched bracket and not a half-finished merge.
    EXPECT_EQ(sources_[1], r.nv12);
}

TEST_F(StillTest, HdrCaptureModeZeroEndsThePreparedCaptureAndANewTriggerPreparesAgain)
{
    Make("grey_card.json", Sim::BracketFrames::Kind::Hdr, 64, 48);
    EnableHdr();
    ASSERT_EQ(S_OK, services_->OnPhotoTrigger(nullptr));
    ASSERT_TRUE(parts_.hdr->Prepared());
    EXPECT_EQ(S_OK, services_->OnCaptureModeChange(0, nullptr));
    EXPECT_FALSE(parts_.hdr->Prepared());
    EXPECT_EQ(0u, driver_->CpSession().LiveBuffers());
    ASSERT_EQ(S_OK, services_->OnPhotoTrigger(nullptr));
    // Two requests for input buffers, one for each trigger: the second did not reuse what capture
    // mode zero had freed.
    EXPECT_EQ(2u, Session(3));
    EXPECT_EQ(S_OK, services_->ProcessStill(&curves_, exposure_));
    // Without a trigger there is nothing to merge: the capture ends, the still fails.
    EXPECT_EQ(E_FAIL, services_->ProcessStill(&curves_, exposure_));
    // One output buffer request for two stills, because the one without preparation stops before
    // asking for it. Both stills end a capture, giving the 2 below, while capture mode zero adds
    // none to that count.
    EXPECT_EQ(1u, Session(1));
    EXPECT_EQ(2u, driver_->CpSession().CapturesEnded());
}

TEST_F(StillTest, MediaTypesOfOtherPinsChangeNothing)
{
    Make("grey_card.json", Sim::BracketFrames::Kind::Hdr, 64, 48);
    // A type for another pin is answered with S_FALSE and the 64 wide format stays. A missing type
    // on the still pin is an error, and with neither feature enabled the trigger and the still
    // also answer S_FALSE.
    EXPECT_EQ(S_FALSE, services_->SetMediaType(PINNAME_VIDEO_PREVIEW, StillType(MFVideoFormat_NV12, 32, 16).Get()));
    EXPECT_EQ(64u, parts_.hdr->Format().width);
    EXPECT_EQ(E_POINTER, services_->SetMediaType(PINNAME_IMAGE, nullptr));
    EXPECT_EQ(S_FALSE, services_->OnPhotoTrigger(nullptr));  // HDR not enabled
    EXPECT_EQ(S_FALSE, services_->ProcessStill(&curves_, exposure_));
}

const Step kUllSteps[] = {
    {"API session", Driver::KSMETHODSETID_AccApi, 3},
    {"ISP buffer", Driver::KSMETHODSETID_AccApi, 0},
    {"session state", Driver::KSMETHODSETID_CpSession, 0},
    {"input buffers", Driver::KSMETHODSETID_CpSession, 3},
};

TEST_F(StillTest, UllFailureAtEachStepOfTheCaptureModeLeavesNothingBehind)
{
    Make("grey_card.json", Sim::BracketFrames::Kind::LowLight, 64, 48);
    EnableUll();
    for (const Step& s : kUllSteps) {
        driver_->FailNext(KsKind::Method, s.set, s.id, E_ACCESSDENIED);
        // Unlike the HDR trigger, the capture mode change reports a failed preparation itself. A
        // still tried afterwards then finds nothing ready and answers E_FAIL.
        const HRESULT hr = services_->OnCaptureModeChange(1, nullptr);
        EXPECT_TRUE(FAILED(hr)) << s.what;
        EXPECT_FALSE(parts_.ull->Ready()) << s.what;
        EXPECT_EQ(0u, driver_->CpSession().LiveBuffers()) << s.what;
        EXPECT_FALSE(driver_->CpSession().ApiSessionOpen()) << s.what;
        EXPECT_EQ(0u, Live().sessions + Live().handles + Live().smallImages) << s.what;
        EXPECT_EQ(E_FAIL, services_->ProcessStill(&curves_, exposure_)) << s.what;
    }
    // Output and result failures after a whole preparation.
    for (ULONG id : {1ul, 2ul}) {
        // Each pass prepares again, since a failed still releases its buffers and its session.
        // Here too the driver's error code comes back unchanged.
        ASSERT_EQ(S_OK, services_->OnCaptureModeChange(1, nullptr));
        driver_->FailNext(KsKind::Method, Driver::KSMETHODSETID_CpSession, id, E_ACCESSDENIED);
        EXPECT_EQ(E_ACCESSDENIED, services_->ProcessStill(&curves_, exposure_)) << id;
        EXPECT_EQ(0u, driver_->CpSession().LiveBuffers()) << id;
        EXPECT_EQ(0u, Live().sessions + Live().handles + Live().images + Live().smallImages) << id;
    }
}

TEST_F(StillTest, UllSecondCaptureModeStartsOverAndCaptureModeZeroFreesEverything)
{
    Make("grey_card.json", Sim::BracketFrames::Kind::LowLight, 64, 48);
    EnableUll();
    ASSERT_EQ(S_OK, services_->OnCaptureModeChange(1, nullptr));
    const size_t live = driver_->CpSession().LiveBuffers();
    // These are the three inputs. The output buffer is not among them, as it is requested during
    // the still.
    EXPECT_EQ(3u, live);
    ASSERT_EQ(S_OK, services_->OnCaptureModeChange(1, nullptr));
    // A repeated capture mode must replace the session and buffers. If it added to them, the
    // counts would be 6 buffers and 2 sessions.
    EXPECT_EQ(live, driver_->CpSession().LiveBuffers());
    EXPECT_EQ(1u, Live().sessions);
    EXPECT_EQ(S_OK, services_->OnCaptureModeChange(0, nullptr));
    EXPECT_EQ(0u, driver_->CpSession().LiveBuffers());
    EXPECT_EQ(0u, Live().sessions);
}

TEST_F(StillTest, UllFormatChangeToAnotherAspectRatioRefusesTheMergeUntilTheBuffersAreRemade)
{
    Make("grey_card.json", Sim::BracketFrames::Kind::LowLight, 64, 48);
    EnableUll();
    ASSERT_EQ(S_OK, services_->OnCaptureModeChange(1, nullptr));
    // 64 x 48 to 128 x 48: no restart, the session stays, its buffers are too small now.
    ASSERT_EQ(S_OK, services_->SetMediaType(PINNAME_IMAGE, StillType(MFVideoFormat_NV12, 128, 48).Get()));
    EXPECT_FALSE(parts_.ull->RestartPending());
    EXPECT_EQ(E_FAIL, services_->ProcessStill(&curves_, exposure_));
    // The refusal comes before the output buffer is requested, so the driver is not asked for a
    // frame that cannot be merged.
    EXPECT_EQ(0u, Session(1));
    ASSERT_EQ(S_OK, services_->OnCaptureModeChange(1, nullptr));
    EXPECT_EQ(S_OK, services_->ProcessStill(&curves_, exposure_));
}

TEST_F(StillTest, UllSameAspectChangeRestartsTheSessionAndTellsTheDriver)
{
    Make("grey_card.json", Sim::BracketFrames::Kind::LowLight, 64, 48);
    EnableUll();
    ASSERT_EQ(S_OK, services_->OnCaptureModeChange(1, nullptr));
    // 64 x 48 and 128 x 96 are both 4:3, and this is the case that restarts. The buffers are freed
    // and the session is disabled at once, and the driver is told that a restart is pending; the
    // next capture mode change builds the session for the new size and clears the mark.
    ASSERT_EQ(S_OK, services_->SetMediaType(PINNAME_IMAGE, StillType(MFVideoFormat_NV12, 128, 96).Get()));
    EXPECT_TRUE(parts_.ull->RestartPending());
    EXPECT_EQ(1u, driver_->CpSession().LastRestartPending());
    EXPECT_FALSE(driver_->CpSession().SessionEnabled());
    EXPECT_EQ(0u, driver_->CpSession().LiveBuffers());
    ASSERT_EQ(S_OK, services_->OnCaptureModeChange(1, nullptr));
    EXPECT_FALSE(parts_.ull->RestartPending());
    EXPECT_EQ(S_OK, services_->ProcessStill(&curves_, exposure_));
}

TEST_F(StillTest, UllYuy2StillsMergeInNv12AtHalfTheStrideAndFreeTheirHostBuffers)
{
    Make("grey_card.json", Sim::BracketFrames::Kind::LowLight, 64, 48);
    ASSERT_EQ(S_OK, services_->SetMediaType(PINNAME_IMAGE, StillType(MFVideoFormat_YUY2, 64, 48).Get()));
    EnableUll();
    ASSERT_EQ(S_OK, services_->OnCaptureModeChange(1, nullptr));
    const Features::StillFormat f = parts_.ull->Format();
    // YUY2 takes two bytes a pixel, so 64 pixels make a stride of 128 and the frame 6144 bytes.
    // The merge inputs are NV12 with one luma byte a pixel, hence the stride of 64 checked in the
    // loop.
    EXPECT_EQ(128u, f.stride);
    EXPECT_EQ(64u * 48u * 2u, f.frameBytes);
    EXPECT_EQ(5u, f.formatField);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(64u, parts_.ull->Inputs().frames[i].stride) << i;
        EXPECT_EQ(0u, parts_.ull->Inputs().frames[i].format) << i;
    }
    // Three NV12 inputs, three YUY2 host buffers and the host output buffer.
    EXPECT_EQ(7u, driver_->CpSession().LiveBuffers());
    EXPECT_EQ(S_OK, services_->ProcessStill(&curves_, exposure_));
    Sim::SimCpSession::Result r;
    ASSERT_TRUE(driver_->CpSession().LastResult(&r));
    EXPECT_EQ(1u, r.copyFlag);
    // The frame handed back is the merge of a grey card, from the host buffer it went to, not
    // the driver's own output buffer, which nothing wrote.
    EXPECT_TRUE(r.fromOutput);
    ASSERT_EQ(size_t(r.stride) * 48 * 3 / 2, r.nv12.size());
    // The luma at row 24, column 32, the middle of the frame. A value above 16 is brighter than
    // black, so a buffer left at zero would not pass.
    EXPECT_GT(r.nv12[size_t(r.stride) * 24 + 32], 16);
    EXPECT_EQ(0u, driver_->CpSession().LiveBuffers());
}

TEST_F(StillTest, UllArmingNeedsModeBitZeroAndNoDebugVeto)
{
    // Set before Make, so the veto is there when the services are created. Lifting it below goes
    // with releasing the services and creating new ones.
    g_debugFlags = 2;
    Make("grey_card.json", Sim::BracketFrames::Kind::LowLight, 64, 48);
    EnableUll();
    EXPECT_EQ(E_FAIL, services_->ArmUllCapture());
    EXPECT_FALSE(services_->UllActive());
    // Vetoed, low light takes no capture-mode change.
    EXPECT_EQ(S_FALSE, services_->OnCaptureModeChange(1, nullptr));
    services_.reset();
    g_debugFlags = 0;
    ASSERT_EQ(S_OK, Features::CreateStillEnhancements(driver_, &services_));
    EnableUll(2);
    EXPECT_TRUE(services_->UllActive());
    EXPECT_EQ(E_FAIL, services_->ArmUllCapture());
    EnableUll(1);
    EXPECT_EQ(S_OK, services_->ArmUllCapture());
}

TEST_F(StillTest, HdrTakesPrecedenceOverLowLight)
{
    Make("grey_card.json", Sim::BracketFrames::Kind::Hdr, 64, 48);
    EnableUll();
    EnableHdr();
    // With both features on the call succeeds, yet low light prepares nothing, so it never holds a
    // session beside the HDR one.
    EXPECT_EQ(S_OK, services_->OnCaptureModeChange(1, nullptr));
    EXPECT_FALSE(parts_.ull->Ready());
    ASSERT_EQ(S_OK, services_->OnPhotoTrigger(nullptr));
    EXPECT_EQ(S_OK, services_->ProcessStill(&curves_, exposure_));
    EXPECT_EQ(0u, Live().sessions);
}

// The dumps go below a folder of the test's own; one dump number serves the three HDR sources,
// each low-light frame takes its own.
TEST_F(StillTest, DumpsNameTheirFramesWithTheSharedCounter)
{
    wchar_t temp[MAX_PATH] = {};
    ASSERT_NE(0u, GetTempPathW(MAX_PATH, temp));
    const std::filesystem::path folder = std::filesystem::path(temp) / L"qv_still_dumps";
    // Files left from an earlier run could satisfy the checks below, so the folder is emptied
    // first. The counter is reset as well because the expected names start at 0000.
    std::filesystem::remove_all(folder);
    SetDumpFolder(folder);
    ResetDumpCounter();
    g_dumpFlags = 128;  // the low-light frames
    Make("grey_card.json", Sim::BracketFrames::Kind::Hdr, 64, 48);
    // Bit 1 enables HDR, as in EnableHdr, and bit 8 asks for its source frames to be dumped, which
    // makes the byte 9.
    const uint8_t dumpSources[16] = {1 | 8};
    services_->SetHdrConfig(dumpSources);
    ASSERT_EQ(S_OK, services_->OnPhotoTrigger(nullptr));
    ASSERT_EQ(S_OK, services_->ProcessStill(&curves_, exposure_));
    const uint8_t off[16] = {0};
    // HDR goes before low light, so it has to be switched off for the next capture to be a
    // low-light one.
    services_->SetHdrConfig(off);
    EnableUll();
    ASSERT_EQ(S_OK, services_->OnCaptureModeChange(1, nullptr));
    ASSERT_EQ(S_OK, services_->ProcessStill(&curves_, exposure_));
    // The three HDR sources share number 0000 and differ in their suffix. The low-light frames
    // carry on from the same counter with 0001 to 0003.
    const wchar_t* const names[] = {L"HDR_64x48_0000_0.nv12", L"HDR_64x48_0000_1.nv12", L"HDR_64x48_0000_2.nv12",
                                    L"ULL_64x48_0001.nv12",   L"ULL_64x48_0002.nv12",   L"ULL_64x48_0003.nv12"};
    for (const wchar_t* name : names) {
        // This overload does not throw. For a missing file it returns the largest value of its
        // type, which differs from the 4608 bytes expected, so the name is reported and the loop
        // goes on.
        std::error_code e;
        EXPECT_EQ(64u * 48u * 3u / 2u, std::filesystem::file_size(folder / name, e))
            << std::filesystem::path(name).string();
    }
    SetDumpFolder({});
    std::filesystem::remove_all(folder);
}

// The low-light frames of a YUY2 still are dumped as the driver filled them, one dump number
// each; with the debug switch the HDR sources go to the debug folder as HdrSrc0 to 2, taking
// no number.
TEST_F(StillTest, Yuy2DumpsAndHdrSourceFramesHoldTheFramesAsTheDriverFilledThem)
{
    wchar_t temp[MAX_PATH] = {};
    ASSERT_NE(0u, GetTempPathW(MAX_PATH, temp));
    const std::filesystem::path root = std::filesystem::path(temp) / L"qv_still_source_dumps";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / L"Debug");  // made by whoever debugs, not the writer
    // Both folders are settings outside the fixture, so the old values are kept and put back at
    // the end for the tests that follow.
    const std::filesystem::path dumpFolder = DumpFolder(), debugFolder = DebugFolder();
    SetDumpFolder(root / L"Dump");
    SetDebugFolder(root / L"Debug");
    ResetDumpCounter();
    g_debugFlags = 1;   // the HDR sources
    g_dumpFlags = 128;  // the low-light frames
    Make("grey_card.json", Sim::BracketFrames::Kind::LowLight, 64, 48);
    EnableHdr();
    ASSERT_EQ(S_OK, services_->OnPhotoTrigger(nullptr));
    ASSERT_EQ(S_OK, services_->ProcessStill(&curves_, exposure_));
    // Compared before the next capture, which fills sources_ with new frames.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sources_[i], ReadAll(root / L"Debug" / (L"HdrSrc" + std::to_wstring(i) + L".nv12"))) << i;

    const uint8_t off[16] = {0};
    services_->SetHdrConfig(off);
    ASSERT_EQ(S_OK, services_->SetMediaType(PINNAME_IMAGE, StillType(MFVideoFormat_YUY2, 64, 48).Get()));
    EnableUll();
    ASSERT_EQ(S_OK, services_->OnCaptureModeChange(1, nullptr));
    ASSERT_EQ(S_OK, services_->ProcessStill(&curves_, exposure_));
    for (int i = 0; i < 3; ++i) {
        std::vector<uint8_t> packed(64 * 48 * 2);
        // The driver's fill is recorded as NV12, so it is packed here the way the YUY2 host
        // buffers hold it, with a stride of 128, before it is compared with the file.
        Sim::PackYuy2(sources_[i].data(), 64, 48, packed.data(), 128);
        // The numbers run from 0000 to 0002, which also shows that the HDR sources written earlier
        // took none from the counter. No file 0003 means one dump for each of the three frames.
        EXPECT_EQ(packed, ReadAll(root / L"Dump" / (L"ULL_64x48_000" + std::to_wstring(i) + L".yuy2"))) << i;
    }
    EXPECT_FALSE(std::filesystem::exists(root / L"Dump" / L"ULL_64x48_0003.yuy2"));

    SetDumpFolder(dumpFolder);
    SetDebugFolder(debugFolder);
    std::filesystem::remove_all(root);
}

}  // namespace
