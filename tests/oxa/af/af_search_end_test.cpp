// The search's stop check, its endings and fine approach, the dispatcher and the window
// update's counts, on a state set up mid-search (lens table 0, 100, ..., 900, 5 x 3 windows).
#include <gtest/gtest.h>

#include <cstring>

#include "af_search_fixture.h"

namespace {

struct Stop : aftest::Search {
    Stop()
    {
        s->results->status = QV_OXA_AF_STATUS_VERIFY;
        s->trigger = 1;
        s->windows.direction = -1;
        s->windows.candidate_count = 15;
        s->total_exposure_ring[s->frame_count % 5] = 1000;
        for (uint32_t w = 0; w < n; ++w)
            af_bit_set(s->windows.masks[AF_MASK_CANDIDATE], w);
        s->search.chosen_window = 7;  // still a candidate: the verification goes on
    }
    uint8_t Check(int32_t p = 400) { return af_search_stop_check(s, p); }
};

TEST(AfStopCheck, Table)
{
    struct Case {
        const char* what;
        uint8_t difference;
        int32_t exposure_delta;
        uint16_t candidates;
        uint8_t stops;
        uint8_t counted;
    } cases[] = {
        {"a frame difference of 76 stops", 76, 0, 15, 1, 0},
        {"75 goes on", 75, 0, 15, 0, 0},
        {"an exposure step of 11 % stops, counted under trigger 1", 0, 110, 15, 1, 1},
        {"one of 1.5 % goes on", 0, 15, 15, 0, 0},
        {"fewer candidates than a sixth of the grid stop, counted", 0, 0, 1, 1, 1},
    };
    for (const Case& k : cases) {
        Stop t;
        t.s->frame_difference_ring[t.s->frame_count % 2] = k.difference;
        t.s->total_exposure_delta = k.exposure_delta;
        t.s->windows.candidate_count = k.candidates;
        EXPECT_EQ(t.Check(), k.stops) << k.what;
        EXPECT_EQ(t.s->search.unsuccessful_ends, k.counted) << k.what;
        if (k.stops) {
            EXPECT_EQ(t.s->search_conclusive, 0) << k.what;
        }
    }
}

TEST(AfStopCheck, GuardsAgainstAnEndlessSearch)
{
    Stop t;
    t.s->search.search_frames = 1000;
    EXPECT_EQ(t.Check(), 1);
    // The lens past the closest-focus end with no window showing a curve: nothing to find.
    Stop u;
    EXPECT_EQ(u.Check(900 + 10), 1);
    EXPECT_EQ(u.s->search.search_value, 14);
    Stop v;
    v.s->sweep.fv_max[3] = 60000;  // above the floor T0 and swinging
    v.s->sweep.fv_min[3] = 1000;
    EXPECT_EQ(v.Check(900 + 10), 0);
}

TEST(AfFineStep, Plan)
{
    // A coarse step of 3 gives a fine step of 1; below the infinity position one step.
    aftest::Search a;
    a.s->windows.coarse_step = 3;
    a.s->windows.direction = 1;
    a.s->search.chosen_window = -1;
    EXPECT_EQ(af_fine_step_plan(a.s, 50), 1);
    EXPECT_EQ(a.s->search.fine_step, 1);
    EXPECT_EQ(a.s->search.fine_steps_left, 1);
    // Ten fine steps of 5 to the chosen peak become six of round(50 / 6) = 8; the peak lies on
    // the side the lens came from, so the sign turns the approach back.
    aftest::Search b;
    b.s->windows.coarse_step = 20;
    b.s->search.chosen_window = 4;
    b.s->search_conclusive = 1;
    b.s->track.peak_position[4] = 450;
    b.s->prev_lens_position = 480;
    EXPECT_EQ(af_fine_step_plan(b.s, 500), 1);
    EXPECT_EQ(b.s->search.fine_step, 8);
    EXPECT_EQ(b.s->search.fine_steps_left, 6);
    // The approach then moves towards the peak.
    b.s->windows.direction = -1;
    af_fine_approach(b.s, 500);
    EXPECT_EQ(b.s->results->lens_position, 492);
    EXPECT_EQ(b.s->results->lens_move, 1u);
}

TEST(AfSearchEnd, Stopped)
{
    // The failure test holds (a one-shot trigger held long): failed, parked at infinity.
    for (int direction : {-1, 1}) {
        aftest::Search t;
        t.s->trigger = 1;
        t.s->trigger_hold = 25;  // above 0.8 x the hold limit 30
        t.s->windows.direction = direction;
        af_search_stopped(t.s, 420);
        EXPECT_EQ(t.s->results->status, QV_OXA_AF_STATUS_FAILED) << direction;
        EXPECT_EQ(t.s->results->lens_position, 100) << direction;
        EXPECT_EQ(t.s->search_conclusive, 1) << direction;
    }
    // Not conclusive, trigger 3 travelling +1: a third step of a coarse step of 2 is 1.
    aftest::Search u;
    u.s->trigger = 3;
    u.s->windows.coarse_step = 2;
    u.s->windows.direction = 1;
    af_search_stopped(u.s, 420);
    EXPECT_EQ(u.s->results->status, QV_OXA_AF_STATUS_IDLE);
    EXPECT_EQ(u.s->search.fine_step, 1);
    EXPECT_EQ(u.s->results->lens_position, 419);
    // Conclusive with a chosen window: parked on its peak.
    aftest::Search v;
    v.s->trigger = 1;
    v.s->search_conclusive = 1;
    v.s->search.chosen_window = 2;
    v.s->track.peak_position[2] = 333;
    af_search_stopped(v.s, 420);
    EXPECT_EQ(v.s->results->status, QV_OXA_AF_STATUS_FOCUSED);
    EXPECT_EQ(v.s->results->lens_position, 333);
}

TEST(AfDispatch, OtherStatusesLeaveEverythingAlone)
{
    for (uint32_t status : {5u, 0xFFFFFFFFu}) {
        aftest::Search t;
        t.s->results->status = status;
        t.s->results->lens_position = 123;
        const af_search_state before = t.s->search;
        EXPECT_EQ(af_search_dispatch(nullptr, t.s, 300), 0);
        EXPECT_EQ(t.s->results->status, status);
        EXPECT_EQ(t.s->results->lens_position, 123);
        EXPECT_EQ(std::memcmp(&before, &t.s->search, sizeof before), 0);
    }
}

TEST(AfWindowUpdate, TrendDropsAndTalliesNest)
{
    aftest::Search t;
    t.s->results->status = QV_OXA_AF_STATUS_SWEEP;
    t.s->windows.direction = -1;
    af_bit_set(t.s->windows.masks[AF_MASK_CANDIDATE], 0);
    t.s->windows.candidate_count = 1;
    // A window that rose for three accumulating frames rises a fourth time.
    t.s->sweep.window_trend[0] = 3;
    t.s->sweep.fv_prev[0] = 50000;
    t.s->sweep.fv_min[0] = 40000;
    t.s->sweep.fv_sweep_max[0] = 50000;
    t.s->values.fv1[0] = 56000;
    af_window_update(t.s, 400, 0);
    EXPECT_EQ(t.s->sweep.window_trend[0], 4);
    EXPECT_EQ(t.s->peak.window_state[0], 1);
    // It leaves the candidates at once ...
    EXPECT_FALSE(af_bit_test(t.s->windows.masks[AF_MASK_CANDIDATE], 0));
    EXPECT_EQ(t.s->windows.candidate_count, 0);
    // ... and is still counted: a rise of 16000 over a maximum of 56000 passes 1/7, 1/18, 1/32.
    EXPECT_EQ(t.s->sweep.rise_tallies[0], 1u);
    EXPECT_EQ(t.s->sweep.rise_tallies[1], 1u);
    EXPECT_EQ(t.s->sweep.rise_tallies[2], 1u);
    EXPECT_EQ(t.s->sweep.fv_rise_max[0], 16000);
}

}  // namespace
