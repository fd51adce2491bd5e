// The engine's stabilisation over the simulated driver: set up at half the stream with its
// statistics configuration in the ISP parameter buffer, then per frame the driver's corner
// statistics in and the morph table out, with the runtime record pointing at the frame's data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/driver_protocol.h"
#include "engine/engine_services.h"
#include "engine/isp/parameter_buffer.h"
#include "engine/setup/engine_state.h"
#include "engine/stabilisation/stabilisation.h"
#include "sim/model/camera_model.h"
#include "sim/sim_driver.h"

namespace {

using Engine::Stabilisation;
using Engine::StabiliserCalls;

struct Driver {
    Sim::SimCameraDriver* d = new Sim::SimCameraDriver();
    ~Driver() { d->Release(); }
};

qvsim::Scene ShakyPan()
{
    qvsim::Scene scene;
    scene.background.reflectance = {0.22, 0.20, 0.18};
    scene.background.texture = {90, 0.4};
    scene.motion.pan_x = 0.003;
    scene.motion.shake_amplitude = 0.004;
    scene.motion.shake_hz = 6;
    return scene;
}

TEST(Stabilisation, HalfTheStreamWithItsStatisticsConfigurationInTheBuffer)
{
    const qv_dvs_configuration c = Stabilisation::ConfigurationFor(1280, 720, 30, 4);
    EXPECT_EQ(c.mode, 4u);
    EXPECT_EQ(c.input_width, 640);
    EXPECT_EQ(c.input_height, 360);
    EXPECT_EQ(c.output_width, 640);
    EXPECT_EQ(c.output_height, 360);
    EXPECT_EQ(c.margin_x, 80);
    EXPECT_EQ(c.margin_y, 45);
    EXPECT_EQ(c.envelope_x, 4);
    EXPECT_EQ(c.luma_cell_width, 64);
    EXPECT_EQ(c.luma_cell_height, 32);
    EXPECT_EQ(c.chroma_cell_width, 64);
    EXPECT_EQ(c.chroma_cell_height, 16);
    EXPECT_EQ(c.warp_check_margin, 2u);
    EXPECT_EQ(c.distortion_correction, 1u);
    EXPECT_EQ(c.frame_rate, 30u);

    Stabilisation s;
    ASSERT_EQ(s.Create(nullptr, nullptr), S_OK);
    std::vector<uint8_t> buffer(qv::IspBuffer::kBytes, 0);
    ASSERT_TRUE(s.Configure(1280, 720, 30, 4, buffer.data()));
    EXPECT_EQ(buffer[Stabilisation::kStatisticsConfigFlag], 1);
    qv_me_corner_statistics_config block;
    std::memcpy(&block, buffer.data() + Stabilisation::kStatisticsConfigOffset, sizeof(block));
    EXPECT_EQ(block.kind, 6);
    EXPECT_EQ(block.levels[0].grid_start_x, 4);
    // Chroma cells 64 x 16 over 640 x 360: 10 x 23, luma 20 x 23.
    ASSERT_NE(s.Table(), nullptr);
    EXPECT_EQ(s.Table()->chroma_width, 11u);
    EXPECT_EQ(s.Table()->chroma_height, 24u);
    EXPECT_EQ(s.Table()->luma_width, 21u);
    EXPECT_EQ(s.Table()->luma_height, 24u);
    // A stream whose half is below the stabiliser's 160 x 120 leaves it off.
    EXPECT_FALSE(s.Configure(300, 200, 30, 4, buffer.data()));
    EXPECT_FALSE(s.Active());
    EXPECT_EQ(s.Run(nullptr, 0, nullptr), S_FALSE);
}

class StabilisationRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(s_.Create(nullptr, nullptr), S_OK);
        model_ = std::make_shared<qvsim::CameraModel>(ShakyPan());
        driver_.d->AttachModel(model_);
        driver_.d->SetCallLog(false);
    }
    // The parameter buffer reaches the driver, as the pipe sends it after the next 3A run.
    void SendBuffer()
    {
        ULONG bytes = 0;
        ASSERT_EQ(::Driver::SendMethod(driver_.d, ::Driver::KSMETHODSETID_3AData, ::Driver::k3ADataParameters,
                                       buffer_.data(), static_cast<ULONG>(buffer_.size()), &bytes),
                  S_OK);
    }
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(driver_.d->NextStatisticsFrame(), S_OK);
            ASSERT_TRUE(SUCCEEDED(s_.Run(driver_.d, 0, &params_)));
        }
    }
    Driver driver_;
    std::shared_ptr<qvsim::CameraModel> model_;
    Stabilisation s_;
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(qv::IspBuffer::kBytes, 0);
    NPX3WEXRuntimeParams params_ = {};
};

