// Video HDR on the simulated driver: the controller's start and stop protocol, the providers'
// buffers (the plugin's shared buffers behind them), the composer's pairing, configuration ring
// and failure roads, the geometry it refuses, and a run driven through the engine's notices.
#include <gtest/gtest.h>

#include <windows.h>
#include <mfapi.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/setup/engine_3a.h"
#include "features/video_hdr/vhdr_controller.h"
#include "plugin/video_hdr_buffers.h"
#include "sim/sim_driver.h"
#include "support/sim_engine_test.h"

namespace {

using vhdr::VhdrController;

constexpr uint32_t kW = 64, kH = 32;

// A packed 4:2:2 frame of one luma level, neutral chroma.
Sim::SimVideoHdr::Fill Level(uint8_t luma)
{
    return [luma](uint8_t* bytes, uint32_t w, uint32_t h, uint32_t stride) {
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                bytes[size_t(y) * stride + 2 * x] = luma;
                bytes[size_t(y) * stride + 2 * x + 1] = 128;
            }
    };
}

std::vector<uint8_t> Config(uint8_t fill)
{
    return std::vector<uint8_t>(vhdr::kCpConfigSize, fill);
}

uint32_t Word(const uint8_t* bytes, size_t index)
{
    uint32_t v = 0;
    std::memcpy(&v, bytes + 4 * index, sizeof(v));
    return v;
}

class VideoHdrTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        driver = new Sim::SimCameraDriver();
        controller = std::make_unique<VhdrController>(driver, Plugin::SharedVideoHdrBuffers());
    }
    void TearDown() override
    {
        controller.reset();
        driver->Release();
    }
    Sim::SimVideoHdr& Vhdr() { return driver->VideoHdr(); }
    // One exposure captured and its ready notice handed to the controller, as the engine does.
    bool Capture(uint32_t frame, uint32_t tag, bool last, uint8_t luma)
    {
        if (!Vhdr().Capture(1000 + frame, tag, frame, last, Level(luma)))
            return false;
        const uint8_t notice[728] = {};
        controller->OnPreComposeBufferReady(notice, sizeof(notice));
        return true;
    }
    size_t CallsOf(ULONG id) const
    {
        size_t n = 0;
        for (ULONG c : driver->VideoHdr().Calls())
            n += c == id ? 1 : 0;
        return n;
    }

    Sim::SimCameraDriver* driver = nullptr;
    std::unique_ptr<VhdrController> controller;
};

