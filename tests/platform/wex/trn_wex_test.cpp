// The ISP-configuration library stand-in, loaded as the DLL it is: what its blocks say after a
// trip through the driver's parameter buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/isp/parameter_buffer.h"
#include "platform/wex/trn_wex.h"
#include "platform/wex/wex_blocks.h"
#include "qv/qv_dvs.h"
#include "qv/qv_oxa_ae.h"
#include "qv/qv_oxa.h"
#include "qv/qv_oxa_pa.h"
#include "qv/qv_oxa_sa.h"

namespace {

namespace IB = qv::IspBuffer;

// A pipe that fills a parameter buffer as the engine's does.
class BufferPipe final : public ISPPipe {
public:
    // Keeps what Run hands over in this pipe's own buffer and counts the call, so a test can check
    // both that Run reached the pipe and which bytes it left there.
    int32_t Apply(const void* const* results) override
    {
        ++applies;
        IB::ApplyBlocks(buffer.data(), results, 0);
        return 0;
    }
    int32_t GetPipeType() override { return 2; }
    int32_t Query0() override { return 0; }
    int32_t Query1() override { return 0; }
    int32_t Query2() override { return 0; }
    // Decode gets a lookup instead of the buffer: for each block number it asks about, FindBlock
    // searches this pipe's bytes, and a null answer means the block is absent.
    WexBlocks::Settings Decoded() const
    {
        return WexBlocks::Decode([this](int b) { return IB::FindBlock(buffer.data(), buffer.size(), b); });
    }
    // Starts at all zero and keeps its bytes from one Apply to the next, so a test that runs twice
    // clears the valid flags in between.
    std::vector<uint8_t> buffer = std::vector<uint8_t>(IB::kBytes, 0);
    int applies = 0;
};

TEST(TrnWexTest, VersionIsTheLibrarysText)
{
    EXPECT_STREQ("v2.0_015.005", TRN_WEX::GetWEXVersion());
}

TEST(TrnWexTest, RunHandsEveryPipeTheBlocksOfThe3AResults)
{
    // Two pipes with separate buffers, so the comparison after Run can show that both were given
    // the same blocks.
    BufferPipe main, second;
    ISPPipe* pipes[2] = {&main, &second};
    NPX3WEXRuntimeParams params = {};
    params.sensor_mode_word = 1;
    TRN_WEX wex(pipes, 2, nullptr, nullptr, params, 0, 0);

    qv_oxa_exposure_parameters exposure = {};
    exposure.exposure_time_us = 33000;
    exposure.analog_gain = 2.5f;
    exposure.digital_gain = 1.25f;
    // The figures agree with each other: 33000 x 2.5 x 1.25 = 103125.
    exposure.total_target_exposure = 103125;
    exposure.iso = 250;
    qv_oxa_pa_results pa = {};
    // Each coefficient is a multiple of 1/8, which a float holds exactly, so the check below can
    // ask for equality without a tolerance.
    const float matrix[9] = {1.5f, -0.25f, -0.25f, -0.125f, 1.25f, -0.125f, 0, -0.5f, 1.5f};
    std::memcpy(pa.color_matrix, matrix, sizeof(matrix));
    const float gains[4] = {1.0f, 1.75f, 2.25f, 1.0f};
    std::memcpy(pa.wb_gains, gains, sizeof(gains));
    const float black[4] = {64, 64.5f, 63.75f, 64};
    std::memcpy(pa.black_level, black, sizeof(black));
    // 0.9 has no exact binary form, so the equality check below passes only if the very same float
    // comes back.
    pa.saturation_factor = 0.9f;
    const uint8_t weights[6] = {1, 2, 3, 4, 5, 6};
    // Three columns by two rows match the six weights. The grid only points at the array, so the
    // array has to stay alive through Run.
    qv_oxa_weight_grid grid = {3, 2, 0, weights};

    params.frame_kind = 1;
    params.exposure = &exposure;
    params.pa_results = &pa;
    params.weight_grid = &grid;
    // Two different values with a gap between them: bytes stored one place off or swapped would
    // fail the checks on slots 0 and 2.
    params.procamp_bytes[0] = 7;
    params.procamp_bytes[2] = 9;
    ASSERT_EQ(0, wex.Run(&params, 1));
    EXPECT_EQ(1, main.applies);
    EXPECT_EQ(1, second.applies);
    // Both buffers started at zero, so comparing them whole also covers the bytes outside the
    // blocks.
    EXPECT_EQ(main.buffer, second.buffer);

    const WexBlocks::Settings s = main.Decoded();
    ASSERT_TRUE(s.hasFrame && s.hasWb && s.hasMatrix && s.hasBlack && s.hasWeights);
    EXPECT_EQ(1u, s.frame.frameKind);
    EXPECT_EQ(33000, s.frame.exposureTimeUs);
    EXPECT_EQ(2.5f, s.frame.analogGain);
    EXPECT_EQ(1.25f, s.frame.digitalGain);
    EXPECT_EQ(103125, s.frame.totalExposure);
    EXPECT_EQ(250, s.frame.iso);
    EXPECT_EQ(7, s.frame.procamp[0]);
    EXPECT_EQ(9, s.frame.procamp[2]);
    // Gains go through u16 codes in 1/4096; these are exact there.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(gains[i], s.wbGains[i]) << i;
        EXPECT_EQ(black[i], s.blackLevel[i]) << i;
    }
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(matrix[i], s.colorMatrix[i]) << i;
    EXPECT_EQ(0.9f, s.saturation);
    // The sizes are asserted first, because the memcmp below reads six weights and means nothing
    // for another shape.
    ASSERT_EQ(3, s.weightWidth);
    ASSERT_EQ(2, s.weightHeight);
    EXPECT_EQ(0, std::memcmp(weights, s.weights, 6));
    // 1.75 x 4096 = 7168 = 0x1C00 in the R slot of block 4.
    EXPECT_EQ(0x00, main.buffer[161341 + 2]);
    // The low byte is stored first, so the high byte 0x1C follows 0x00. The block starts at an odd
    // offset and the test reads single bytes, not a uint16_t.
    EXPECT_EQ(0x1C, main.buffer[161341 + 3]);
}

