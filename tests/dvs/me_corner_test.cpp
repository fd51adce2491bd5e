// The corner converter: the ISP block layout worked out from the frame size, the percentile
// thresholds of the conversion, and the refusal of buffers that claim more entries than they hold.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "qv/qv_dvs.h"
#include "qv/qv_log.h"

namespace {

std::vector<std::string> g_lines;

void Capture(const char* format, va_list args)
{
    char text[256];
    std::vsnprintf(text, sizeof(text), format, args);
    g_lines.push_back(text);
}

class MeCorner : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_lines.clear();
        qv_log_env env = {Capture, Capture, Capture};
        ASSERT_EQ(qv_log_init(&env), 0);
        ASSERT_EQ(qv_me_corner_init(&h_), 0);
        ASSERT_EQ(qv_me_corner_allocate_statistics(&s_), 0);
    }
    void TearDown() override
    {
        qv_me_corner_free_statistics(s_);
        qv_me_corner_deinit(h_);
        qv_log_deinit();
    }
    bool Logged(const std::string& line) const
    {
        for (const std::string& l : g_lines)
            if (l == line)
                return true;
        return false;
    }
    void Configure(uint32_t w, uint32_t h)
    {
        const qv_me_corner_resolution r = {w, h};
        ASSERT_EQ(qv_me_corner_config(h_, &r), 0);
    }
    // Level 0 holds `count` blocks; every block starts out invalid (cost past the ceiling).
    void Grid(uint8_t gx, uint8_t gy)
    {
        s_->config.levels[0].grid_width = gx;
        s_->config.levels[0].grid_height = gy;
        for (qv_me_corner_feature& f : s_->level0)
            f = {0, 0, 0, 0, 0, 20000, 0};
    }
    qv_me_corner* h_ = nullptr;
    qv_me_corner_statistics* s_ = nullptr;
};

struct LevelGolden {
    uint8_t gx, gy, bw, bh;
    uint8_t xs, ys, xe, ye;
    uint16_t end_x, end_y;
};

TEST_F(MeCorner, BlockLayoutMatchesTheWorkedExamples)
{
    struct Case {
        uint32_t w, h;
        LevelGolden levels[3];
    } cases[] = {
        {1920,
         1080,
         {{10, 7, 190, 153, 50, 40, 139, 111, 1903, 1074},
          {9, 6, 104, 88, 28, 24, 75, 63, 939, 531},
          {7, 5, 66, 52, 18, 14, 45, 35, 465, 263}}},
        // Level 0's y start (101 - 46) / 2 = 27 is odd and becomes 26.
        {1280,
         720,
         {{10, 7, 126, 101, 34, 26, 91, 71, 1263, 710},
          {9, 6, 70, 58, 20, 16, 49, 39, 633, 351},
          {7, 5, 44, 34, 12, 10, 29, 21, 311, 173}}},
    };
    for (const Case& c : cases) {
        Configure(c.w, c.h);
        qv_me_corner_statistics_config* cfg = nullptr;
        ASSERT_EQ(qv_me_corner_get_statistics_config(h_, &cfg), 0);
        ASSERT_NE(cfg, nullptr);
        EXPECT_EQ(cfg->kind, 6);
        EXPECT_EQ(uint16_t{cfg->header}, 0);  // a copy: the field is unaligned
        for (int l = 0; l < 3; ++l) {
            const LevelGolden& g = c.levels[l];
            const qv_me_corner_level& lv = cfg->levels[l];
            const qv_me_corner_roi& roi = cfg->rois[l];
            SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " level " + std::to_string(l));
            EXPECT_EQ(lv.grid_width, g.gx);
            EXPECT_EQ(lv.grid_height, g.gy);
            EXPECT_EQ(lv.block_width, g.bw);
            EXPECT_EQ(lv.block_height, g.bh);
            EXPECT_EQ(lv.grid_start_x, 4);
            EXPECT_EQ(lv.grid_start_y, 4);
            EXPECT_EQ(lv.enable, 1);
            EXPECT_EQ(lv.grid_end_x, g.end_x);
            EXPECT_EQ(lv.grid_end_y, g.end_y);
            EXPECT_EQ(roi.x_start, g.xs);
            EXPECT_EQ(roi.y_start, g.ys);
            EXPECT_EQ(roi.x_end, g.xe);
            EXPECT_EQ(roi.y_end, g.ye);
        }
    }
    EXPECT_TRUE(Logged("QVDVS: Statistics configuration L0\n"));
    EXPECT_TRUE(Logged("QVDVS: Grid 10 x 7, Block 190 x 153\n"));
    EXPECT_TRUE(Logged("QVDVS: FE ROI start 50,40, end 139,111\n"));
    EXPECT_TRUE(Logged("QVDVS: qv_me_corner_config width 1920, height 1080\n"));
}

