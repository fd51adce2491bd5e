// The engine's stabilisation over the simulated driver: set up at half the stream with its
// statistics configuration in the ISP parameter buffer, then per frame the driver's corner
// statistics in and the morph table out, with the runtime record pointing at the frame's data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/driver_protocol.h"
#include "engine/isp/parameter_buffer.h"
#include "engine/stabilisation/stabilisation.h"
#include "sim/model/camera_model.h"
#include "sim/sim_driver.h"

namespace {

using Engine::Stabilisation;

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

}  // namespace