TEST_F(StabilisationRun, EveryStepOfTheMotionPathSendsItsTable)
{
    ASSERT_TRUE(s_.Configure(640, 360, 30, 4, buffer_.data()));
    SendBuffer();
    Frames(20);
    EXPECT_EQ(driver_.d->MorphTablesReceived(), 20u);
    EXPECT_EQ(s_.TablesSent(), 20u);
    // The record carries the table the ISP-configuration library writes into the warp block.
    EXPECT_EQ(params_.dvs_output, s_.Table());
    EXPECT_EQ(params_.dvs_table, s_.Table());
    EXPECT_NE(s_.Vectors(), nullptr);  // the driver's corners converted
    EXPECT_NE(params_.dvs_grid, nullptr);
    qvsim::MorphGrids grids;
    ASSERT_TRUE(driver_.d->LastMorphTable(&grids));
    EXPECT_EQ(grids.luma_width, s_.Table()->luma_width);
    EXPECT_EQ(grids.chroma_height, s_.Table()->chroma_height);
    EXPECT_TRUE(std::equal(grids.chroma_x.begin(), grids.chroma_x.end(), s_.Table()->chroma_x));
}

TEST_F(StabilisationRun, WithoutTheMotionPathOnlyTheConfigurationsTableGoes)
{
    ASSERT_TRUE(s_.Configure(640, 360, 30, 0, buffer_.data()));
    SendBuffer();
    Frames(5);
    EXPECT_EQ(driver_.d->MorphTablesReceived(), 1u);
}

TEST_F(StabilisationRun, ADriverWithoutCornersStillStepsThePath)
{
    // No parameter buffer yet: the driver has no corner layout and refuses the read.
    ASSERT_TRUE(s_.Configure(640, 360, 30, 4, buffer_.data()));
    Frames(3);
    EXPECT_EQ(driver_.d->MorphTablesReceived(), 3u);
    EXPECT_EQ(s_.Vectors(), nullptr);
}

TEST_F(StabilisationRun, TheSecondPipeStepsBesideTheMainOneIntoItsOwnRecord)
{
    ASSERT_TRUE(s_.Configure(640, 360, 30, 4, buffer_.data()));
    ASSERT_TRUE(s_.PipeActive(Stabilisation::kSecond));
    const qv_dvs_morph_table* second = s_.Table(Stabilisation::kSecond);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, s_.Table(Stabilisation::kMain));
    EXPECT_EQ(second->luma_width, s_.Table()->luma_width);
    EXPECT_EQ(second->chroma_height, s_.Table()->chroma_height);
    SendBuffer();
    NPX3WEXRuntimeParams secondParams = {};
    ASSERT_EQ(driver_.d->NextStatisticsFrame(), S_OK);
    ASSERT_TRUE(SUCCEEDED(s_.Run(driver_.d, 0, &params_, &secondParams)));
    const std::vector<int32_t> first(second->chroma_x, second->chroma_x + second->chroma_width * second->chroma_height);
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(driver_.d->NextStatisticsFrame(), S_OK);
        ASSERT_TRUE(SUCCEEDED(s_.Run(driver_.d, 0, &params_, &secondParams)));
    }
    // Its own table in its own record, on the one statistics grid.
    EXPECT_EQ(secondParams.dvs_output, second);
    EXPECT_EQ(secondParams.dvs_table, second);
    EXPECT_EQ(secondParams.dvs_grid, params_.dvs_grid);
    // It follows the shake: the table moved since its first step, as the main pipe's did, and
    // both stabilisers, fed the same vectors, frame the picture alike (within half a pixel).
    const size_t points = size_t{second->chroma_width} * second->chroma_height;
    double moved = 0, apart = 0;
    for (size_t i = 0; i < points; ++i) {
        moved = std::max(moved, std::abs(second->chroma_x[i] - first[i]) / 256.0);
        apart = std::max(apart, std::abs(second->chroma_x[i] - s_.Table()->chroma_x[i]) / 256.0);
    }
    EXPECT_GT(moved, 0.5);
    EXPECT_LT(apart, 0.5);
    // Only the main pipe's tables go to the driver, one per step.
    EXPECT_EQ(driver_.d->MorphTablesReceived(), 41u);
    qvsim::MorphGrids grids;
    ASSERT_TRUE(driver_.d->LastMorphTable(&grids));
    EXPECT_TRUE(std::equal(grids.chroma_x.begin(), grids.chroma_x.end(), s_.Table()->chroma_x));

    // A new format: both pipes take tables of its size (640 output pixels across, luma points
    // every 64 of twice that).
    ASSERT_TRUE(s_.Configure(1280, 720, 30, 4, buffer_.data()));
    ASSERT_TRUE(s_.PipeActive(Stabilisation::kSecond));
    EXPECT_EQ(s_.Table(Stabilisation::kMain)->luma_width, 21u);
    EXPECT_EQ(s_.Table(Stabilisation::kSecond)->luma_width, 21u);
    EXPECT_EQ(s_.Table(Stabilisation::kSecond)->luma_height, s_.Table(Stabilisation::kMain)->luma_height);
}

