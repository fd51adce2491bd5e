// Dark-region analysis: a head-and-shoulders silhouette against a bright background scores in
// each of the four orientations, and only in its own; uniform, small and low-contrast regions
// score nothing; many separate dark patches keep the label plane within its marks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "oxa/ae/ae_grid.h"
#include "oxa/ae/ae_init.h"
#include "oxa/statistics_input.h"
#include "oxa/tuning_context.h"
#include "support/stats_generator.h"
#include "support/tuning_blob_writer.h"

namespace qvtest {
namespace {

constexpr uint16_t kSide = 60;

// Luma per cell, row-major, kSide x kSide: a band of shoulders along the bottom 12 rows and an
// elliptic head 18 cells wide and 30 tall rising from them.
std::vector<uint8_t> Silhouette(uint8_t dark, uint8_t bright)
{
    std::vector<uint8_t> l(kSide * kSide, bright);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const bool shoulders = y >= kSide - 12;
            const double u = (x - 29.5) / 9.0;
            const double head_top = kSide - 12 - 30.0 * std::sqrt(std::max(0.0, 1.0 - u * u));
            if (shoulders || (std::abs(u) < 1.0 && y >= head_top))
                l[y * kSide + x] = dark;
        }
    return l;
}

// The grid turned as orientation o expects it: 2 rises from the right, 3 from the top, 4 from
// the left.
std::vector<uint8_t> Turn(const std::vector<uint8_t>& l, int o)
{
    std::vector<uint8_t> t(l.size());
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            int sx = x, sy = y;
            if (o == 2)
                sx = y, sy = x;
            else if (o == 3)
                sx = kSide - 1 - x, sy = kSide - 1 - y;
            else if (o == 4)
                sx = y, sy = kSide - 1 - x;
            t[y * kSide + x] = l[sy * kSide + sx];
        }
    return t;
}

class AeGrid : public ::testing::Test {
protected:
    void SetUp() override { Make(kSide); }
    void TearDown() override { Free(); }
    void Make(uint16_t side)
    {
        blob_ = DefaultTuningBlob();
        qv_binary_data tuning = View(blob_);
        context_ = oxa_tuning_context_init(&tuning, nullptr, nullptr, nullptr, nullptr);
        store_ = oxa_statistics_init(nullptr, side, side, 1, nullptr, nullptr);
        ASSERT_NE(store_, nullptr);
        state_ = ae_init(context_, nullptr, store_, nullptr, nullptr);
        ASSERT_NE(state_, nullptr);
    }
    void Free()
    {
        ae_deinit(state_);
        oxa_statistics_deinit(store_);
        oxa_tuning_context_deinit(context_);
    }
    // Several frames of the same grid (the threshold and the score are filtered over time).
    ae_grid_result Analyse(const std::vector<uint8_t>& luma, uint16_t side, uint32_t orientation)
    {
        ae_grid_result r{};
        for (int i = 0; i < 5; ++i) {
            ++id_;
            StatsFrame f(id_, id_ * 33333);
            f.add_entry(0);
            std::vector<uint8_t>& cells = f.add_rgbs(side, side);
            for (size_t c = 0; c < luma.size(); ++c)
                std::memset(&cells[c * QV_OXA_RGBS_CELL_BYTES], luma[c], 4);
            oxa_statistics_slot* slot = nullptr;
            oxa_statistics_take(store_, nullptr, f.input(), &slot);
            ae_grid_analysis(state_, slot, orientation, &r);
        }
        return r;
    }
    std::vector<uint8_t> blob_;
    oxa_tuning_context* context_ = nullptr;
    oxa_statistics_store* store_ = nullptr;
    ae_state* state_ = nullptr;
    uint64_t id_ = 0;
};

TEST_F(AeGrid, ASilhouetteScoresInEachOrientationAndOnlyInItsOwn)
{
    const std::vector<uint8_t> upright = Silhouette(10, 200);
    float scores[5] = {};
    for (int o = 1; o <= 4; ++o) {
        SCOPED_TRACE(o);
        const ae_grid_result r = Analyse(Turn(upright, o), kSide, static_cast<uint32_t>(o));
        scores[o] = r.score;
        EXPECT_GT(r.score, 0.3f);
        EXPECT_NEAR(r.level, 10.0f, 1.0f);
        EXPECT_GT(r.cells, kSide * kSide / 5u);
    }
    for (int o = 2; o <= 4; ++o)
        EXPECT_NEAR(scores[o], scores[1], 1e-4f);
    // Rising from the top but analysed as upright: the band is at the wrong edge.
    TearDown();
    SetUp();
    EXPECT_EQ(Analyse(Turn(upright, 3), kSide, 1).score, 0.0f);
}

TEST_F(AeGrid, UniformSmallAndLowContrastRegionsScoreNothing)
{
    EXPECT_EQ(Analyse(std::vector<uint8_t>(kSide * kSide, 120), kSide, 1).score, 0.0f);
    std::vector<uint8_t> small(kSide * kSide, 200);
    for (int y = 45; y < 55; ++y)
        for (int x = 25; x < 35; ++x)
            small[y * kSide + x] = 10; // under 8 % of the cells
    EXPECT_EQ(Analyse(small, kSide, 1).score, 0.0f);
    EXPECT_EQ(Analyse(Silhouette(150, 200), kSide, 1).score, 0.0f);
}

TEST_F(AeGrid, ManySeparateDarkPatchesKeepTheLabelsWithinTheirMarks)
{
    TearDown();
    Make(150);
    // 15 x 15 dark blocks of 8 x 8 cells with bright gaps: 225 separate seeds.
    std::vector<uint8_t> luma(150 * 150, 220);
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 150; ++x)
            if (y % 10 < 8 && x % 10 < 8)
                luma[y * 150 + x] = 5;
    Analyse(luma, 150, 1);
    for (uint32_t c = 0; c < 150u * 150u; ++c) {
        ASSERT_LE(state_->grid.labels[c], 3u);
        ASSERT_LE(state_->grid.region[c], 1u);
    }
}

}  // namespace
}  // namespace qvtest
