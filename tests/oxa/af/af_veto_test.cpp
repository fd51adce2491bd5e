// The search vetoes on a 5 x 3 grid (N = 15: N/2 = 7, N/3 = 5, N/4 = 3, N/5 = 3, 2N/3 = 10;
// centre window 7 with the neighbours 2, 6, 8 and 12), one row per rule.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "af_fixture.h"

namespace {

using aftest::State;

// A row edits one fresh state, runs af_search_vetoes once and compares the resulting search_veto
// word. The expected words 2, 4, 16, 32 and 64 are separate bits, and the comparison is for
// equality, so a second rule firing by accident fails the row too.
TEST(AfVeto, Rules)
{
    struct Case {
        const char* what;
        std::function<void(oxa_af_state*)> set;
        uint32_t veto;
        // Rows that leave this out run at entry 8. The last two members are filled by position, so
        // a row that sets centre_joins has to spell out the entry as well, as in "0u, 8, 1".
        int entry = 8;  // the lens at this table entry
        int centre_joins = 0;  // the centre window ends up searched
    };
    const Case cases[] = {
        {"all windows searched, nothing moving", [](oxa_af_state*) {}, 0u},
        {"falling between N/3 and N/2, N/5 outside",
         [](oxa_af_state* s) {
             // Both limits are met exactly here: 5 falling equals N/3 and 3 outside equals N/5,
             // which shows that reaching them is enough. The next row drops to 2 outside and the
             // veto goes.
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
             // On 15 windows N/4 and N/5 both truncate to 3, so this row needs the same outside
             // count as the N/3 case.
             s->monitor.fall_outside_windows = 3;
         },
         2u},
        {"falling, but most windows marked",
         [](oxa_af_state* s) {
             s->monitor.fall_counts[4] = 7;
             s->monitor.fall_outside_windows = 3;
             // The falling counts are those of the row above, which gives 2; the 13 marked windows
             // alone cancel the veto.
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
             // Window 0 is a corner, neither the centre 7 nor one of 2, 6, 8 and 12, so removing
             // it from the candidates cannot raise the centre vetoes 32 and 64.
             af_bit_clear(s->windows.masks[AF_MASK_CANDIDATE], 0);
         },
         4u},
        {"strongest window not searched, lens near infinity",
         [](oxa_af_state* s) {
             // Same state as the row above; the lens at entry 1 instead of 8 is what silences the
             // rule.
             s->monitor.strongest_window = 0;
             af_bit_clear(s->windows.masks[AF_MASK_CANDIDATE], 0);
         },
         0u, 1},
        {"continuous, near infinity, most windows on their peak",
         [](oxa_af_state* s) {
             s->trigger = 3;
             s->track.counts[AF_COUNT_PEAK_NEAR] = 11;
             // A bright frame, so the veto must come from 11 being above 2N/3 = 10 and not from
             // the rule for dark scenes.
             s->brightness_ring[0] = 1000;
         },
         16u, 1},
        {"continuous, half on their peak, dark",
         [](oxa_af_state* s) {
             s->trigger = 3;
             // 8 is above N/2 = 7 but not above 2N/3 = 10, so the outcome hangs on the brightness:
             // 10 gives the veto here, 1000 gives none further down.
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
        {"centre window not searched after six change frames, no longer rising: it joins",
         [](oxa_af_state* s) {
             af_bit_clear(s->windows.masks[AF_MASK_CANDIDATE], 7);
             s->monitor.change_frames = 6;
             // Unlike the row above, the centre window gets large values of its own. The call then
             // puts window 7 back among the candidates, which the loop checks through
             // centre_joins.
             s->values.fv1[7] = 100000;
             // The second value set can be absent from a state, hence the null test before writing
             // to it.
             if (s->values.fv2 != nullptr)
                 s->values.fv2[7] = 100000;
         },
         0u, 8, 1},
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
             // After six change frames one missing neighbour is tolerated, as in the row above,
             // but two still give 64.
             af_bit_clear(s->windows.masks[AF_MASK_CANDIDATE], 6);
             af_bit_clear(s->windows.masks[AF_MASK_CANDIDATE], 12);
             s->monitor.change_frames = 6;
         },
         64u},
        {"centre tests skipped under a one-shot trigger",
         [](oxa_af_state* s) {
             // In the rows above these two removals raise 32 and 64 one at a time; trigger 1
             // suppresses both.
             af_bit_clear(s->windows.masks[AF_MASK_CANDIDATE], 7);
             af_bit_clear(s->windows.masks[AF_MASK_CANDIDATE], 6);
             s->trigger = 1;
         },
         0u},
    };
    for (const Case& c : cases) {
        // The call under test writes to the state, for example to the candidate mask and
        // marked_windows, so a state shared between rows would carry one row's result into the
        // next.
        State t(af_init(nullptr, nullptr, nullptr, nullptr));
        oxa_af_state* s = t.s;
        // The counts in the rows are worked out for 15 windows around window 7; on another layout
        // they would test different limits, so the test stops here.
        ASSERT_EQ(s->grid.window_count, 15u);
        ASSERT_EQ(s->centre_window, 7);
        for (uint32_t w = 0; w < 15; ++w)
            af_bit_set(s->windows.masks[AF_MASK_CANDIDATE], w);
        // With frame 0 the current brightness is in ring slot 0, the slot the rows fill.
        s->frame_count = 0;
        s->trigger = 0;
        // -1 names no window, which keeps the strongest-window rule quiet unless a row picks one.
        s->monitor.strongest_window = -1;
        // Runs after the defaults so that a row can override them, the trigger included.
        c.set(s);
        const int32_t p = s->lens_table.position[c.entry];
        // The return value is 0 with or without a veto; the verdict is in search.search_veto.
        EXPECT_EQ(af_search_vetoes(s, p), 0) << c.what;
        EXPECT_EQ(s->search.search_veto, c.veto) << c.what;
        if (c.centre_joins) {
            EXPECT_TRUE(af_bit_test(s->windows.masks[AF_MASK_CANDIDATE], 7)) << c.what;
            EXPECT_EQ(s->monitor.marked_windows, 1u) << c.what;
        }
    }
}

// The scene-change check's frame rules on a dark grid (every window below the noise floor, so
// every window is steady): the brightness jump and the one-shot trigger's time-out.
TEST(AfSceneChange, BrightnessJumpAndTriggerTimeOut)
{
    struct Case {
        const char* what;
        int trigger, entry;
        uint32_t ref_brightness, brightness, stable;
        uint8_t frame_difference, hold;
        int change;
        // 0 means the check must leave the status alone; the loop then expects the value it stored
        // beforehand.
        uint32_t status;  // after the check
    };
    // The first row fires, and the next four each weaken one condition: the size of the drop, the
    // frame difference (80 to 40), the stable frames (25 to 10) or the lens entry (8 to 1). The
    // last two differ in the hold count, 31 against 20.
    const Case cases[] = {
        {"a settled scene's brightness drops by 60 %", 0, 8, 1000, 400, 25, 80, 0, 1, 0},
        {"a small brightness change", 0, 8, 1000, 950, 25, 80, 0, 0, 0},
        {"the frames barely differ", 0, 8, 1000, 400, 25, 40, 0, 0, 0},
        {"the scene had not settled", 0, 8, 1000, 400, 10, 80, 0, 0, 0},
        {"the lens near infinity", 0, 1, 1000, 400, 25, 80, 0, 0, 0},
        {"a one-shot trigger past its limit on a still scene", 1, 8, 500, 500, 6, 0, 31, 0, QV_OXA_AF_STATUS_FAILED},
        {"a one-shot trigger within its limit", 1, 8, 500, 500, 6, 0, 20, 0, QV_OXA_AF_STATUS_SWEEP},
    };
    for (const Case& c : cases) {
        State t(af_init(nullptr, nullptr, nullptr, nullptr));
        oxa_af_state* s = t.s;
        s->frame_count = 0;
        s->trigger = c.trigger;
        s->mode = 0;
        s->search.ref_brightness = c.ref_brightness;
        s->brightness_ring[0] = c.brightness;
        // Both entries get the same value, so the result does not depend on which of them the
        // check reads.
        s->frame_difference_ring[0] = s->frame_difference_ring[1] = c.frame_difference;
        s->monitor.stable_frames = c.stable;
        s->trigger_hold = c.hold;
        s->results->status = QV_OXA_AF_STATUS_SWEEP;  // marks "not touched"
        // Preset to 1 so that the 0 expected after a time-out proves that the check cleared it.
        s->results->lens_move = 1;
        const int32_t p = s->lens_table.position[c.entry];
        float sensitivity = 0.0f;
        EXPECT_EQ(af_scene_change_check(s, p, &sensitivity), c.change) << c.what;
        EXPECT_EQ(s->monitor.change_seen, c.change) << c.what;
        EXPECT_EQ(s->monitor.change_frames, uint32_t(c.change)) << c.what;
        EXPECT_EQ(s->results->status, c.status ? c.status : uint32_t(QV_OXA_AF_STATUS_SWEEP)) << c.what;
        if (c.status == QV_OXA_AF_STATUS_FAILED) {
            // The lens holds where it is and the trigger's wait starts over.
            EXPECT_EQ(s->results->lens_position, p) << c.what;
            EXPECT_EQ(s->results->lens_move, 0u) << c.what;
            EXPECT_EQ(s->trigger_hold, 0u) << c.what;
        }
    }
}

// The change decision against the count of steady windows (N = 15, 3N/4 = 11, 2N/3 = 10): every
// steady window is also marked (its value rose well away from its reference), the others shake
// from frame to frame. The decision is due with all windows steady, early with more than 3N/4
// of them unless continuous focus sees the brightness on a straight line, and at once on a
// bright scene.
TEST(AfSceneChange, DecisionOnTheSteadyCount)
{
    struct Case {
        const char* what;
        int trigger;
        // Windows 0 to steady - 1 hold still, and the rest shake.
        uint32_t steady;
        std::vector<uint32_t> brightness;  // the last four frames, oldest first
        int change;
    };
    const std::vector<uint32_t> flat = {100, 100, 100, 100};
    // 3N/4 truncates to 11 and must be exceeded, so 12 decides early and 11 does not. Under
    // continuous focus 100, 110, 120, 130 lies on a line and waits, while 100, 100, 100, 160
    // leaves it and decides, though not with 11 steady windows.
    const Case cases[] = {
        {"every window settled", 0, 15, flat, 1},
        {"twelve settled: early", 0, 12, flat, 1},
        {"eleven settled: not yet", 0, 11, flat, 0},
        {"eleven settled on a bright scene", 0, 11, {400, 400, 400, 400}, 1},
        {"continuous, every window settled", 3, 15, flat, 1},
        {"continuous, thirteen settled, steady brightness", 3, 13, flat, 0},
        {"continuous, thirteen settled, brightness ramping evenly", 3, 13, {100, 110, 120, 130}, 0},
        {"continuous, thirteen settled, brightness jumped", 3, 13, {100, 100, 100, 160}, 1},
        {"continuous, thirteen settled, a bright scene", 3, 13, {400, 400, 400, 400}, 1},
        {"continuous, eleven settled, brightness jumped", 3, 11, {100, 100, 100, 160}, 0},
    };
    for (const Case& c : cases) {
        State t(af_init(nullptr, nullptr, nullptr, nullptr));
        oxa_af_state* s = t.s;
        ASSERT_EQ(s->grid.window_count, 15u);
        s->frame_count = 6;  // ring slot 2 is the current frame
        s->trigger = c.trigger;
        s->mode = 0;
        // With frame_count 6 the slots are written in the order 3, 0, 1, 2, which puts the newest
        // brightness in the current slot.
        for (int i = 0; i < 4; ++i)
            s->brightness_ring[(s->frame_count - 3 + i) % 4] = c.brightness[i];
        s->frame_difference_ring[0] = s->frame_difference_ring[1] = 0;
        const uint32_t ref = uint32_t(s->tuning.thresholds[0]) + 1000;  // above the noise floor
        for (uint32_t w = 0; w < 15; ++w) {
            // Rises of different ratios, so the change is not an exposure step.
            const uint32_t v = 2 * ref + ref / 10 * 3 * w;
            // With ref = 2000, for example, window 0 gets 4000, window 1 gets 4600 and window 14
            // gets 12400, against the same reference of 2000.
            s->monitor.ref_first[w] = ref;
            s->values.fv1[w] = v;
            // A steady window repeats its value; a shaking one has just doubled, say from 6200 to
            // 12400.
            const uint32_t before = w < c.steady ? v : v / 2;
            s->changes.fv1_prev[w] = before;
            if (s->values.fv2 != nullptr) {
                s->values.fv2[w] = v;
                s->changes.fv2_prev[w] = before;
            }
            s->monitor.ref_second[w] = v;
        }
        const int32_t p = s->lens_table.position[3];
        float sensitivity = 0.0f;
        EXPECT_EQ(af_scene_change_check(s, p, &sensitivity), c.change) << c.what;
        EXPECT_EQ(s->monitor.steady_windows, c.steady) << c.what;
        // The shaking windows also stand at twice ref_first or more, yet they are not counted: a
        // window has to be steady to be marked.
        EXPECT_EQ(s->monitor.marked_windows, c.steady) << c.what;
        EXPECT_EQ(s->monitor.change_frames, uint32_t(c.change)) << c.what;
    }
}

}  // namespace
