// The parameter buffer as the simulated ISP reads it: blocks present replace their settings,
// absent ones leave them, black levels change from the blocks' channel order to the model's
// plane order.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/isp/parameter_buffer.h"
#include "platform/wex/wex_blocks.h"
#include "sim/isp_settings_from_buffer.h"

namespace {

namespace IB = qv::IspBuffer;

struct Blocks {
    bool wb = false, matrix = false, black = false;
};

// A buffer as the engine sends it, holding the chosen blocks.
std::vector<uint8_t> BufferWith(const Blocks& with)
{
    uint8_t wb[WexBlocks::kWbBytes];
    const float gains[4] = {1.0f, 1.5f, 2.25f, 1.0f};  // Gr, R, B, Gb
    WexBlocks::EncodeWb(wb, gains);
    uint8_t matrix[WexBlocks::kMatrixBytes];
    const float m[9] = {1.5f, -0.25f, -0.25f, -0.5f, 2.0f, -0.5f, 0.0f, -0.75f, 1.75f};
    WexBlocks::EncodeMatrix(matrix, m, 1.0f);
    // Black levels written out by hand: u16 0, then f32 Gr, R, B, Gb.
    uint8_t black[WexBlocks::kBlackBytes] = {};
    const float levels[4] = {60.0f, 62.0f, 66.0f, 68.0f};
    std::memcpy(black + 2, levels, sizeof levels);
    const void* results[IB::kBlocks] = {};
    if (with.wb)
        results[WexBlocks::kWbBlock] = wb;
    if (with.matrix)
        results[WexBlocks::kMatrixBlock] = matrix;
    if (with.black)
        results[WexBlocks::kBlackBlock] = black;
    std::vector<uint8_t> buffer(IB::kBytes, 0);
    IB::ApplyBlocks(buffer.data(), results, 0);
    return buffer;
}

TEST(IspSettingsFromBufferTest, BlocksPresentReplaceTheirSettingsAndAbsentOnesKeepThem)
{
    const qvsim::IspSettings before;  // black 64, unit gains, identity matrix
    const struct {
        Blocks with;
        float wb[4];
        float matrix0, matrix8;
        float black[4];  // R, Gr, Gb, B
    } cases[] = {
        {{true, true, true}, {1.0f, 1.5f, 2.25f, 1.0f}, 1.5f, 1.75f, {62.0f, 60.0f, 68.0f, 66.0f}},
        {{true, false, false}, {1.0f, 1.5f, 2.25f, 1.0f}, 1.0f, 1.0f, {64.0f, 64.0f, 64.0f, 64.0f}},
        {{false, true, false}, {1.0f, 1.0f, 1.0f, 1.0f}, 1.5f, 1.75f, {64.0f, 64.0f, 64.0f, 64.0f}},
        {{false, false, true}, {1.0f, 1.0f, 1.0f, 1.0f}, 1.0f, 1.0f, {62.0f, 60.0f, 68.0f, 66.0f}},
        {{false, false, false}, {1.0f, 1.0f, 1.0f, 1.0f}, 1.0f, 1.0f, {64.0f, 64.0f, 64.0f, 64.0f}},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> buffer = BufferWith(c.with);
        qvsim::IspSettings settings = before;
        Sim::AppliedBlocks applied;
        ASSERT_TRUE(Sim::IspSettingsFromBuffer(buffer.data(), buffer.size(), &settings, &applied));
        const int label = c.with.wb * 4 + c.with.matrix * 2 + c.with.black;
        EXPECT_EQ(c.with.wb, applied.wbGains) << label;
        EXPECT_EQ(c.with.matrix, applied.colorMatrix) << label;
        EXPECT_EQ(c.with.black, applied.blackLevel) << label;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(c.wb[i], settings.wb_gains[i]) << label << " gain " << i;
            EXPECT_EQ(c.black[i], settings.black_level[i]) << label << " black " << i;
        }
        EXPECT_EQ(c.matrix0, settings.color_matrix[0]) << label;
        EXPECT_EQ(c.matrix8, settings.color_matrix[8]) << label;
        if (c.with.matrix) {
            EXPECT_EQ(-0.75f, settings.color_matrix[7]) << label;
        }
    }
}

