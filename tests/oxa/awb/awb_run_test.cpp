// The white-balance run: presets and their midpoint, the picked white point, the calibrated
// point, the rate gate, stills, the start-up ramp, mode changes and missing statistics.
#include <gtest/gtest.h>

#include "oxa/awb/awb_fixture.h"

namespace {

using awbtest::kGridH;
using awbtest::kGridW;
using awbtest::Module;
using awbtest::StraightWhite;
using awbtest::Tuning;

uint32_t Status(Module& m)
{
    const auto v = m.Record<uint32_t>(QV_MKN_FORMAT_U32, AWB_MKN_STATUS);
    return v.empty() ? 99u : v[0];
}

TEST(AwbRun, PresetWithoutCandidatesTakesTheMiddleOfItsRange)
{
    struct Case {
        uint32_t mode;
        float bracket;  // the entries whose white points are averaged
    } cases[] = {
        {4, 11},   // 2700 to 5500 K: 4100 K
        {5, 0},    // 2700 to 3100 K: 2900 K lies below the table, the first bracket
        {11, 0},   // 1800 to 2000 K
        {13, 29},  // 5000 to 12000 K: 8500 K above it, the last bracket
    };
    for (const Case& c : cases) {
        Module m{Tuning{}};
        ASSERT_EQ(m.Run(m.Frame()), 0);  // a dark frame: no candidates
        ASSERT_EQ(m.Run(m.Frame(), c.mode), 0) << c.mode;
        EXPECT_EQ(Status(m), 2u) << c.mode;
        const auto w = StraightWhite(c.bracket + 0.5f);
        EXPECT_NEAR(m.s()->result.accurate_r_per_g, w[0], 1e-5f) << c.mode;
        EXPECT_NEAR(m.s()->result.accurate_b_per_g, w[1], 1e-5f) << c.mode;
        EXPECT_EQ(m.s()->result.distance_from_convergence, 0.4f + 0.25f * (0.0f - 0.4f)) << c.mode;
    }
    // Automatic mode has no range: nothing estimated, status 0.
    Module m{Tuning{}};
    ASSERT_EQ(m.Run(m.Frame()), 0);
    EXPECT_EQ(Status(m), 0u);
}

TEST(AwbRun, PickedWhitePoint)
{
    struct Case {
        const char* what;
        int32_t x, y;
        bool picked;
    } cases[] = {
        {"the bottom-right cell only", 8191, 8191, true},
        {"from the middle to the bottom right", 4096, 4096, true},
        {"past the position space", 8192, 8191, false},
        {"negative", -1, 0, false},
        {"far outside", INT32_MAX, INT32_MAX, false},
    };
    for (const Case& c : cases) {
        Module m{Tuning{}};
        qvtest::StatsFrame& f = m.Frame();  // dark everywhere
        f.set_cell(0, kGridW - 1, kGridH - 1, {50, 100, 75, 50, 0});
        const int32_t point[2] = {c.x, c.y};
        ASSERT_EQ(m.Run(f, 9, 0, nullptr, point), 0) << c.what;
        if (c.picked) {
            EXPECT_FLOAT_EQ(m.s()->result.accurate_r_per_g, 2.0f) << c.what;
            EXPECT_FLOAT_EQ(m.s()->result.accurate_b_per_g, 1.5f) << c.what;
        } else {
            EXPECT_NE(m.s()->result.accurate_r_per_g, 2.0f) << c.what;
        }
    }
    // A saturated bottom-right cell: nothing to pick there.
    Module m{Tuning{}};
    qvtest::StatsFrame& f = m.Frame();
    f.set_cell(0, kGridW - 1, kGridH - 1, {50, 100, 75, 50, 4});
    const int32_t corner[2] = {8191, 8191};
    awb_point picked{};
    EXPECT_EQ(awb_pick_white_point(m.s(), m.Take(f), corner, &picked), 2);
}

TEST(AwbRun, CalibratedPointOrItsFallbackRange)
{
    Tuning fixed;
    fixed.items8 = {qvtest::AwbGamutItem(0.7, 0.55, 1)};
    Module m{fixed};
    ASSERT_EQ(m.Run(m.Frame(), 12), 0);
    EXPECT_NEAR(m.s()->result.accurate_r_per_g, 0.7f, 1e-3f);
    EXPECT_NEAR(m.s()->result.accurate_b_per_g, 0.55f, 1e-3f);

    // Without a tuned point the mode fails and the range {5500, 6500} gives the midpoint (6000 K,
    // the last bracket) when there are no candidates.
    Module without{Tuning{}};
    ASSERT_EQ(without.Run(without.Frame(), 12), 0);
    EXPECT_EQ(Status(without), 2u);
    EXPECT_NEAR(without.s()->result.accurate_r_per_g, StraightWhite(29.5f)[0], 1e-5f);
}

TEST(AwbRun, StillsEstimateAtOnceAndUnsmoothed)
{
    Module m{Tuning{}};
    const auto warm = StraightWhite(5), cool = StraightWhite(25);
    for (int i = 0; i < 6; ++i)
        m.Run(m.Grey(warm[0], warm[1]));
    // A still right after: the rate gate is bypassed and the new point reported as it is.
    m.step_us = 1000;
    ASSERT_EQ(m.Run(m.Grey(cool[0], cool[1]), 0, 1), 0);
    EXPECT_EQ(Status(m), 1u);
    EXPECT_NEAR(m.s()->result.accurate_r_per_g, cool[0], 0.005f);
    EXPECT_NEAR(m.s()->result.accurate_b_per_g, cool[1], 0.005f);
    EXPECT_EQ(m.s()->result.distance_from_convergence, 0.0f);
    EXPECT_NEAR(m.s()->result.cct, 5500u, 80u);  // the cells hold the grey to a byte
}

TEST(AwbRun, RateGateReportsTheFilteredPoint)
{
    Module m{Tuning{}};
    const auto warm = StraightWhite(5), cool = StraightWhite(25);
    m.Run(m.Grey(warm[0], warm[1]));
    m.Run(m.Grey(warm[0], warm[1]));
    m.step_us = 5000;  // 5 ms apart: well inside the 1 / 15 s period
    m.Run(m.Grey(warm[0], warm[1]));
    const float before = m.s()->result.accurate_r_per_g;
    ASSERT_EQ(m.Run(m.Grey(cool[0], cool[1])), 0);
    EXPECT_EQ(Status(m), 0u);
    EXPECT_FLOAT_EQ(m.s()->result.accurate_r_per_g, before);
}

TEST(AwbRun, RampOverTheFirstRuns)
{
    // The ramp starts at 0.4 and reaches the measured distance after block word 32 runs; a still
    // measures 0.
    Module m{Tuning{}};
    const auto w = StraightWhite(10);
    const float expected[] = {0.4f, 0.4f + 0.25f * -0.4f, 0.4f + 0.5f * -0.4f, 0.4f + 0.75f * -0.4f, 0.0f};
    for (float e : expected) {
        ASSERT_EQ(m.Run(m.Grey(w[0], w[1]), 0, 1), 0);
        EXPECT_FLOAT_EQ(m.s()->result.distance_from_convergence, e);
    }
}

TEST(AwbRun, WhitePointOfTheStatisticsSeedsTheHistoryAndSkipsTheRamp)
{
    Module m{Tuning{}};
    qv_oxa_statistics_input in = *m.Frame().input();
    const qv_oxa_white_point wp{{0.6f, 0.6f}, 0.35f, 0.36f, {0, 0}};
    in.white_point = &wp;
    ASSERT_EQ(oxa_awb_module_ops.run(m.Take(in), m.s(), 0, 0, nullptr, nullptr, -1.0f), 0);
    EXPECT_EQ(m.s()->ramp_length, 0u);
    EXPECT_FLOAT_EQ(m.s()->result.accurate_r_per_g, 0.6f);
    EXPECT_FLOAT_EQ(m.s()->result.accurate_b_per_g, 0.6f);
    EXPECT_EQ(m.s()->result.distance_from_convergence, 0.0f);
}

TEST(AwbRun, ModeChangeClearsTheHistories)
{
    Module m{Tuning{}};
    const auto w = StraightWhite(10);
    for (int i = 0; i < 30; ++i)
        m.Run(m.Grey(w[0], w[1]));
    EXPECT_GT(m.s()->white_history->valid, 8u);
    m.step_us = 1000;  // a mode change refreshes inside the rate period
    m.Run(m.Grey(w[0], w[1]), 1);
    EXPECT_EQ(m.s()->white_history->valid, 1u);
    m.Run(m.Grey(w[0], w[1]), 0);
    EXPECT_EQ(m.s()->white_history->valid, 1u);
}

TEST(AwbRun, MissingStatistics)
{
    Module m{Tuning{}};
    const qv_oxa_awb_results before = m.s()->result;
    EXPECT_EQ(oxa_awb_module_ops.run(nullptr, m.s(), 0, 0, nullptr, nullptr, -1.0f), 0);
    EXPECT_EQ(std::memcmp(&before, &m.s()->result, sizeof before), 0);
    m.Run(m.Grey(0.7f, 0.5f));
    EXPECT_EQ(oxa_awb_module_ops.run(nullptr, m.s(), 0, 0, nullptr, nullptr, -1.0f), 32);
    EXPECT_EQ(oxa_awb_module_ops.run(nullptr, nullptr, 0, 0, nullptr, nullptr, -1.0f), 32);
}

}  // namespace

