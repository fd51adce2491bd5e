// Uniform-region segmentation: one region over a uniform grid, none over blocks that all
// differ, the capacity and size limits, tiny grids and black cells.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "oxa/sa/sa_internal.h"

namespace {

struct Seg {
    Seg(uint16_t w = 24, uint16_t h = 18) : s(sa_segmentation_create(w, h)) {}
    ~Seg() { sa_segmentation_free(s); }
    Seg(const Seg&) = delete;
    Seg& operator=(const Seg&) = delete;
    sa_segmentation* s;
};

struct Planes {
    Planes(uint16_t width, uint16_t height, float rg_v = 0.5f, float bg_v = 0.6f, float luma_v = 100.0f)
        : w(width), h(height), rg(static_cast<size_t>(width) * height, rg_v), bg(rg.size(), bg_v), luma(rg.size(), luma_v)
    {
    }
    int32_t Segment(sa_segmentation* s)
    {
        return sa_segment(rg.data(), bg.data(), luma.data(), s, w, h, 0.08f, 0.08f, 30.0f, sa_block_match);
    }
    uint16_t w, h;
    std::vector<float> rg, bg, luma;
};

TEST(SaSegment, UniformGridIsOneRegionOutsideTheCorners)
{
    Seg seg;
    Planes p(24, 18);
    ASSERT_EQ(p.Segment(seg.s), 0);
    ASSERT_EQ(seg.s->count, 1u);
    // 48 blocks, 12 in the corner areas (x in {0, 3, 18, 21} with y in {0, 3, 15}): 36 blocks.
    EXPECT_EQ(seg.s->regions[0].cells, 36 * 9);
    for (uint16_t y = 0; y < 18; ++y)
        for (uint16_t x = 0; x < 24; ++x) {
            const bool corner = (x < 6 || x >= 18) && (y < 6 || y >= 15);
            EXPECT_EQ(seg.s->cell_labels[y * 24 + x], corner ? 0 : 1) << x << "," << y;
        }
    // The centre cell is the one nearest (12, 9).
    EXPECT_EQ(seg.s->regions[0].centre_x, 12);
    EXPECT_EQ(seg.s->regions[0].centre_y, 9);
    // 324 cells x (23 - 0) x (17 - 0).
    EXPECT_EQ(sa_region_area(seg.s), 324u * 23u * 17u);
}

TEST(SaSegment, BlocksThatAllDifferGiveNoRegion)
{
    Seg seg;
    Planes p(24, 18);
    for (uint16_t y = 0; y < 18; ++y)
        for (uint16_t x = 0; x < 24; ++x)
            p.luma[y * 24 + x] = 40.0f * static_cast<float>((y / 3) * 8 + x / 3);
    EXPECT_EQ(p.Segment(seg.s), 16);
    EXPECT_EQ(seg.s->count, 0u);
    EXPECT_EQ(sa_region_area(seg.s), 0u);
}

TEST(SaSegment, ManyPatchesEndWithinTheCapacity)
{
    // Twelve uniform vertical bands: each is too small to be kept, and the growth still ends.
    Seg seg(36, 18);
    Planes p(36, 18);
    for (uint16_t y = 0; y < 18; ++y)
        for (uint16_t x = 0; x < 36; ++x)
            p.luma[y * 36 + x] = 40.0f * static_cast<float>(x / 3);
    EXPECT_EQ(p.Segment(seg.s), 16);
    EXPECT_LE(seg.s->count, 10u);
    // Two large halves: the larger one is kept (it needs 60 % of the blocks).
    Planes halves(24, 18);
    for (uint16_t y = 0; y < 18; ++y)
        for (uint16_t x = 18; x < 24; ++x)
            halves.luma[y * 24 + x] = 200.0f;
    Seg seg2;
    EXPECT_EQ(halves.Segment(seg2.s), 0);
    EXPECT_EQ(seg2.s->count, 1u);
}

TEST(SaSegment, LimitsAndTinyGrids)
{
    Seg seg;
    Planes big(25, 18);
    EXPECT_EQ(big.Segment(seg.s), 32);
    Planes p(24, 18);
    EXPECT_EQ(sa_segment(p.rg.data(), p.bg.data(), p.luma.data(), nullptr, 24, 18, 0.08f, 0.08f, 30.0f,
                         sa_block_match),
              32);
    EXPECT_EQ(sa_segment(p.rg.data(), p.bg.data(), p.luma.data(), seg.s, 24, 18, 0.08f, 0.08f, 30.0f, nullptr),
              32);
    // Below one seed block nothing is read and nothing is found.
    for (auto wh : {std::pair<uint16_t, uint16_t>{2, 2}, {3, 2}, {2, 3}}) {
        Planes tiny(wh.first, wh.second);
        EXPECT_EQ(tiny.Segment(seg.s), 16);
    }
    Planes three(3, 3);
    EXPECT_EQ(three.Segment(seg.s), 0);
}

TEST(SaSegment, MatchIsStrictlyBelowTheThreshold)
{
    const float a[3] = {1.0f, 1.0f, 1.0f};
    const float b[3] = {1.5f, 0.5f, 1.0f};  // sum of differences 1.0
    EXPECT_TRUE(sa_block_match(a, b, 3, 0.34f));
    EXPECT_FALSE(sa_block_match(a, b, 3, 1.0f / 3.0f - 1e-4f));
}

TEST(SaSegment, RatiosOfBlackCellsStayFinite)
{
    const uint8_t cells[10] = {0, 40, 20, 0, 0, 100, 50, 80, 100, 0};
    const qv_oxa_rgbs_grid g{cells, 2, 1, 0};
    float rg[2], bg[2], luma[2];
    ASSERT_EQ(sa_rgbs_to_ratios(&g, rg, bg, luma), 0);
    EXPECT_TRUE(std::isfinite(rg[0]));
    EXPECT_TRUE(std::isfinite(bg[0]));
    EXPECT_FLOAT_EQ(rg[1], 0.5f);
    EXPECT_FLOAT_EQ(bg[1], 0.8f);
    EXPECT_NEAR(luma[1], (50.0f + 100.0f + 80.0f) * 0.333333f, 1e-4f);
    EXPECT_EQ(sa_rgbs_to_ratios(nullptr, rg, bg, luma), 32);
}

TEST(SaSegment, DueAfterThePeriod)
{
    Seg seg;
    EXPECT_FALSE(sa_segmentation_due(seg.s, 1000000));
    EXPECT_TRUE(sa_segmentation_due(seg.s, 1000001));
    seg.s->last_time = 5000000;
    EXPECT_FALSE(sa_segmentation_due(seg.s, 6000000));
    EXPECT_TRUE(sa_segmentation_due(seg.s, 6000001));
}

}  // namespace