TEST(IspSettingsFromBufferTest, ShadingAndToneReplaceThePlanesAndTheCurve)
{
    // Shading 2 x 1: plane p cell i = 1 + p / 2 + i / 4, exact in 1/1024; a three-point curve.
    std::vector<uint8_t> shading(WexBlocks::kShadingBytes);
    std::vector<float> planes[4];
    const float* planePointers[4];
    for (int p = 0; p < 4; ++p) {
        planes[p] = {1.0f + 0.5f * p, 1.25f + 0.5f * p};
        planePointers[p] = planes[p].data();
    }
    ASSERT_TRUE(WexBlocks::EncodeShading(shading.data(), 2, 1, planePointers));
    // Tone codes written out by hand: count 3, then 0, 32768 and 65535.
    uint8_t tone[WexBlocks::kToneBytes] = {3, 0, 0, 0, 0x00, 0x80, 0xFF, 0xFF};
    const void* results[IB::kBlocks] = {};
    results[WexBlocks::kShadingBlock] = shading.data();
    results[WexBlocks::kToneBlock] = tone;
    std::vector<uint8_t> buffer(IB::kBytes, 0);
    IB::ApplyBlocks(buffer.data(), results, 0);

    qvsim::IspSettings settings;
    Sim::AppliedBlocks applied;
    ASSERT_TRUE(Sim::IspSettingsFromBuffer(buffer.data(), buffer.size(), &settings, &applied));
    EXPECT_TRUE(applied.shading && applied.tone);
    EXPECT_FALSE(applied.wbGains || applied.colorMatrix || applied.blackLevel);
    ASSERT_EQ(2, settings.shading_width);
    ASSERT_EQ(1, settings.shading_height);
    for (int p = 0; p < 4; ++p) {
        ASSERT_EQ(2u, settings.shading[p].size()) << p;
        EXPECT_EQ(1.0f + 0.5f * p, settings.shading[p][0]) << p;
        EXPECT_EQ(1.25f + 0.5f * p, settings.shading[p][1]) << p;
    }
    ASSERT_EQ(3u, settings.tone.size());
    EXPECT_EQ(0.0f, settings.tone[0]);
    EXPECT_NEAR(0.5f, settings.tone[1], 1e-4f);
    EXPECT_EQ(1.0f, settings.tone[2]);

    // A buffer without them keeps both.
    const std::vector<uint8_t> other = BufferWith({true, false, false});
    ASSERT_TRUE(Sim::IspSettingsFromBuffer(other.data(), other.size(), &settings, &applied));
    EXPECT_FALSE(applied.shading || applied.tone);
    EXPECT_EQ(2, settings.shading_width);
    EXPECT_EQ(3u, settings.tone.size());
}

TEST(IspSettingsFromBufferTest, ABufferSentAndClearedOrTooShortChangesNothing)
{
    std::vector<uint8_t> buffer = BufferWith({true, true, true});
    qvsim::IspSettings settings;
    settings.wb_gains[1] = 3.0f;
    EXPECT_FALSE(Sim::IspSettingsFromBuffer(buffer.data(), IB::kBytes - 1, &settings));
    EXPECT_FALSE(Sim::IspSettingsFromBuffer(nullptr, IB::kBytes, &settings));
    EXPECT_FALSE(Sim::IspSettingsFromBuffer(buffer.data(), buffer.size(), nullptr));
    EXPECT_EQ(3.0f, settings.wb_gains[1]);
    // After a send every flag is clear: the blocks' bytes are still there but count as absent.
    IB::ClearValidFlags(buffer.data());
    ASSERT_TRUE(Sim::IspSettingsFromBuffer(buffer.data(), buffer.size(), &settings));
    EXPECT_EQ(3.0f, settings.wb_gains[1]);
    EXPECT_EQ(64.0f, settings.black_level[0]);
}

}  // namespace
