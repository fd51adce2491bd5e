/* Whether a sweep must end this frame, before any peak decision: the scene or the exposure
 * changed, too few windows remain to carry the search, the peak is already good enough to stop
 * early, or the search has run longer than any sweep of the lens range can take. */

#include <math.h>

#include "oxa/af/af_internal.h"

/* The rule that stopped the search is kept for the log. */
static uint8_t stop(oxa_af_state* s, int counted, int32_t rule)
{
    s->search.search_value = rule;
    s->search_conclusive = 0;
    if (counted && s->search.unsuccessful_ends < UINT8_MAX)
        ++s->search.unsuccessful_ends;
    return 1;
}

/* The chosen window has fallen from its peak on the travelling side this frame. */
static int early_peak(const oxa_af_state* s)
{
    const int32_t c = s->search.chosen_window;
    if (c < 0 || (uint32_t)c >= s->grid.window_count || !af_bit_test(s->track.masks[AF_TRACK_PEAK], (uint32_t)c))
        return 0;
    const af_sweep_stats* st = &s->sweep;
    const int32_t m = st->fv_sweep_max[c], f = (int32_t)s->values.fv1[c];
    return st->fv_fall[c] > f / 68 && (int64_t)m - f > m / 18 && st->fv_sweep_rise[c] > m / 18;
}

static uint8_t early_stop(oxa_af_state* s)
{
    if (!early_peak(s))
        return 0;
    s->search_conclusive = 1;
    return 1;
}

/* Frames a search may take: every coarse step of the range twice over, and the turns. */
static uint32_t frame_budget(const oxa_af_state* s)
{
    const int64_t range = (int64_t)s->lens_table.position[9] - s->lens_table.position[0];
    const int64_t step = s->windows.coarse_step > 0 ? s->windows.coarse_step : 1;
    const int64_t steps = (range < 0 ? -range : range) / step + 1;
    const int64_t budget = 3 * steps + 12;
    return budget > 1000 ? 1000u : (uint32_t)budget;
}

uint8_t af_search_stop_check(oxa_af_state* s, int32_t p)
{
    const af_grid* g = &s->grid;
    const int32_t* t = s->lens_table.position;
    const uint32_t d = s->frame_difference_ring[(uint32_t)s->frame_count % 2u];
    const float e = fabsf((float)s->total_exposure_delta);
    const float r = (float)s->total_exposure_ring[(uint32_t)s->frame_count % 5u];
    const uint32_t c = s->windows.candidate_count;
    const int dir = s->windows.direction;
    const int trigger_1 = s->trigger == 1;
    af_side_counts k;
    af_side_counts_get(s, &k);
    /* Windows whose change the lens travel explains: rising, or past a peak they rose to. */
    const uint32_t explained = k.rising + k.passed;

    if (s->search.search_frames > frame_budget(s))
        return stop(s, 1, 1);
    /* The whole range swept without a curve: nothing to focus on. */
    if (af_at_range_end(s, p) && !af_curve_seen(s))
        return stop(s, 1, 14);
    if (s->trigger == 3 && s->search.change_counts[1] > g->quarter && explained == 0)
        return stop(s, 0, 2);
    if (d >= 76)
        return stop(s, 0, 3);
    if (e > 0.018f * r && s->assist_seen)
        return stop(s, 0, 4);
    if (e > 0.08f * r && dir == 1 && p > t[5])
        return stop(s, 0, 5);
    if (e > 0.1f * r)
        return stop(s, trigger_1, 6);
    if (e > 0.0f && s->sweep.turned_count > g->quarter && !(c >= g->half && explained != 0 && dir != 1))
        return stop(s, trigger_1, 7);
    const float p42 = (float)t[1] + 0.42f * (float)((int64_t)t[8] - t[1]);
    if (s->sweep.falling_count > g->quarter && s->mode != 5 && dir == 1 && explained < g->quarter &&
        (float)p < p42)
        return stop(s, trigger_1, 8);
    if (s->sweep.falling_count > g->third)
        return 0;
    if (c < g->sixth)
        return stop(s, 1, 9);
    const uint32_t status = s->results->status;
    if (status == QV_OXA_AF_STATUS_SWEEP) {
        if (c <= g->quarter && s->sweep.low_count < g->half && g->quarter > 1)
            return stop(s, trigger_1, 10);
        if (s->trigger != 3)
            return 0;
        if (dir == -1 && s->search.trend_count != 0 && s->search.trend_count != -1)
            return 0;
        return early_stop(s);
    }
    if (status == QV_OXA_AF_STATUS_VERIFY) {
        if (c <= g->quarter && g->half < s->search.initial_candidate_count && s->sweep.low_count < g->half &&
            s->search.estimate_count == 0)
            return stop(s, 1, 11);
        if (c < g->third && s->trigger == 3 && s->search.direction_hint == 0)
            return stop(s, 1, 12);
        if (s->mode != 5 && c <= g->half && !(trigger_1 && 2u * s->trigger_hold >= s->tuning.limit)) {
            const int32_t chosen = s->search.chosen_window;
            if (chosen >= 0 && af_bit_test(s->windows.masks[AF_MASK_CANDIDATE], (uint32_t)chosen))
                return 0;
            for (uint32_t i = 0; i < s->track.selected_count && i < 4u; ++i)
                if (af_bit_test(s->windows.masks[AF_MASK_CANDIDATE], (uint32_t)s->track.selected_windows[i]))
                    return 0;
            return stop(s, 1, 13);
        }
        if (s->trigger == 3 && s->windows.peak_seen)
            return early_stop(s);
    }
    return 0;
}