TEST(TrnWexTest, ShadingAndToneComeFromTheShadingAndToneResults)
{
    // One pipe serves two runs: the first with sizes that fit the blocks, the second with a curve
    // that must be resampled and a grid that is too large.
    BufferPipe pipe;
    ISPPipe* pipes[1] = {&pipe};
    TRN_WEX wex(pipes, 1, nullptr, nullptr, NPX3WEXRuntimeParams{}, 0, 0);
    // 3 x 2 planes whose gains are exact in 1/1024: plane p cell i = 1 + p / 4 + i / 8.
    std::vector<float> planes[4];
    qv_oxa_sa_results sa = {};
    for (int p = 0; p < 4; ++p) {
        for (int i = 0; i < 6; ++i)
            planes[p].push_back(1.0f + 0.25f * p + 0.125f * i);
        // The pointer is taken only after all six cells are in, since push_back may move the
        // vector's storage.
        sa.planes[p] = planes[p].data();
    }
    sa.width = 3;
    sa.height = 2;
    float curve[5] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    qv_oxa_gbce_results gbce = {};
    gbce.r_gamma_lut = gbce.g_gamma_lut = gbce.b_gamma_lut = curve;
    gbce.gamma_lut_size = 5;
    NPX3WEXRuntimeParams params = {};
    params.sa_results = &sa;
    params.gbce_results = &gbce;
    ASSERT_EQ(0, wex.Run(&params, 1));
    WexBlocks::Settings s = pipe.Decoded();
    ASSERT_TRUE(s.hasShading && s.hasTone);
    ASSERT_EQ(3, s.shadingWidth);
    ASSERT_EQ(2, s.shadingHeight);
    for (int p = 0; p < 4; ++p)
        for (size_t i = 0; i < 6; ++i)
            EXPECT_EQ(planes[p][i], WexBlocks::ShadingGain(s, p, i)) << p << " " << i;
    // Plane 3, cell 5: 2.375 x 1024 = 2432 = 0x0980, at block byte 4 + 2 x (3 x 6 + 5).
    EXPECT_EQ(0x80, pipe.buffer[664 + 50]);
    EXPECT_EQ(0x09, pipe.buffer[664 + 51]);
    // Codes in 1/65535: 0, 16384, 32768, 49151, 65535.
    ASSERT_EQ(5, s.toneCount);
    // Codes are rounded to the nearest: 0.25 x 65535 = 16383.75 gives 16384, 0.5 gives 32767.5 and
    // so 32768, and 0.75 gives 49151.25 and so 49151.
    const uint16_t codes[5] = {0, 16384, 32768, 49151, 65535};
    // Read straight from the pipe's buffer, two bytes into the block, so this checks the stored
    // layout and not just the decoder's view of it.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(codes[i], WexBlocks::Get16(pipe.buffer.data() + 162244 + 2 + 2 * i)) << i;

    // A 1025-point ramp is resampled to the block's 625 points: point 312 is input 0.5.
    std::vector<float> ramp(1025);
    // Output point 312 of 0 to 624 lies at ramp index 312 x 1024 / 624 = 512, whose value is
    // exactly 0.5, so its code is 32768.
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i) / 1024.0f;
    gbce.g_gamma_lut = ramp.data();
    gbce.gamma_lut_size = 1025;
    // A grid larger than the block leaves the shading out.
    std::vector<float> big(size_t{200} * 100, 1.0f);
    // One array can stand for all four planes, because the size alone must keep them out.
    for (auto& plane : sa.planes)
        plane = big.data();
    sa.width = 200;
    sa.height = 100;
    // Without this the first run's shading block would still count as present and hasShading would
    // stay true.
    IB::ClearValidFlags(pipe.buffer.data());  // as the send after the first run does
    ASSERT_EQ(0, wex.Run(&params, 1));
    s = pipe.Decoded();
    EXPECT_FALSE(s.hasShading);
    ASSERT_TRUE(s.hasTone);
    ASSERT_EQ(625, s.toneCount);
    EXPECT_EQ(32768, WexBlocks::Get16(s.tone + 2 * 312));
    EXPECT_EQ(65535, WexBlocks::Get16(s.tone + 2 * 624));
}

