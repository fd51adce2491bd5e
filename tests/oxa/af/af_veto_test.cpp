// The search vetoes on a 5 x 3 grid (N = 15: N/2 = 7, N/3 = 5, N/4 = 3, N/5 = 3, 2N/3 = 10;
// centre window 7 with the neighbours 2, 6, 8 and 12), one row per rule.
#include <gtest/gtest.h>

#include <functional>

#include "af_fixture.h"

namespace {

using aftest::State;

TEST(AfVeto, Rules)
{
    struct Case {
        const char* what;
        std::function<void(oxa_af_state*)> set;
        uint32_t veto;
        int entry = 8;  // the lens at this table entry
    };
    const Case cases[] = {
        {"all windows searched, nothing moving", [](oxa_af_state*) {}, 0u},
        {"falling between N/3 and N/2, N/5 outside",
         [](oxa_af_state* s) {
             s->monitor.fall_counts[4] = 5;
             s->monitor.fall_outside_windows = 3;
         },
         2u},
        {"falling between N/3 and N/2, too few outside",
         [](oxa_af_state* s) {
             s->monitor.fall_counts[4] = 5;
             s->monitor.fall_outside_windows = 2;
         },
         0u},
        {"falling over N/2, N/4 outside",
         [](oxa_af_state* s) {
             s->monitor.fall_counts[4] = 7;
             s->monitor.fall_outside_windows = 3;
         },
         2u},
        {"falling, but most windows marked",
         [](oxa_af_state* s) {
             s->monitor.fall_counts[4] = 7;
             s->monitor.fall_outside_windows = 3;
             s->monitor.marked_windows = 13;
         },
         0u},
        {"falling under a one-shot trigger",
         [](oxa_af_state* s) {
             s->monitor.fall_counts[4] = 7;
             s->monitor.fall_outside_windows = 3;
             s->trigger = 1;
         },
         0u},
        {"strongest window not searched, lens towards close focus",
         [](oxa_af_state* s) {
             s->monitor.strongest_window = 0;
             af_bit_clear(s->windows.masks[AF_MASK_CANDIDATE], 0);
         },
         4u},
        {"strongest window not searched, lens near infinity",
         [](oxa_af_state* s) {
             s->monitor.strongest_window = 0;
             af_bit_clear(s->windows.masks[AF_MASK_CANDIDATE], 0);
         },
         0u, 1},
        {"continuous, near infinity, most windows on their peak",
         [](oxa_af_state* s) {
             s->trigger = 3;
             s->track.counts[AF_COUNT_PEAK_NEAR] = 11;
             s->brightness_ring[0] = 1000;
         },
         16u, 1},
        {"continuous, half on their peak, dark",
         [](oxa_af_state* s) {
             s->trigger = 3;
             s->track.counts[AF_COUNT_PEAK_NEAR] = 8;
             s->brightness_ring[0] = 10;
         },
         16u, 1},
        {"continuous, most windows on their peak, lens away from infinity",
         [](oxa_af_state* s) {
             s->trigger = 3;
             s->track.counts[AF_COUNT_PEAK_NEAR] = 11;
         },
         0u, 3},
        {"continuous, half on their peak, bright",
         [](oxa_af_state* s) {
             s->trigger = 3;
             s->track.counts[AF_COUNT_PEAK_NEAR] = 8;
             s->brightness_ring[0] = 1000;
         },
         0u, 1},
        {"centre window not searched",
         [](oxa_af_state* s) { af_bit_clear(s->windows.masks[AF_MASK_CANDIDATE], 7); }, 32u},
        {"centre window not searched after six change frames",
         [](oxa_af_state* s) {
             af_bit_clear(s->windows.masks[AF_MASK_CANDIDATE], 7);
             s->monitor.change_frames = 6;
         },
         0u},
        {"a centre neighbour not searched",
         [](oxa_af_state* s) { af_bit_clear(s->windows.masks[AF_MASK_CANDIDATE], 6); }, 64u},
        {"a centre neighbour not searched after six change frames",
         [](oxa_af_state* s) {
             af_bit_clear(s->windows.masks[AF_MASK_CANDIDATE], 6);
             s->monitor.change_frames = 6;
         },
         0u},
        {"two centre neighbours not searched after six change frames",
         [](oxa_af_state* s) {
             af_bit_clear(s->windows.masks[AF_MASK_CANDIDATE], 6);
             af_bit_clear(s->windows.masks[AF_MASK_CANDIDATE], 12);
             s->monitor.change_frames = 6;
         },
         64u},
        {"centre tests skipped under a one-shot trigger",
         [](oxa_af_state* s) {
             af_bit_clear(s->windows.masks[AF_MASK_CANDIDATE], 7);
             af_bit_clear(s->windows.masks[AF_MASK_CANDIDATE], 6);
             s->trigger = 1;
         },
         0u},
    };
    for (const Case& c : cases) {
        State t(af_init(nullptr, nullptr, nullptr, nullptr));
        oxa_af_state* s = t.s;
        ASSERT_EQ(s->grid.window_count, 15u);
        ASSERT_EQ(s->centre_window, 7);
        for (uint32_t w = 0; w < 15; ++w)
            af_bit_set(s->windows.masks[AF_MASK_CANDIDATE], w);
        s->frame_count = 0;
        s->trigger = 0;
        s->monitor.strongest_window = -1;
        c.set(s);
        const int32_t p = s->lens_table.position[c.entry];
        EXPECT_EQ(af_search_vetoes(s, p), 0) << c.what;
        EXPECT_EQ(s->search.search_veto, c.veto) << c.what;
    }
}

}  // namespace
