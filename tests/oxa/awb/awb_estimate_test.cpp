// White-balance grey candidates, the first estimate, the colour-temperature window and the
// main estimate on the straight test locus.
#include <gtest/gtest.h>

#include "oxa/awb/awb_fixture.h"

namespace {

using awbtest::kGridH;
using awbtest::kGridW;
using awbtest::Module;
using awbtest::StraightWhite;
using awbtest::Tuning;
using qvtest::RgbsCell;

TEST(AwbCandidates, OnlyUsableCellsAreCandidates)
{
    Module m{Tuning{}};
    // One row of test cells over a grey background (G = 100, R = B = 70).
    qvtest::StatsFrame& f = m.Frame({100, 70, 70, 100, 0});
    struct Cell {
        const char* what;
        RgbsCell cell;
        bool accepted;
    } cells[] = {
        {"saturation count 3", {100, 70, 70, 100, 3}, true},
        {"saturation count 4", {100, 70, 70, 100, 4}, false},
        {"R/G at 2.0", {100, 200, 70, 100, 0}, false},
        {"R/G just below 2.0", {100, 199, 70, 100, 0}, true},
        {"R/G below 102/1024", {100, 9, 70, 100, 0}, false},  // 1024 R = 9216 < 10200
        {"R/G just above 102/1024", {100, 10, 70, 100, 0}, true},  // 10240 > 10200
        {"green 0", {0, 0, 0, 0, 0}, false},
        {"green at the dark floor", {2, 1, 1, 2, 0}, false},  // floor 2 at unit gain
        {"green above the dark floor", {3, 2, 2, 3, 0}, true},
    };
    constexpr uint16_t kCells = sizeof cells / sizeof cells[0];
    for (uint16_t x = 0; x < kCells; ++x)
        f.set_cell(0, x, 0, cells[x].cell);
    ASSERT_EQ(awb_collect_candidates(m.s(), m.Take(f)), 0);
    uint32_t accepted = kGridW * kGridH - kCells;
    for (const Cell& c : cells)
        accepted += c.accepted;
    EXPECT_EQ(m.s()->candidates.count, accepted);
    for (uint16_t x = 0; x < kCells; ++x)
        EXPECT_EQ(m.s()->mask[x], cells[x].accepted ? 0 : 1) << cells[x].what;
}

TEST(AwbCandidates, MarginsAndAGridlessFrame)
{
    Tuning t;
    t.Set(AWB_W_MARGIN_LEFT, 2);
    t.Set(AWB_W_MARGIN_TOP, 1);
    t.Set(AWB_W_MARGIN_RIGHT, 3);
    t.Set(AWB_W_MARGIN_BOTTOM, 4);
    Module m{t};
    // One grey everywhere: no hull (8), but every cell inside the margins is a candidate.
    EXPECT_EQ(awb_collect_candidates(m.s(), m.Take(m.Grey(0.7f, 0.5f))), 8);
    EXPECT_EQ(m.s()->candidates.count, uint32_t((kGridW - 5) * (kGridH - 5)));
    qvtest::StatsFrame empty(99, 5000000);
    empty.add_entry(0);
    EXPECT_EQ(awb_collect_candidates(m.s(), m.Take(empty)), 8);
    EXPECT_EQ(m.s()->candidates.count, 0u);
}

TEST(AwbEstimate, GreyWorldAloneGivesTheFirstEstimate)
{
    Module m{Tuning{}};
    // Two colours: the grey world is their mean, which no single cell shows.
    qvtest::StatsFrame& f = m.Frame({100, 60, 40, 100, 0});
    for (uint16_t y = 0; y < kGridH / 2; ++y)
        for (uint16_t x = 0; x < kGridW; ++x)
            f.set_cell(0, x, y, {100, 80, 60, 100, 0});
    oxa_statistics_slot* slot = m.Take(f);
    awb_collect_candidates(m.s(), slot);
    awb_candidates& c = m.s()->candidates;
    ASSERT_EQ(c.count, uint32_t(kGridW * kGridH));
    c.brightest[0] = 0;          // the brightest cell fails
    m.s()->estimator_words[2] = 0.0f;  // no histogram levels
    c.neutral_sum[1] = 0.0;      // the neutral sums fail
    c.power_valid = 0;           // no weight grid
    awb_point p;
    ASSERT_EQ(awb_first_estimate(m.s(), slot, &p), 0);
    EXPECT_FLOAT_EQ(p.r, 0.7f);
    EXPECT_FLOAT_EQ(p.b, 0.5f);
}

TEST(AwbEstimate, FirstEstimateOfAGreyScene)
{
    Module m{Tuning{}};
    const auto w = StraightWhite(12);
    oxa_statistics_slot* slot = m.Take(m.Grey(w[0], w[1]));
    awb_collect_candidates(m.s(), slot);
    ASSERT_EQ(m.s()->candidates.count, uint32_t(kGridW * kGridH));
    awb_point p;
    ASSERT_EQ(awb_first_estimate(m.s(), slot, &p), 0);
    // Every estimator sees the one grey, up to the byte rounding of the cells.
    EXPECT_NEAR(p.r, w[0], 0.005f);
    EXPECT_NEAR(p.b, w[1], 0.005f);
    // Without candidates the estimate fails at (1, 1).
    EXPECT_EQ(awb_collect_candidates(m.s(), m.Take(m.Frame())), 8);
    EXPECT_EQ(awb_first_estimate(m.s(), slot, &p), 8);
    EXPECT_EQ(p.r, 1.0f);
    EXPECT_EQ(p.b, 1.0f);
}

TEST(AwbWindow, ClampRules)
{
    // 31 entries: the last bracket is 29; 5500 K is entry 25; W = W_min = 5.
    Module m{Tuning{}};
    struct Case {
        const char* what;
        int32_t lo, hi, a, b, lo_out, hi_out;
    } cases[] = {
        {"near the top: the last W_min", 26, 30, 0, 29, 25, 29},
        {"W_min from the top: kept", 24, 28, 0, 29, 24, 28},
        {"near the bottom: the first W_min", -2, 2, 0, 29, 0, 4},
        {"narrow bounds", 3, 7, 2, 4, 2, 4},
        {"inside and narrow enough", 8, 12, 0, 29, 8, 12},
        {"too wide below the neutral index", 5, 15, 0, 29, 11, 15},
        {"too wide around the neutral index", 20, 29, 0, 29, 23, 27},
        {"cut into the bounds", 3, 9, 5, 29, 5, 9},
    };
    for (const Case& c : cases) {
        int32_t lo = c.lo, hi = c.hi;
        awb_window_clamp(m.s(), &lo, &hi, c.a, c.b);
        EXPECT_EQ(lo, c.lo_out) << c.what;
        EXPECT_EQ(hi, c.hi_out) << c.what;
    }
}

TEST(AwbWindow, WindowOfAPoint)
{
    Module m{Tuning{}};
    oxa_statistics_slot* slot = m.Take(m.Grey(0.7f, 0.5f));
    int32_t lo = -1, hi = -1, a = -1, b = -1;
    // Beyond the last entry: bracket 29, the window [31 - 1 - 5, 29] before smoothing.
    ASSERT_EQ(awb_window_of_point(m.s(), slot, {0.5f, 0.8f}, &lo, &hi, &a, &b), 0);
    EXPECT_EQ(lo, 25);
    EXPECT_EQ(hi, 29);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 29);
    // Centred on bracket 10.
    ASSERT_EQ(awb_window_of_point(m.s(), slot, {StraightWhite(10.5f)[0], StraightWhite(10.5f)[1]}, &lo, &hi, &a, &b),
              0);
    EXPECT_EQ(lo, 8);
    EXPECT_EQ(hi, 12);
    // The initial point moves nothing.
    EXPECT_EQ(awb_window_of_point(m.s(), slot, {1.0f, 1.0f}, &lo, &hi, &a, &b), 8);