// The library calls of the configuration and zoom stretch, recorded in order and passed on.
struct Call {
    std::string name;
    qv_dvs_handle* handle;
    float value;  // the zoom mode, magnitude or factor
    qv_dvs_zoom_region region;
};
std::vector<Call> g_calls;

const StabiliserCalls& Recording()
{
    static const StabiliserCalls calls = {
        [](qv_dvs_handle* h, const qv_dvs_configuration* c, float zoom) {
            g_calls.push_back({"config", h, zoom, {}});
            return qv_dvs_config(h, c, zoom);
        },
        [](qv_dvs_handle* h, uint32_t mode) {
            g_calls.push_back({"zoom mode", h, static_cast<float>(mode), {}});
            return qv_dvs_set_digital_zoom_mode(h, mode);
        },
        [](qv_dvs_handle* h, const qv_dvs_zoom_region* r) {
            g_calls.push_back({"zoom region", h, 0.0f, *r});
            return qv_dvs_set_digital_zoom_region(h, r);
        },
        [](qv_dvs_handle* h, float ratio) {
            g_calls.push_back({"non-blank ratio", h, ratio, {}});
            return qv_dvs_set_non_blank_ratio(h, ratio);
        },
        [](qv_dvs_handle* h, qv_dvs_morph_table** out) {
            g_calls.push_back({"allocate table", h, 0.0f, {}});
            return qv_dvs_allocate_morph_table(h, out);
        },
        [](qv_dvs_handle* h, float magnitude) {
            g_calls.push_back({"zoom magnitude", h, magnitude, {}});
            return qv_dvs_set_digital_zoom_magnitude(h, magnitude);
        },
    };
    return calls;
}

// The engine's view of a module: stabilisation asked for and the driver's feature on.
Engine::EngineConfig ModuleConfig(uint32_t platformTag)
{
    Engine::EngineConfig config;
    config.moduleInfo.platformTag = platformTag;
    config.dvsNumAxis = 4;
    config.stabilisationFeature[0] = 1;
    return config;
}

// A sensor mode whose output is width x height (u32 at 668 and 672).
std::vector<uint8_t> SensorMode(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> mode(::Driver::kSensorModeSize, 0);
    const uint32_t size[2] = {width, height};
    std::memcpy(mode.data() + 668, size, sizeof(size));
    return mode;
}

std::vector<std::string> Names(qv_dvs_handle* handle)
{
    std::vector<std::string> names;
    for (const Call& call : g_calls)
        if (call.handle == handle)
            names.push_back(call.name);
    return names;
}

