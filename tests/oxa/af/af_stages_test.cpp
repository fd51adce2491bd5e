// Small stages and shared routines of the focus run: the region-change test, the settle test,
// the still-valid test, the window value estimate, the weights and window sets, the history
// and highlight marking, and the window layout over AF grids of several shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "af_fixture.h"
#include "oxa/statistics_test_util.h"
#include "support/stats_generator.h"

namespace {

using aftest::State;

State Fresh() { return State(af_init(nullptr, nullptr, nullptr, nullptr)); }

TEST(AfStages, RegionChange)
{
    State s = Fresh();
    const int32_t old[4] = {0, 0, 4096, 4096};
    std::memcpy(s->grid.remembered, old, sizeof old);
    struct Case {
        int32_t region[4];
        uint8_t percent;
        int changed;
    } cases[] = {
        {{245, 0, 4096 - 245, 4096}, 3, 0},  // the left edge moved by 245 of 8192: 24500 <= 3 x 8192
        {{246, 0, 4096 - 246, 4096}, 3, 1},
        {{0, 122, 4096, 4097}, 3, 0},  // top 122 + bottom 123
        {{0, 123, 4096, 4097}, 3, 1},  // 123 + 124
        {{0, 0, 4096, 4096}, 0, 0},
        {{0, 0, 4096, 4097}, 0, 1},  // any change at 0 %
        {{200, 0, 4096, 4096}, 3, 1}, // a shift moves both edges: 400
    };
    for (const Case& k : cases)
        EXPECT_EQ(af_roi_changed(k.region, s.s, k.percent), k.changed) << k.region[0] << "," << k.region[1];
}

TEST(AfStages, LensSettling)
{
    oxa_statistics_slot slot{};
    slot.timestamp = 10000;
    EXPECT_EQ(af_lens_settling(&slot, 4000, 6000), 1);  // 6000 elapsed, wait 6000
    EXPECT_EQ(af_lens_settling(&slot, 3999, 6000), 0);
    EXPECT_EQ(af_lens_settling(&slot, 20000, 0), 1);    // a statistics time before the lens moved
    EXPECT_EQ(af_lens_settling(nullptr, 0, 0), 1);
    EXPECT_EQ(af_lens_settling(&slot, 0, -1), 0);
}

TEST(AfShared, WeightsAndWindowSets)
{
    oxa_lens_table t{};
    const int32_t p[10] = {100, 200, 0, 0, 0, 0, 0, 0, 0, 600};
    std::memcpy(t.position, p, sizeof p);
    EXPECT_FLOAT_EQ(af_lens_position_weight(t, 50, 0.4f), 1.0f);
    EXPECT_FLOAT_EQ(af_lens_position_weight(t, 400, 0.4f), 0.8f);
    EXPECT_FLOAT_EQ(af_lens_position_weight(t, 900, 0.6f), 0.4f);
    t.position[9] = 200;  // no span
    EXPECT_FLOAT_EQ(af_lens_position_weight(t, 400, 0.4f), 1.0f);

    State s = Fresh();  // 5 x 3
    std::vector<uint32_t> cross, corners;
    for (uint32_t w = 0; w < 15; ++w) {
        if (af_window_is_centre_cross(w, s.s))
            cross.push_back(w);
        if (af_window_is_corner(w, s.s))
            corners.push_back(w);
    }
    EXPECT_EQ(cross, (std::vector<uint32_t>{2, 6, 7, 8, 12}));
    EXPECT_EQ(corners, (std::vector<uint32_t>{0, 4, 10, 14}));
    for (int i = 0; i < 4; ++i)
        s->corner_windows[i] = -1;
    for (uint32_t w = 0; w < 15; ++w)
        EXPECT_FALSE(af_window_is_corner(w, s.s));

    // Dropping a marked window leaves the unmarked count alone.
    af_bit_set(s->windows.masks[AF_MASK_CANDIDATE], 3);
    af_bit_set(s->windows.masks[AF_MASK_CANDIDATE], 4);
    af_bit_set(s->windows.masks[AF_MASK_MARKED], 4);
    s->windows.candidate_count = 2;
    s->windows.unmarked_candidate_count = 1;
    af_window_drop(s.s, 0, 4);
    EXPECT_EQ(s->windows.candidate_count, 1);
    EXPECT_EQ(s->windows.unmarked_candidate_count, 1);
    af_window_drop(s.s, 0, 3);
    EXPECT_EQ(s->windows.candidate_count, 0);
    EXPECT_EQ(s->windows.unmarked_candidate_count, 0);
    EXPECT_EQ(s->windows.masks[AF_MASK_CANDIDATE][0], 0u);

    EXPECT_EQ(af_round(0.49999997f), 0);
    EXPECT_EQ(af_round(-0.5f), -1);
    EXPECT_EQ(af_round(2.5f), 3);
    EXPECT_EQ(af_round(NAN), 0);
    EXPECT_FLOAT_EQ(af_atan_falloff(0, 2.0f, 7.0f), 1.57079f * 2.0f + 1.0f);
    EXPECT_LT(af_atan_falloff(10000000, 1.0f, 1.0f), 1.0f);  // 1.57079 is below pi / 2
}

TEST(AfStages, FocusStillValid)
{
    State s = Fresh();  // N = 15: N/2 = 7, N/3 = 5, 2N/3 = 10, N/4 = 3
    for (uint32_t w = 0; w < 15; ++w)
        s->counters.window_hits[w] = 1;
    s->trigger = 2;
    EXPECT_EQ(af_focus_still_valid(s.s), 1);
    struct Case {
        int c, i;
        uint32_t v;
    } cases[] = {
        {1, 2, 8},  // c2[2] > N/2
        {1, 1, 6},  // c2[1] > N/3
        {0, 4, 3},  // c1[4] + c2[4] >= N/4
        {2, 4, 2},  // c3[4] at N/8 or more
    };
    for (const Case& k : cases) {
        uint32_t saved = s->counters.c[k.c][k.i];
        s->counters.c[k.c][k.i] = k.v;
        EXPECT_EQ(af_focus_still_valid(s.s), 0) << k.c << "," << k.i;
        s->counters.c[k.c][k.i] = saved;
    }
    s->counters.c[2][4] = 1;
    EXPECT_EQ(af_focus_still_valid(s.s), 1);
    s->trigger = 1;
    EXPECT_EQ(af_focus_still_valid(s.s), 0);
    s->trigger = 2;
    s->counters.window_hits[9] = 0;
    EXPECT_EQ(af_focus_still_valid(s.s), 0);
}

TEST(AfStages, WindowValueFromNeighbours)
{
    State s = Fresh();  // 5 x 3, lens table 100 .. 430
    af_search_peak* p = &s->peak;
    // Windows 0, 1 and 5 hold usable peaks; window 3 only through the candidate masks.
    const int32_t peaks[15] = {200, 210, 0, 300, 0, 220};
    for (int w = 0; w < 6; ++w)
        p->peak[w] = peaks[w];
    af_bit_set(p->masks[AF_PEAK_MASK_FIRST], 0);
    af_bit_set(p->masks[AF_PEAK_MASK_FIRST], 1);
    af_bit_set(p->masks[AF_PEAK_MASK_FIRST], 5);
    af_bit_set(p->masks[AF_PEAK_MASK_THIRD], 3);
    uint32_t v = 0;
    EXPECT_EQ(af_window_value_pick(p, &s->windows, &s->lens_table, 3, &v), 0);  // not a candidate
    af_bit_set(s->windows.masks[AF_MASK_CANDIDATE], 3);
    EXPECT_EQ(af_window_value_pick(p, &s->windows, &s->lens_table, 3, &v), 1);
    EXPECT_EQ(v, 300u);
    uint32_t misses = 0;
    // Window 6's 3 x 3 neighbourhood holds 0, 1, 5 (and not 3).
    EXPECT_EQ(af_window_value_from_neighbours(p, &s->windows, &s->grid, &s->lens_table, 6, 1023, &misses),
              (200 + 210 + 220) / 3);
    // Window 14 sees none of them within radius 1, the only radius of a grid this narrow.
    EXPECT_EQ(af_window_value_from_neighbours(p, &s->windows, &s->grid, &s->lens_table, 14, 1023, &misses), 1024);
    EXPECT_EQ(misses, 1u);
}

// Seven rows of history: unchanged statistics are not new, the first frame's changes are 1, the
// relative change of an unchanged window is 1024 / fv1, and highlights are marked.
TEST(AfHistory, UpdateAndNewness)
{
    State s = Fresh();
    af_focus_values* v = &s->values;
    for (uint32_t w = 0; w < 15; ++w) {
        v->fv1[w] = 1000 + w;
        v->luma_sum[w] = 500;
    }
    EXPECT_EQ(af_statistics_are_new(v, s.s), 1);
    af_window_history_update(v, s.s);
    EXPECT_EQ(s->changes.fv1_delta[4], 1);
    EXPECT_EQ(s->changes.fv1_drop[4], 1);
    EXPECT_EQ(s->changes.fv1_rel[4], 1024 / 1004);
    EXPECT_EQ(s->changes.fv1_mean, 1007u);
    s->frame_count = 1;
    EXPECT_EQ(af_statistics_are_new(v, s.s), 0);
    v->fv1[9] = 0;
    EXPECT_EQ(af_statistics_are_new(v, s.s), 1);
    v->fv1[9] = 1009;
    v->fv1[2] = 1502;
    af_window_history_update(v, s.s);
    EXPECT_EQ(s->changes.fv1_delta[2], 500);
    EXPECT_EQ(s->changes.fv1_drop[2], -500);
    EXPECT_EQ(s->changes.fv1_rel[2], static_cast<int32_t>(500.0f / 1502.0f * 1024.0f));
    EXPECT_EQ(s->counters.fv1_spread_max[2], 500u);
    // Levels against the ladder: everything here is below T2.
    EXPECT_EQ(s->changes.level_histogram[0], 30u);

    struct Case {
        uint32_t sat_max, sat_mean, luma_at_sat_max;
        bool marked;
    } cases[] = {
        {25, 10, 200, false},  // below every saturation test
        {26, 6, 200, true},
        {77, 0, 200, true},
        {80, 3, 100, false},   // saturated but dark and no bright cell
        {0, 20, 200, false},   // no saturated cell: not tested at all
    };
    for (const Case& k : cases) {
        std::memset(s->windows.masks[AF_MASK_MARKED], 0, 4);
        s->windows.marked_count = 0;
        v->sat_max[0] = k.sat_max;
        v->sat_mean[0] = k.sat_mean;
        v->luma_at_sat_max[0] = k.luma_at_sat_max;
        v->fv1_at_luma_max[0] = 100;
        af_window_history_update(v, s.s);
        EXPECT_EQ(af_bit_test(s->windows.masks[AF_MASK_MARKED], 0), k.marked ? 1 : 0) << k.sat_max << "/" << k.sat_mean;
    }
}

struct Layout {
    uint16_t aw, ah;
    int capture;
    uint16_t columns, sub_step, cell_width, cell_height;
};

// A frame with an AF grid of the given size over an RGBS grid of the same size (the store
// resamples an AF grid to the RGBS grid's size).
qvtest::StatsFrame AfFrame(uint16_t aw, uint16_t ah, int32_t value, bool second = true)
{
    qvtest::StatsFrame f;
    qvtest::one_input(f, aw, ah, 100);
    f.add_af(aw, ah, value, true, second);
    return f;
}

TEST(AfWindows, Layouts)
{
    const Layout cases[] = {
        {16, 12, 0, 6, 2, 2, 3},   // narrow grid, even width: one column more; 70 x 16 / 600 = 1.9
        {25, 9, 1, 8, 4, 2, 2},    // wide grid in capture: three columns more
        {25, 9, 0, 6, 2, 3, 2},    // 25 > 20
        {7, 3, 0, 5, 1, 1, 1},     // odd and narrow: no widening
        {5, 2, 0, 5, 1, 1, 1},     // fewer AF rows than windows: cells of 1, nothing past the grid
    };
    for (const Layout& k : cases) {
        qvtest::StoreHandle store(80, 60, 2);
        State s = Fresh();
        qvtest::StatsFrame f = AfFrame(k.aw, k.ah, 100);
        oxa_statistics_slot* slot = store.set(f);
        ASSERT_NE(slot, nullptr);
        ASSERT_EQ(af_update_window_layout(slot, s.s, k.capture), 0);
        EXPECT_EQ(s->grid.columns, k.columns) << k.aw << "x" << k.ah;
        EXPECT_EQ(s->grid.sub_step, k.sub_step) << k.aw << "x" << k.ah;
        EXPECT_EQ(s->grid.cell_width, k.cell_width) << k.aw << "x" << k.ah;
        EXPECT_EQ(s->grid.cell_height, k.cell_height) << k.aw << "x" << k.ah;
        EXPECT_LE(s->grid.x_origin + s->grid.cell_width * s->grid.columns, std::max<int>(k.aw, s->grid.columns));
        af_focus_values* v = af_collect_window_statistics(s.s, slot, &s->grid, k.capture, 1.0f);
        ASSERT_NE(v, nullptr);
        for (uint32_t w = 0; w < 15; ++w)
            EXPECT_EQ(v->luma_sum[w] > 0, v->fv1[w] > 0) << w;
    }
    // No AF grid: no layout, the change flags stay for the next frame.
    qvtest::StoreHandle store(80, 60, 2);
    State s = Fresh();
    qvtest::StatsFrame f;
    qvtest::one_input(f, 16, 12, 100);
    oxa_statistics_slot* slot = store.set(f);
    EXPECT_EQ(af_update_window_layout(slot, s.s, 0), 8);
    EXPECT_EQ(af_collect_window_statistics(s.s, slot, &s->grid, 0, 1.0f), nullptr);
}

TEST(AfWindows, DirectCopyAndFullWidthRegion)
{
    qvtest::StoreHandle store(80, 60, 2);
    State s = Fresh();
    qvtest::StatsFrame f = AfFrame(5, 3, 0);
    qv_oxa_af_grid& g = const_cast<qv_oxa_af_grid&>(*f.input()->af_grids[0]);
    for (int i = 0; i < 15; ++i) {
        g.planes[0][i] = 1000 + i;
        g.planes[1][i] = 800 + i;
    }
    oxa_statistics_slot* slot = store.set(f);
    ASSERT_EQ(af_update_window_layout(slot, s.s, 0), 0);
    af_focus_values* v = af_collect_window_statistics(s.s, slot, &s->grid, 0, 0.75f);
    ASSERT_NE(v, nullptr);
    for (uint32_t w = 0; w < 15; ++w) {
        EXPECT_EQ(v->fv1[w], 1000 + w);
        EXPECT_EQ(v->fv2[w], 800 + w);
        EXPECT_EQ(v->fv1_saved[w], 1000 + w);
        EXPECT_GT(v->luma_sum[w], 0u);
    }
    EXPECT_FLOAT_EQ(v->confidence, 0.75f);

    // A region of the full width on a 16-cell grid: the windows stay on the grid.
    qvtest::StatsFrame wide = AfFrame(16, 12, 7);
    slot = store.set(wide);
    s->grid.region_from_input = 1;
    s->grid.region_left = 0;
    s->grid.region_top = 0;
    s->grid.region_width = 8192;
    s->grid.region_height = 8192;
    ASSERT_EQ(af_update_window_layout(slot, s.s, 0), 0);
    EXPECT_LE(s->grid.x_origin + s->grid.cell_width * s->grid.columns, 16);
    EXPECT_LE(s->grid.y_origin + s->grid.cell_height * s->grid.rows, 12);
    ASSERT_NE(af_collect_window_statistics(s.s, slot, &s->grid, 0, 1.0f), nullptr);
}

}  // namespace