TEST_F(MeCorner, SmallFramesKeepTwoBlocksAFrameTooWideForTheFieldsIsRefused)
{
    Configure(160, 64);
    qv_me_corner_statistics_config* cfg = nullptr;
    ASSERT_EQ(qv_me_corner_get_statistics_config(h_, &cfg), 0);
    EXPECT_EQ(cfg->levels[2].grid_width, 3);   // ceil((40 - 7) / 16)
    EXPECT_EQ(cfg->levels[2].grid_height, 2);  // ceil((16 - 7) / 16) = 1, raised to the floor

    // (3080 - 7) / 12 = 256: the smallest level-0 block no longer fits its byte.
    const qv_me_corner_resolution wide = {3080, 1080};
    EXPECT_EQ(qv_me_corner_config(h_, &wide), 32);
    const qv_me_corner_resolution zero = {0, 1080};
    EXPECT_EQ(qv_me_corner_config(h_, &zero), 32);
    EXPECT_TRUE(Logged("QVDVS: ERROR: Incorrect input parameters\n"));
}

TEST_F(MeCorner, NullArgumentsAreRefused)
{
    qv_me_corner_statistics_config* cfg = nullptr;
    qv_dvs_statistics* out = nullptr;
    EXPECT_EQ(qv_me_corner_init(nullptr), 32);
    EXPECT_EQ(qv_me_corner_config(h_, nullptr), 32);
    EXPECT_EQ(qv_me_corner_get_statistics_config(nullptr, &cfg), 32);
    EXPECT_EQ(qv_me_corner_get_statistics_config(h_, &cfg), 32);  // not configured yet
    EXPECT_EQ(qv_me_corner_allocate_statistics(nullptr), 32);
    EXPECT_EQ(qv_me_corner_convert_statistics(h_, nullptr, &out), 32);
    EXPECT_EQ(qv_me_corner_convert_statistics(h_, s_, nullptr), 32);
    EXPECT_EQ(qv_me_corner_free_statistics(nullptr), 32);
    qv_me_corner_deinit(nullptr);
    EXPECT_STREQ(qv_me_corner_get_version(), "v2.0_015.005");
}

TEST_F(MeCorner, ConversionBeforeConfigurationIsCorruptedAndHandsOutNothing)
{
    qv_dvs_statistics* out = reinterpret_cast<qv_dvs_statistics*>(this);
    EXPECT_EQ(qv_me_corner_convert_statistics(h_, s_, &out), 8);
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(Logged("QVDVS: ERROR: @convert_statistics, w=0, h=0"));
    EXPECT_TRUE(Logged("QVDVS: ERROR: Statistics conversion failed\n"));
}

TEST_F(MeCorner, VectorsAreCentreRelativeInHalfDiagonals)
{
    Configure(1280, 720);  // U = sqrt(1280^2 + 720^2) / 2 = 734.3024
    Grid(2, 1);
    // Half-pixel coordinates: (740, 300) -> (750, 290) in pixels.
    s_->level0[0] = {1480, 600, 1500, 580, 500, 50, 0};
    s_->level0[1] = {1481, 601, 1501, 581, 500, 50, 0};  // odd half pixels drop their half
    qv_dvs_statistics* out = nullptr;
    ASSERT_EQ(qv_me_corner_convert_statistics(h_, s_, &out), 0);
    ASSERT_EQ(out->vector_count, 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        const qv_dvs_motion_vector& v = out->vectors[i];
        EXPECT_NEAR(v.x0, 100.0 / 734.3024, 1e-6);
        EXPECT_NEAR(v.y0, -60.0 / 734.3024, 1e-6);
        EXPECT_NEAR(v.x1, 110.0 / 734.3024, 1e-6);
        EXPECT_NEAR(v.y1, -70.0 / 734.3024, 1e-6);
        EXPECT_EQ(v.weight, 1.0f);
    }
}