TEST_F(VideoHdrTest, TwentyExposuresGiveTenComposedFramesThenTheStopAndShutDownInOrder)
{
    ASSERT_EQ(controller->StartRun(), S_OK);
    // Geometry, six pre buffers, four post buffers marked invalid, the driver's start.
    std::vector<ULONG> start = {vhdr::kVhdrGeometry};
    start.insert(start.end(), 6, vhdr::kVhdrSubmitPre);
    start.insert(start.end(), 4, vhdr::kVhdrSubmitPost);
    start.push_back(vhdr::kVhdrStart);
    EXPECT_EQ(Vhdr().Calls(), start);
    EXPECT_EQ(Vhdr().LiveBuffers(), 10u);
    ASSERT_EQ(Vhdr().PostFrames().size(), 4u);
    for (const auto& p : Vhdr().PostFrames()) {
        EXPECT_EQ(p.invalid, 1u);
        EXPECT_EQ(p.frameNumber, 0xFFFFFFFFu);
    }
    const size_t initial = Vhdr().PostFrames().size();

    // Configurations for the pairs ending on frames 1, 5 and 9; the other tags match none.
    for (uint32_t tag : {1u, 5u, 9u})
        controller->InsertCpConfig(Config(uint8_t(tag)).data(), tag);

    for (uint32_t f = 0; f < 20; ++f) {
        SCOPED_TRACE(f);
        ASSERT_TRUE(Capture(f, f, f == 19, f % 2 == 0 ? 40 : 200));
        const size_t composed = Vhdr().PostFrames().size() - initial;
        ASSERT_EQ(composed, (f + 1) / 2);  // one notice composes nothing, the second one frame
        if (f % 2 == 0)
            continue;
        const auto& post = Vhdr().PostFrames().back();
        EXPECT_EQ(post.invalid, 0u);
        EXPECT_EQ(post.value, 1000u + f);
        EXPECT_EQ(post.frameNumber, f);
        EXPECT_EQ(post.tag, f);
        // The fused frame lies between its dark and bright exposures.
        ASSERT_EQ(post.bytes.size(), size_t(kW) * kH * 2);
        EXPECT_GT(post.bytes[0], 40);
        EXPECT_LT(post.bytes[0], 200);
        const uint8_t* current = controller->Composer().CurrentConfig();
        if (f == 1 || f == 5 || f == 9) {
            EXPECT_EQ(current[100], f);
        } else {
            // No configuration of its tag: the last one stays, patched with the pair's numbers.
            EXPECT_EQ(Word(current, 0), f - 1);
            EXPECT_EQ(Word(current, 1), f);
            EXPECT_EQ(current[100], f < 5 ? 1 : (f < 9 ? 5 : 9));
        }
        // Both pre buffers went back to the driver.
        EXPECT_EQ(Vhdr().FreePre() + Vhdr().ReadyPre(), 6u);
    }
    // The last frame asked the driver to stop, once.
    EXPECT_EQ(CallsOf(vhdr::kVhdrStopRequest), 1u);
    EXPECT_EQ(Vhdr().Calls().back(), vhdr::kVhdrStopRequest);
    EXPECT_TRUE(Vhdr().StopRequested());

    const size_t before = Vhdr().Calls().size();
    controller->OnDriverStopped();
    EXPECT_FALSE(controller->Composer().Started());
    EXPECT_FALSE(controller->Composer().Cp().VhdrOpen());
    std::vector<ULONG> shutDown(6, vhdr::kVhdrTakePre);
    shutDown.insert(shutDown.end(), 4, vhdr::kVhdrTakePost);
    shutDown.push_back(vhdr::kVhdrStopped);
    EXPECT_EQ(std::vector<ULONG>(Vhdr().Calls().begin() + before, Vhdr().Calls().end()), shutDown);
    EXPECT_EQ(Vhdr().LiveBuffers(), 0u);
    EXPECT_FALSE(Vhdr().Running());
    // A notice after the stop composes nothing.
    const uint8_t notice[728] = {};
    controller->OnPreComposeBufferReady(notice, sizeof(notice));
    EXPECT_EQ(Vhdr().Calls().size(), before + shutDown.size());
}

TEST_F(VideoHdrTest, MissingOrForeignPreBuffersAndAFailedComposeStillReturnThePostBuffer)
{
    ASSERT_EQ(controller->StartRun(), S_OK);
    const size_t initial = Vhdr().PostFrames().size();

    // Two notices for one captured exposure: the second take finds nothing.
    ASSERT_TRUE(Capture(0, 7, false, 90));
    const uint8_t notice[728] = {};
    controller->OnPreComposeBufferReady(notice, sizeof(notice));
    ASSERT_EQ(Vhdr().PostFrames().size(), initial + 1);
    EXPECT_EQ(Vhdr().PostFrames().back().invalid, 1u);
    EXPECT_EQ(Vhdr().FreePre(), 6u);  // the one taken was resubmitted
    EXPECT_EQ(Vhdr().FreePost(), 4u);

    // A ready record naming a buffer no provider handed out is refused, not used.
    ASSERT_TRUE(Capture(1, 7, false, 90));
    Vhdr().ForgeNextObject(0x123456789ull);
    ASSERT_TRUE(Capture(2, 7, false, 90));
    ASSERT_EQ(Vhdr().PostFrames().size(), initial + 2);
    EXPECT_EQ(Vhdr().PostFrames().back().invalid, 1u);
    EXPECT_EQ(Vhdr().LiveBuffers(), 10u);
    EXPECT_EQ(controller->Pre().Live(), 6u);
}

TEST_F(VideoHdrTest, AComposeThatFailsStillReturnsAFilledPostRecord)
{
    // Post frames of another size than the exposures: the library refuses the compose.
    Sim::SimVideoHdr::Geometry g;
    g.postWidth = kW / 2;
    g.postHeight = kH / 2;
    Vhdr().SetGeometry(g);
    ASSERT_EQ(controller->StartRun(), S_OK);
    ASSERT_TRUE(Capture(4, 3, false, 40));
    ASSERT_TRUE(Capture(5, 3, false, 200));
    const auto& post = Vhdr().PostFrames().back();
    EXPECT_EQ(post.invalid, 0u);
    EXPECT_EQ(post.value, 1005u);
    EXPECT_EQ(post.frameNumber, 5u);
    EXPECT_EQ(post.tag, 3u);
}