namespace {

std::array<uint8_t, 18> Preference(uint16_t kelvin, double r, double b, uint16_t strength)
{
    std::array<uint8_t, 18> item{};
    const uint32_t tr = uint32_t(r * 65536), tb = uint32_t(b * 65536);
    const uint32_t words[7] = {kelvin, tr, tb, strength, strength, 100, 5000};
    const int widths[7] = {2, 4, 4, 2, 2, 2, 2};
    size_t at = 0;
    for (int k = 0; k < 7; ++k)
        for (int i = 0; i < widths[k]; ++i)
            item[at++] = uint8_t(words[k] >> (8 * i));
    return item;
}

TEST(AwbRun, PreferenceTableShiftsTheFinalPoint)
{
    // Target (0.5, 0.5) at half strength over an identity colour matrix: the final point is
    // 0.5 x accurate + 0.5 x accurate / 0.5.
    Tuning t;
    t.items18 = {Preference(3000, 0.5, 0.5, 50), Preference(6000, 0.5, 0.5, 50)};
    Module m{t};
    const auto w = StraightWhite(10);
    ASSERT_EQ(m.Run(m.Grey(w[0], w[1]), 0, 1), 0);
    const qv_oxa_awb_results& r = m.s()->result;
    EXPECT_NEAR(r.cct, 4000u, 80u);
    EXPECT_FLOAT_EQ(r.final_r_per_g, 1.5f * r.accurate_r_per_g);
    EXPECT_FLOAT_EQ(r.final_b_per_g, 1.5f * r.accurate_b_per_g);
    EXPECT_EQ(m.Record<float>(QV_MKN_FORMAT_FLOAT, AWB_MKN_FINAL_ADJUSTMENT).size(), 9u);

    // Full strength, or a table of one entry, keeps the accurate point.
    Tuning full;
    full.items18 = {Preference(3000, 0.5, 0.5, 100), Preference(6000, 0.5, 0.5, 100)};
    Tuning single;
    single.items18 = {Preference(3000, 0.5, 0.5, 50)};
    for (const Tuning& k : {full, single}) {
        Module n{k};
        ASSERT_EQ(n.Run(n.Grey(w[0], w[1]), 0, 1), 0);
        EXPECT_FLOAT_EQ(n.s()->result.final_r_per_g, n.s()->result.accurate_r_per_g);
        EXPECT_FLOAT_EQ(n.s()->result.final_b_per_g, n.s()->result.accurate_b_per_g);
    }
}

TEST(AwbRun, FlashFrameWithoutAnOrdinaryFrameTakesItsOwnPoint)
{
    Module m{Tuning{}};
    const auto w = StraightWhite(20);
    qvtest::StatsFrame& f = m.Grey(w[0], w[1]);
    f.set_kind(2);
    ASSERT_EQ(m.Run(f), 0);
    // No grid in the first slot: the light-ratio weight is 1 and the frame point alone counts.
    EXPECT_EQ(m.Record<float>(QV_MKN_FORMAT_FLOAT, AWB_MKN_LIGHT_RATIO_WEIGHT), std::vector<float>{1.0f});
    EXPECT_NEAR(m.s()->result.accurate_r_per_g, w[0], 0.005f);
    EXPECT_NEAR(m.s()->result.accurate_b_per_g, w[1], 0.005f);
}

}  // namespace