TEST(StabilisationZoom, ModulesThatZoomByRegionSetZoomModeOneAndThenTheRegionAtConfiguration)
{
    const std::vector<std::string> byRegion = {"config", "zoom mode", "zoom region", "non-blank ratio",
                                               "allocate table"};
    const std::vector<std::string> plain = {"config", "non-blank ratio", "allocate table"};
    const struct {
        const char* name;
        uint32_t tag;
        bool zoomByRegion;
    } cases[] = {
        {"DVK1", kPlatformDVK1, true},
        {"BRN2", kPlatformBRN2, false},
        {"BRN1", kPlatformBRN1, false},
        {"no tag", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Stabilisation s;
        ASSERT_EQ(s.Create(nullptr, nullptr), S_OK);
        s.UseCalls(Recording());
        g_calls.clear();
        const Engine::EngineConfig config = ModuleConfig(c.tag);
        const std::vector<uint8_t> mode = SensorMode(1280, 720);
        ASSERT_TRUE(Engine::PrepareStabilisation(&s, &config, mode.data(), mode.size(), 30, 2, nullptr));
        for (int pipe = Stabilisation::kMain; pipe < Stabilisation::kPipes; ++pipe) {
            qv_dvs_handle* handle = s.Handle(static_cast<Stabilisation::Pipe>(pipe));
            EXPECT_EQ(Names(handle), c.zoomByRegion ? byRegion : plain) << "pipe " << pipe;
        }
        for (const Call& call : g_calls) {
            if (call.name == "zoom mode" || call.name == "config") {
                EXPECT_EQ(call.value, 1.0f) << call.name;
            }
        }
        ASSERT_TRUE(s.PipeActive(Stabilisation::kSecond));

        // A zoom change: the magnitude, and on DVK1 the region after it; no zoom mode again.
        g_calls.clear();
        s.SetZoom(2.0f);
        for (int pipe = Stabilisation::kMain; pipe < Stabilisation::kPipes; ++pipe) {
            qv_dvs_handle* handle = s.Handle(static_cast<Stabilisation::Pipe>(pipe));
            const std::vector<std::string> zoomed =
                c.zoomByRegion ? std::vector<std::string>{"zoom magnitude", "zoom region"}
                               : std::vector<std::string>{"zoom magnitude"};
            EXPECT_EQ(Names(handle), zoomed) << "pipe " << pipe;
        }
    }
}

TEST(StabilisationZoom, TheRegionLiesInsideTheEnvelopeAndFramesAsTheOtherModulesDo)
{
    // 640 x 360 input, envelope 4, margin 80 x 45: no zoom leaves the margin around the region.
    const qv_dvs_configuration c = Stabilisation::ConfigurationFor(1280, 720, 30, 0);
    const struct {
        float magnitude;
        qv_dvs_zoom_region region;
    } regions[] = {
        {1.0f, {42, 25, 598, 335}},
        {2.0f, {181, 103, 459, 257}},
        {16.0f, {303, 171, 337, 189}},
        {32.0f, {312, 176, 328, 184}},
    };
    for (const auto& r : regions) {
        SCOPED_TRACE(r.magnitude);
        const qv_dvs_zoom_region got = Stabilisation::ZoomRegionFor(c, r.magnitude);
        EXPECT_EQ(got.left, r.region.left);
        EXPECT_EQ(got.top, r.region.top);
        EXPECT_EQ(got.right, r.region.right);
        EXPECT_EQ(got.bottom, r.region.bottom);
    }
    // The smallest stream the stabiliser takes with no margin: still inside the envelope.
    qv_dvs_configuration tight = Stabilisation::ConfigurationFor(320, 240, 30, 0);
    tight.margin_x = tight.margin_y = 0;
    const qv_dvs_zoom_region edge = Stabilisation::ZoomRegionFor(tight, 1.0f);
    EXPECT_EQ(edge.left, tight.envelope_x / 2);
    EXPECT_EQ(edge.right, tight.input_width - tight.envelope_x / 2);
    EXPECT_EQ(edge.top, tight.envelope_y / 2);

    // A DVK1 stabiliser (region) and a BRN2 one (magnitude about the centre) sample the same
    // part of the input, with no zoom, zoomed, and zoomed across a new configuration.
    const auto prepared = [](uint32_t tag, Stabilisation* s) {
        const Engine::EngineConfig config = ModuleConfig(tag);
        const std::vector<uint8_t> mode = SensorMode(1280, 720);
        return Engine::PrepareStabilisation(s, &config, mode.data(), mode.size(), 30, 2, nullptr);
    };
    Stabilisation dvk1, brn2;
    ASSERT_EQ(dvk1.Create(nullptr, nullptr), S_OK);
    ASSERT_EQ(brn2.Create(nullptr, nullptr), S_OK);
    ASSERT_TRUE(prepared(kPlatformDVK1, &dvk1));
    ASSERT_TRUE(prepared(kPlatformBRN2, &brn2));
    const auto span = [](Stabilisation* s) {
        // No driver: the step runs and the table is taken; only its sending fails.
        s->Run(nullptr, 0, nullptr);
        const qv_dvs_morph_table* t = s->Table();
        return (t->chroma_x[t->chroma_width - 1] - t->chroma_x[0]) / 256.0;
    };
    const auto apart = [](const Stabilisation& a, const Stabilisation& b) {
        const qv_dvs_morph_table* x = a.Table();
        const qv_dvs_morph_table* y = b.Table();
        double most = 0;
        for (uint32_t i = 0; i < x->chroma_width * x->chroma_height; ++i)
            most = std::max({most, std::abs(x->chroma_x[i] - y->chroma_x[i]) / 256.0,
                             std::abs(x->chroma_y[i] - y->chroma_y[i]) / 256.0});
        return most;
    };
    const double whole = span(&dvk1);
    EXPECT_NEAR(span(&brn2), whole, 1.0);
    EXPECT_LT(apart(dvk1, brn2), 1.5);
    dvk1.SetZoom(2.0f);
    brn2.SetZoom(2.0f);
    EXPECT_NEAR(span(&dvk1), whole / 2.0, 1.0);
    EXPECT_NEAR(span(&brn2), whole / 2.0, 1.0);
    EXPECT_LT(apart(dvk1, brn2), 1.5);
    ASSERT_TRUE(prepared(kPlatformDVK1, &dvk1));
    ASSERT_TRUE(prepared(kPlatformBRN2, &brn2));
    EXPECT_EQ(dvk1.ZoomMagnitude(), 2.0f);
    EXPECT_NEAR(span(&dvk1), whole / 2.0, 1.0);
    EXPECT_NEAR(span(&brn2), whole / 2.0, 1.0);
}

}  // namespace