TEST(TrnWexTest, BlocksItHasNothingForStayAbsent)
{
    BufferPipe pipe;
    ISPPipe* pipes[1] = {&pipe};
    TRN_WEX wex(pipes, 1, nullptr, nullptr, NPX3WEXRuntimeParams{}, 0, 0);
    NPX3WEXRuntimeParams params = {};
    ASSERT_EQ(0, wex.Run(&params, 1));
    // With every pointer in the record null, the frame block is the only one that Run has
    // something to say in.
    const WexBlocks::Settings s = pipe.Decoded();
    EXPECT_TRUE(s.hasFrame);
    EXPECT_FALSE(s.hasWb || s.hasMatrix || s.hasBlack || s.hasWeights);
    for (int block = 0; block < IB::kBlocks; ++block) {
        if (block != WexBlocks::kFrameBlock) {
            EXPECT_EQ(nullptr, IB::FindBlock(pipe.buffer.data(), pipe.buffer.size(), block)) << block;
        }
    }
}

TEST(TrnWexTest, RunWithoutRecordsOrPipesCallsNoPipe)
{
    BufferPipe pipe;
    ISPPipe* pipes[1] = {&pipe};
    TRN_WEX wex(pipes, 1, nullptr, nullptr, NPX3WEXRuntimeParams{}, 0, 0);
    NPX3WEXRuntimeParams params = {};
    EXPECT_NE(0, wex.Run(nullptr, 1));
    EXPECT_NE(0, wex.Run(&params, 0));
    // Construction without pipes is allowed; it is Run that reports the failure.
    TRN_WEX unusable(nullptr, 0, nullptr, nullptr, NPX3WEXRuntimeParams{}, 0, 0);
    EXPECT_NE(0, unusable.Run(&params, 1));
    // A grid larger than its block is left out rather than cut.
    std::vector<uint8_t> big(size_t{400} * 300, 1);
    qv_oxa_weight_grid grid = {400, 300, 0, big.data()};
    params.weight_grid = &grid;
    ASSERT_EQ(0, wex.Run(&params, 1));
    EXPECT_FALSE(pipe.Decoded().hasWeights);
    // The two refused calls on this object left the pipe alone, so the single Apply belongs to the
    // run with the oversized grid.
    EXPECT_EQ(1, pipe.applies);
}


TEST(TrnWexTest, StabilisationBlockCarriesTheWarpWindowBesideThePipesOwnBytes)
{
    BufferPipe pipe;
    ISPPipe* pipes[1] = {&pipe};
    TRN_WEX wex(pipes, 1, nullptr, nullptr, NPX3WEXRuntimeParams{}, 0, 0);
    // 3 x 2 luma points: the first at (1.0, 0.5), the last at (3.171875, 2.5) in 24.8.
    int32_t x[6] = {256, 512, 768, 300, 556, 812};
    // In 24.8, 128 / 256 = 0.5 and 640 / 256 = 2.5; for x, 812 / 256 = 3.171875.
    int32_t y[6] = {128, 128, 128, 640, 640, 640};
    qv_dvs_morph_table table = {};
    table.luma_width = 3;
    table.luma_height = 2;
    table.chroma_width = 2;
    table.chroma_height = 1;
    table.luma_x = x;
    table.luma_y = y;
    table.new_table = 1;
    NPX3WEXRuntimeParams params = {};
    params.dvs_output = &table;
    ASSERT_EQ(0, wex.Run(&params, 1));
    const WexBlocks::Settings s = pipe.Decoded();
    ASSERT_TRUE(s.hasStabilisation);
    const uint16_t points[4] = {3, 2, 2, 1};
    // The window is the first and the last luma point: x[0], y[0], x[5], y[5].
    const int32_t window[4] = {256, 128, 812, 640};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(points[i], s.warpPoints[i]) << i;
        EXPECT_EQ(window[i], s.warpWindow[i]) << i;
    }
    EXPECT_TRUE(s.warpTableNew);
    // The pipe's count and second flag sit inside the block, clear of its fields.
    EXPECT_EQ(10, pipe.buffer[282532 + WexBlocks::kStabilisationPipeBytes[0]]);
    // The buffer began at zero, so both of these bytes were written during Apply.
    EXPECT_EQ(1, pipe.buffer[282532 + WexBlocks::kStabilisationPipeBytes[1]]);

    // A table without its grids, or no table, leaves the block out.
    const qv_dvs_morph_table* const tables[] = {nullptr, &table};
    for (const qv_dvs_morph_table* t : tables) {
        // Only luma_x is taken away while luma_y and the sizes stay, so one missing grid is enough
        // to drop the block. It matters in the second pass; the first passes no table at all.
        table.luma_x = nullptr;
        params.dvs_output = t;
        // Otherwise the block of the run before would still be found and hide its absence from
        // this one.
        IB::ClearValidFlags(pipe.buffer.data());
        ASSERT_EQ(0, wex.Run(&params, 1));
        EXPECT_FALSE(pipe.Decoded().hasStabilisation);
    }
}

}  // namespace