    // Brightness limits fewer than W_min apart fix the window for every point.
    Tuning t;
    t.Brightness(0, 4000, 4200);
    Module fixed{t};
    oxa_statistics_slot* s2 = fixed.Take(fixed.Grey(0.7f, 0.5f));
    for (float j : {0.5f, 10.5f, 29.5f}) {
        ASSERT_EQ(awb_window_of_point(fixed.s(), s2, {StraightWhite(j)[0], StraightWhite(j)[1]}, &lo, &hi, &a, &b), 0);
        EXPECT_EQ(lo, 10) << j;
        EXPECT_EQ(hi, 12) << j;
    }
    EXPECT_EQ(awb_window_of_point(fixed.s(), s2, {1.0f, 1.0f}, &lo, &hi, &a, &b), 0);
}

TEST(AwbMainEstimate, CountsCandidatesInTheBandsOnly)
{
    Module m{Tuning{}};
    // Grey at entry 12 on three quarters of the grid; on a quarter a colour 0.25 across the
    // locus, outside every band.
    const auto w = StraightWhite(12);
    qvtest::StatsFrame& f = m.Grey(w[0], w[1], 100);
    const uint8_t r = uint8_t((w[0] + 0.25f * 0.8f) * 100 + 0.5f), b = uint8_t((w[1] + 0.25f * 0.6f) * 100 + 0.5f);
    for (uint16_t y = 0; y < kGridH / 2; ++y)
        for (uint16_t x = 0; x < kGridW / 2; ++x)
            f.set_cell(0, x, y, {100, r, b, 100, 0});
    oxa_statistics_slot* slot = m.Take(f);
    awb_collect_candidates(m.s(), slot);
    ASSERT_EQ(m.s()->candidates.count, uint32_t(kGridW * kGridH));
    awb_point first;
    ASSERT_EQ(awb_first_estimate(m.s(), slot, &first), 0);
    EXPECT_GT(first.r, w[0] + 0.02f);  // the colour pulls the first estimate off the locus
    awb_point main_point;
    float q = 0.0f;
    ASSERT_EQ(awb_main_estimate(m.s(), slot, first, nullptr, 0, &main_point, &q), 0);
    EXPECT_NEAR(main_point.r, w[0], 0.005f);
    EXPECT_NEAR(main_point.b, w[1], 0.005f);
    // Three quarters of the candidates in the inner band: q = 16 x 1.0 x 0.75, plus at most half
    // of block word 30 for a bright scene.
    EXPECT_GE(q, 12.0f);
    EXPECT_LE(q, 12.1f);
    const auto window = m.Record<uint32_t>(QV_MKN_FORMAT_U32, AWB_MKN_MAIN_WINDOW);
    ASSERT_EQ(window.size(), 2u);
    EXPECT_LE(window[0], 12u);
    EXPECT_GE(window[1], 12u);
    EXPECT_EQ(m.Record<float>(QV_MKN_FORMAT_FLOAT, AWB_MKN_MAIN_BANDS).size(), 31u * 6u + 3u);

    // Without any candidate in the bands the estimate fails.
    qvtest::StatsFrame& off = m.Frame({100, r, b, 100, 0});
    oxa_statistics_slot* s2 = m.Take(off);
    awb_collect_candidates(m.s(), s2);
    EXPECT_EQ(awb_main_estimate(m.s(), s2, {w[0], w[1]}, nullptr, 0, &main_point, &q), 8);
}

}  // namespace