TEST_F(VideoHdrTest, TheConfigurationRingWrapsAtSixteen)
{
    std::vector<uint8_t> none(vhdr::kCpConfigSize);
    EXPECT_FALSE(controller->Composer().GetCpConfig(none.data(), 0));  // empty slots hold no tag
    for (uint32_t tag = 0; tag <= 16; ++tag)
        controller->InsertCpConfig(Config(uint8_t(tag)).data(), 100 + tag);
    std::vector<uint8_t> out(vhdr::kCpConfigSize);
    EXPECT_FALSE(controller->Composer().GetCpConfig(out.data(), 100));  // overwritten by the 17th
    ASSERT_TRUE(controller->Composer().GetCpConfig(out.data(), 116));
    EXPECT_EQ(out[0], 16);
    ASSERT_TRUE(controller->Composer().GetCpConfig(out.data(), 101));
    EXPECT_EQ(out[4267], 1);
}

TEST_F(VideoHdrTest, AGeometryThatCannotHoldTheFramesIsRefusedAtStart)
{
    const struct {
        uint32_t w, h, bits;
    } cases[] = {{0, kH, 16}, {kW, 0, 16}, {kW, kH, 0}, {kW, kH, 8}, {65536, 65536, 16}, {46341, 46341, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "/" << c.bits);
        for (bool post : {false, true}) {
            Sim::SimVideoHdr::Geometry g;
            (post ? g.postWidth : g.preWidth) = c.w;
            (post ? g.postHeight : g.preHeight) = c.h;
            (post ? g.postBits : g.preBits) = c.bits;
            Vhdr().SetGeometry(g);
            EXPECT_EQ(controller->StartRun(), E_INVALIDARG);
            EXPECT_EQ(Vhdr().LiveBuffers(), 0u);
            EXPECT_EQ(CallsOf(vhdr::kVhdrSubmitPre) + CallsOf(vhdr::kVhdrStart), 0u);
        }
    }
    // Without a driver there is nothing to start.
    VhdrController alone(nullptr, Plugin::SharedVideoHdrBuffers());
    EXPECT_EQ(alone.StartRun(), S_FALSE);
}

// ---- through the engine

HRESULT MakeController(IKsControl* driver, std::unique_ptr<Engine::VideoHdrServices>* out)
{
    out->reset(new VhdrController(driver, Plugin::SharedVideoHdrBuffers()));
    return S_OK;
}

class EngineVideoHdrTest : public TestSupport::SimEngineTest {
protected:
    static void SetUpTestSuite() { StartSuite(L"qv_engine_video_hdr"); }
    void SetUp() override
    {
        SimEngineTest::SetUp();
        Engine::SetVideoHdrFactory(&MakeController);
        ASSERT_EQ(S_OK, engine.Init(driver));
    }
    void TearDown() override
    {
        engine.Uninit();
        Engine::SetVideoHdrFactory(nullptr);
        SimEngineTest::TearDown();
    }
    void Notifications() { DeliverNotices(engine); }
    Engine::CAdvCI3A engine{nullptr};
};

TEST_F(EngineVideoHdrTest, TheDriversNoticesRunTheControllerFromStartToStop)
{
    ASSERT_NE(engine.VideoHdr(), nullptr);
    ASSERT_EQ(S_OK, driver->QueueNotice(Driver::KSNOTIFY_VhdrStart, 0));
    Notifications();
    EXPECT_TRUE(engine.Queues().Notifications().VideoHdrActive());
    ASSERT_TRUE(driver->VideoHdr().Running());
    const size_t initial = driver->VideoHdr().PostFrames().size();
    for (uint32_t f = 0; f < 6; ++f)
        ASSERT_EQ(S_OK, driver->CaptureVideoHdrFrame(2000 + f, f, f, f == 5, Level(f % 2 == 0 ? 50 : 180)));
    Notifications();
    ASSERT_EQ(driver->VideoHdr().PostFrames().size(), initial + 3);
    EXPECT_EQ(driver->VideoHdr().PostFrames().back().value, 2005u);
    EXPECT_TRUE(driver->VideoHdr().StopRequested());

    ASSERT_EQ(S_OK, driver->QueueNotice(Driver::KSNOTIFY_VhdrStop, 0));
    ASSERT_EQ(S_OK, driver->QueueNotice(Driver::KSNOTIFY_Vhdr3, 0));
    Notifications();
    EXPECT_FALSE(engine.Queues().Notifications().VideoHdrActive());
    EXPECT_FALSE(driver->VideoHdr().Running());
    EXPECT_EQ(driver->VideoHdr().LiveBuffers(), 0u);
}

}  // namespace