// Entries valid in the first pass: score above 100 and cost below 10000.
TEST_F(MeCorner, PercentileEdges)
{
    Configure(1280, 720);
    qv_dvs_statistics* out = nullptr;

    // n = 0: both thresholds are 0, so only cost-0 entries pass, whatever their score.
    Grid(10, 7);
    s_->level0[3] = {100, 100, 100, 100, 5, 0, 0};
    s_->level0[4] = {100, 100, 100, 100, 50, 1, 0};
    ASSERT_EQ(qv_me_corner_convert_statistics(h_, s_, &out), 0);
    EXPECT_EQ(out->vector_count, 1u);

    // n = 1: k = 0 and the cost threshold is the zero fill, so the single valid entry passes
    // only at cost 0, and weaker cost-0 entries (invalid in the first pass) fall below its score.
    Grid(10, 7);
    s_->level0[0] = {100, 100, 100, 100, 300, 40, 0};
    s_->level0[1] = {200, 100, 100, 100, 50, 0, 0};
    ASSERT_EQ(qv_me_corner_convert_statistics(h_, s_, &out), 0);
    EXPECT_EQ(out->vector_count, 0u);
    s_->level0[0].cost = 0;
    ASSERT_EQ(qv_me_corner_convert_statistics(h_, s_, &out), 0);
    ASSERT_EQ(out->vector_count, 1u);
    EXPECT_NEAR(out->vectors[0].x0, (50 - 640) / 734.3024, 1e-6);

    // n = 10: k = trunc(10 x 0.9f) = 9 in float (8 in double): every valid score passes and the
    // cost threshold is the second-highest cost, so only the costliest entry drops.
    Grid(10, 7);
    for (int i = 0; i < 10; ++i)
        s_->level0[i] = {uint16_t(2 * i), 0, 0, 0, uint32_t(200 + 100 * i), uint16_t(100 * (i + 1)), 0};
    ASSERT_EQ(qv_me_corner_convert_statistics(h_, s_, &out), 0);
    EXPECT_EQ(out->vector_count, 9u);
}

TEST_F(MeCorner, ScoresCompareByValueNotByDifference)
{
    Configure(1280, 720);
    Grid(10, 7);
    // Scores 2^31 apart: a signed difference would order them the wrong way round.
    for (int i = 0; i < 10; ++i)
        s_->level0[i] = {0, 0, 0, 0, i < 5 ? 0x80000100u : 200u, 100, 0};
    qv_dvs_statistics* out = nullptr;
    ASSERT_EQ(qv_me_corner_convert_statistics(h_, s_, &out), 0);
    // The threshold is the lowest score (200), so all ten pass.
    EXPECT_EQ(out->vector_count, 10u);
}

TEST_F(MeCorner, GridCountsBeyondTheAreaAreRefusedKeepingTheOutput)
{
    Configure(1280, 720);
    Grid(2, 1);
    s_->level0[0] = {0, 0, 0, 0, 500, 50, 0};
    s_->level0[1] = {0, 0, 0, 0, 500, 50, 0};
    qv_dvs_statistics* out = nullptr;
    ASSERT_EQ(qv_me_corner_convert_statistics(h_, s_, &out), 0);
    ASSERT_EQ(out->vector_count, 2u);
    const qv_dvs_statistics* kept = out;

    struct Case {
        int level;
        uint8_t gx, gy;
    } cases[] = {{0, 12, 8}, {1, 11, 7}, {2, 9, 6}, {2, 255, 255}};
    for (const Case& c : cases) {
        qv_me_corner_statistics copy = *s_;
        copy.config.levels[c.level].grid_width = c.gx;
        copy.config.levels[c.level].grid_height = c.gy;
        qv_dvs_statistics* refused = nullptr;
        EXPECT_EQ(qv_me_corner_convert_statistics(h_, &copy, &refused), 8) << c.level;
        EXPECT_EQ(refused, nullptr);
        EXPECT_EQ(kept->vector_count, 2u);
    }
    // Exactly full areas are taken.
    qv_me_corner_statistics full = *s_;
    full.config.levels[0] = {12, 7, 0, 0, 0, 0, 0, 0, 0, 0};
    full.config.levels[1] = {11, 6, 0, 0, 0, 0, 0, 0, 0, 0};
    full.config.levels[2] = {9, 5, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(qv_me_corner_convert_statistics(h_, &full, &out), 0);
}

}  // namespace