namespace {

TEST(AwbRefine, RegionOutsideTheGamutMovesTheEstimate)
{
    // A rectangular gamut [0.5, 0.875] x [0.25, 0.75] around the straight locus (its mean
    // (0.6875, 0.5)).
    Tuning t;
    t.items8 = {qvtest::AwbGamutItem(0.5, 0.25), qvtest::AwbGamutItem(0.875, 0.25),
                qvtest::AwbGamutItem(0.875, 0.75), qvtest::AwbGamutItem(0.5, 0.75)};
    struct Case {
        const char* what;
        uint8_t r;   // the face's red at G = 100, B = 50
        float low;   // bounds of the accurate R/G as a share of the grey's
        float high;
    } cases[] = {
        {"0.055 beyond the gamut: the full ratio", 93, 0.93f / 0.875f, 0.93f / 0.875f},
        {"0.375 beyond: part of it", 125, 1.0005f, 1.25f / 0.875f - 0.001f},
        {"inside the gamut: nothing", 80, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        Module m{t};
        const auto w = StraightWhite(12);
        qvtest::StatsFrame& f = m.Grey(w[0], w[1], 100);
        // The face's colour a cell beyond its rectangle (cells 6 to 9, rows 4 to 7, in 1/8192 of
        // the frame), so that the rectangle's rounding to cells does not matter.
        for (uint16_t y = 3; y < 9; ++y)
            for (uint16_t x = 5; x < 11; ++x)
                f.set_cell(0, x, y, {100, c.r, 50, 100, 0});
        f.add_face(6 * 512, 4 * 8192 / 12, 10 * 512, 8 * 8192 / 12, 7);
        oxa_statistics_slot* slot = m.Take(f);
        awb_point accurate = {w[0], w[1]};
        awb_refine(m.s(), slot, &accurate);
        EXPECT_GE(accurate.r, w[0] * c.low - 1e-5f) << c.what;
        EXPECT_LE(accurate.r, w[0] * c.high + 1e-5f) << c.what;
        EXPECT_NEAR(accurate.b, w[1], 1e-5f) << c.what;
        const auto p = m.Record<float>(QV_MKN_FORMAT_FLOAT, AWB_MKN_REGION_POINT);
        ASSERT_EQ(p.size(), 2u) << c.what;
        EXPECT_NEAR(p[0], c.r / 100.0f, 1e-5f) << c.what;
        EXPECT_NEAR(p[1], 0.5f, 1e-5f) << c.what;
    }
    // Without a region: record 156 says so and the point stays.
    Module m{t};
    awb_point accurate = {0.7f, 0.5f};
    awb_refine(m.s(), m.Take(m.Grey(0.7f, 0.5f)), &accurate);
    EXPECT_EQ(accurate.r, 0.7f);
    EXPECT_EQ(m.Record<float>(QV_MKN_FORMAT_FLOAT, AWB_MKN_REGION_POINT), (std::vector<float>{-1000.0f, -1000.0f}));
}

}  // namespace
