// Per-window peak tracking, on one window of a state set up mid-search; expected bounds worked by
// hand.
#include <gtest/gtest.h>

#include "af_search_fixture.h"

namespace {

using aftest::Search;

TEST(AfTrack, RisingWindowFollowsTheLens)
{
    // Direction -1 travels to higher positions; the lens went 100 -> 120 (coarse step 10).
    struct Case {
        const char* what;
        int32_t rise, prev_rise, target;
        int32_t peak, low, high;
    } cases[] = {
        // Fast rise: (20 x 6800 / 68) / 1000 = 2 below the lens.
        {"fast rise", 1000, 0, 120, 120, 118, 120},
        // The estimate stays within 1.5 steps ahead of the lens: 120 + 15.
        {"estimate held near the lens", 1000, 0, 200, 135, 118, 120},
        // Slow rises (below 6800 / 68 = 100): the sum of the last two picks the bound.
        {"two slow rises", 50, 40, 120, 120, 80, -1},
        {"slowing, halfway back", 50, 60, 120, 120, 90, -1},
        {"slowing, at the previous position", 50, 100, 120, 120, 100, -1},
    };
    for (const Case& k : cases) {
        Search f;
        f->windows.direction = -1;
        f->windows.prev_lens_position = 100;
        f->track.peak_high[3] = -1;
        f->eval.target_position[3] = k.target;
        f.Samples(3, {6000, 6400, 6800}, {80, 100, 120});
        f.Value(3, 6800, 6800, k.rise, 0, k.prev_rise);
        af_track_peak(f.s, 120, 3);
        EXPECT_EQ(f->track.peak_position[3], k.peak) << k.what;
        EXPECT_EQ(f->track.peak_low[3], k.low) << k.what;
        EXPECT_EQ(f->track.peak_high[3], k.high) << k.what;
        EXPECT_FALSE(f.Bit(AF_TRACK_PEAK, 3)) << k.what;
    }
}

TEST(AfTrack, FallFitsThePeakAndBoundsIt)
{
    Search f;
    f->windows.direction = -1;
    f->windows.prev_lens_position = 110;
    f->sweep.sweep_start_position = 90;
    f->track.peak_low[4] = 105;
    f->track.peak_high[4] = 110;
    // a = 13000/200 - 13600/100 + 13300/200 = -4.5, b = 1005: vertex 111.67.
    f.Samples(4, {13000, 13600, 13300}, {100, 110, 120});
    f.Value(4, 13300, 13600, 0, 300);
    af_track_peak(f.s, 120, 4);
    EXPECT_EQ(f->track.peak_position[4], 112);
    // High: |120 - 112| x (13300 / 68) / 300 + 112; low shifted by 112 - 110.
    EXPECT_EQ(f->track.peak_high[4], 117);
    EXPECT_EQ(f->track.peak_low[4], 107);
    EXPECT_TRUE(f.Bit(AF_TRACK_PEAK, 4));
    EXPECT_EQ(f->track.fit_valid[4], 1);
    EXPECT_DOUBLE_EQ(f->track.coef_a[4], -4.5);
    // 300 below a maximum of 13600 is clearly past it (13600 / 54 = 251).
    EXPECT_TRUE(f.Bit(AF_TRACK_PASSED, 4));

    // A fit beyond 1.5 steps behind the sweep start is held there.
    Search g;
    g->windows.direction = -1;
    g->windows.prev_lens_position = 110;
    g->sweep.sweep_start_position = 140;
    g.Samples(4, {13000, 13600, 13300}, {100, 110, 120});
    g.Value(4, 13300, 13600, 0, 300);
    af_track_peak(g.s, 120, 4);
    EXPECT_EQ(g->track.peak_position[4], 125);
}

TEST(AfTrack, PeakDroppedWhenTheValueClimbsBack)
{
    Search f;
    f->windows.direction = -1;
    f->windows.prev_lens_position = 130;
    f->track.peak_position[2] = 500;
    af_bit_set(f->track.masks[AF_TRACK_PEAK], 2);
    // 100 below a maximum of 10000 is within 10000 / 42: the peak goes.
    f.Value(2, 9900, 10000, 10, 0);
    af_track_peak(f.s, 140, 2);
    EXPECT_FALSE(f.Bit(AF_TRACK_PEAK, 2));
    // Well below the maximum and far from the estimate, a small rise keeps it.
    af_bit_set(f->track.masks[AF_TRACK_PEAK], 2);
    f.Value(2, 5000, 10000, 10, 0);
    af_track_peak(f.s, 140, 2);
    EXPECT_TRUE(f.Bit(AF_TRACK_PEAK, 2));
    EXPECT_TRUE(f.Bit(AF_TRACK_PASSED, 2));
}

TEST(AfTrack, StartSetOnTheFirstFrameLeftOnANewMaximum)
{
    Search f;
    f->windows.direction = -1;
    f->search.search_flags = AF_SEARCH_FLAG_FIRST_PASS;
    f->search.previous_direction = 0;
    f->eval.target_position[1] = 300;
    f.Samples(1, {0, 0, 9000}, {0, 0, 300});
    f.Value(1, 9000, 10000, 0, 1000);
    f->sweep.fv_prev[1] = 10000;
    af_track_peak(f.s, 300, 1);
    EXPECT_TRUE(f.Bit(AF_TRACK_START, 1));
    EXPECT_EQ(f->track.start_count, 1);
    EXPECT_EQ(f->track.peak_position[1], 300);
    // It then rises to a new maximum with no peak of its own: it leaves the start set.
    f->search.previous_direction = -1;
    f.Value(1, 11000, 11000, 2000, 0);
    af_track_peak(f.s, 310, 1);
    EXPECT_FALSE(f.Bit(AF_TRACK_START, 1));
    EXPECT_EQ(f->track.start_count, 0);
}

TEST(AfTrack, DimWindowThatDidNotRiseStaysFinite)
{
    // 50 / 68 = 0 so a zero rise counts as fast: the bound sits on the lens, no division by zero.
    Search f;
    f->windows.direction = 1;
    f->windows.prev_lens_position = 400;
    f->eval.target_position[0] = 390;
    f.Value(0, 50, 50, 0, 0);
    af_track_peak(f.s, 390, 0);
    EXPECT_EQ(f->track.peak_low[0], 390);
    EXPECT_EQ(f->track.peak_high[0], 390);
}

TEST(AfTrack, SecondSetMarksOnlyAFittedPeak)
{
    Search f(true);
    f->windows.direction = 1;
    f->windows.prev_lens_position = 110;
    f->eval.target_position[6] = 105;
    f->track.peak2_high[6] = 130;
    f->track.first_sweep_low2[6] = 60;
    f.Samples(6, {13000, 13600, 13300}, {120, 110, 100}, f->values.fv2_history);
    auto falls = [&] {
        f->values.fv2[6] = 13300;
        f->sweep.fv2_sweep_max[6] = 13600;
        f->sweep.fv2_fall[6] = 300;
        f->sweep.fv2_prev[6] = 13600;
    };
    // A peak side seen this frame: no fit, the window's own position, the first sweep's low bound.
    f->windows.peak_seen = 1;
    falls();
    af_track_peak2(f.s, 100, 6);
    EXPECT_EQ(f->track.peak2_position[6], 105);
    EXPECT_EQ(f->track.peak2_low[6], 60);
    EXPECT_EQ(f->track.peak2_high[6], 130);
    EXPECT_FALSE(f.Bit(AF_TRACK_PEAK2, 6));
    // Fitted (stepping down, the same curve mirrored: vertex 108.33).
    f->windows.peak_seen = 0;
    falls();
    af_track_peak2(f.s, 100, 6);
    EXPECT_EQ(f->track.peak2_position[6], 108);
    EXPECT_TRUE(f.Bit(AF_TRACK_PEAK2, 6));
    EXPECT_EQ(f->track.start_count, 0);
}

}  // namespace
