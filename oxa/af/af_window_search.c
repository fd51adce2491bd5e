/* The per-window step of the search.
 *
 * Every frame of a sweep, each window's peak estimate is tracked; a candidate window is then
 * evaluated, passed through the rejection tests once its peak is established, and counted into
 * the frame's fall classes and the selected list; finally every window that stayed is counted
 * into the six frame counters the sweep decisions read. */

#include <stdlib.h>

#include "oxa/af/af_internal.h"

static int64_t abs64(int64_t x) { return x < 0 ? -x : x; }

/* P1 + x (P8 - P1), in float. */
static float span_point(const oxa_lens_table* t, float x)
{
    /* With P1 = 100 and P8 = 900, x = 0.35 gives 380. The subtraction is done in 64 bits so that
       it cannot overflow before the cast. */
    return (float)t->position[1] + x * (float)((int64_t)t->position[8] - t->position[1]);
}

/* Returns 0 so that a rejection test can end with it and stop the chain in af_window_reject. The
   window is passed as mask word and bit: index 40 becomes word 1, bit 8. */
static int drop(oxa_af_state* s, uint32_t w)
{
    af_window_drop(s, (uint8_t)(w / 32u), (uint8_t)(w % 32u));
    return 0;
}

static int trigger_1_or_2(const oxa_af_state* s) { return s->trigger == 1 || s->trigger == 2; }

/* Returns 1 to keep the window and 0 once it is dropped, like the other rejection tests. The bands
   of delta widen step by step, and each also needs enough windows in its range count. A window
   inside a narrow band whose count is too low falls through to the next band. */
int af_reject_flat_window(oxa_af_state* s, int32_t lens, uint32_t w)
{
    if (s->results->status != QV_OXA_AF_STATUS_VERIFY)
        return 1;
    const af_sweep_stats* st = &s->sweep;
    const oxa_lens_table* tb = &s->lens_table;
    const int d = s->windows.direction;
    const float p35 = span_point(tb, 0.35f), p42 = span_point(tb, 0.42f), p65 = span_point(tb, 0.65f);
    if (d == -1) {
        if (!((float)lens > p35))
            return 1;
    } else if (d == 1) {
        if (s->trigger == 3 && (float)lens >= p35)
            return 1;
    } else {
        return 1;
    }
    const int32_t f = (int32_t)s->values.fv1[w];
    const int64_t delta = (int64_t)st->fv_max[w] - st->fv_min[w];
    const uint32_t vf = st->verify_frames;
    const int from_stats = s->grid.region_from_statistics != 0;
    if (delta < f / 32 && st->range_counts[0] > s->grid.quarter) {
        if (from_stats)
            return 1;
        /* A rising window below the threshold goes without waiting for more frames: at f = 4200
           the band ends at 131, and this shortcut applies below 100. */
        if (st->fv_rise[w] > 0 && f < s->tuning.thresholds[4] && delta < f / 42)
            return drop(s, w);
        /* Trigger 3 keeps the window through verify frame 3, and through frame 4 if a peak was
           seen; other triggers keep it through frame 2. From frame 5 on it is dropped either way. */
        if ((vf <= 2 || s->trigger == 3) && (vf <= 3 || s->windows.peak_seen) && vf < 5)
            return 1;
        return drop(s, w);
    }
    if (delta < f / 18 && s->trigger != 3 && st->range_counts[1] > s->grid.quarter) {
        if (from_stats)
            return 1;
        /* At f = 3600 in the first sweep, a delta of 140 (under 150) is dropped from verify frame
           3 and one of 160 from frame 4. In later sweeps the limits are frames 5 and 6. A marked
           window does not wait in any sweep. */
        if (s->search.sweep == 1 && ((vf > 2 && delta < f / 24) || vf > 3))
            return drop(s, w);
        if (af_bit_test(s->windows.masks[AF_MASK_MARKED], w) || (vf > 4 && delta < f / 24) || vf >= 6)
            return drop(s, w);
        return 1;
    }
    if (delta < f / 8 && st->range_counts[1] > s->grid.third) {
        if (from_stats)
            return 1;
        if (!((d == -1 && (float)lens > p42) || (d == 1 && (float)lens < p42)))
            return 1;
        if (!(trigger_1_or_2(s) || (s->trigger == 0 && delta < f / 12)))
            return 1;
        if (s->search.sweep != 1)
            return 1;
        if ((vf >= 5 && st->fv_rise[w] >= 1) || vf >= 6)
            return drop(s, w);
        return 1;
    }
    /* This band is measured against the window's maximum rather than its present value, and it
       does not consult from_stats. Windows that matched a band above have already returned. */
    if (delta < st->fv_max[w] / 7 && st->range_counts[4] > s->grid.quarter && s->search.sweep == 1 &&
        trigger_1_or_2(s) && vf > 5) {
        if ((d == -1 && (float)lens > p65) || (d == 1 && (float)lens < p42))
            return drop(s, w);
    }
    return 1;
}

int af_reject_disjoint_peak(oxa_af_state* s, uint32_t w)
{
    if (!((s->search.sweep == 2 || (s->search.search_flags & AF_SEARCH_FLAG_REVERSED) != 0) &&
          !s->windows.peak_seen))
        return 1;
    const af_peak_track* tr = &s->track;
    const int32_t* p = s->lens_table.position;
    const int second = s->values.fv2 != NULL;
    /* The weight sets how large a move counts, since distances are multiplied by k and compared
       with the span. At weight 1, k is 22, and a span of 660 is reached by a move of 30. */
    const int64_t k = (uint8_t)(22.0f * af_lens_position_weight(s->lens_table, tr->peak_position[w], 0.4f));
    const int64_t span = abs64((int64_t)p[8] - p[1]);
    /* Two marks between P0 and P1: with P0 = 100 and P1 = 180 they are 140 and 160. Peaks that
       both lie this low are kept even when their intervals are disjoint. */
    const int64_t half = p[0] + (((int64_t)p[1] - p[0]) >> 1);
    const int64_t three_q = p[0] + ((3 * ((int64_t)p[1] - p[0])) >> 2);
    const int64_t pk = tr->peak_position[w], first = tr->first_sweep_peak[w];
    const int64_t pk2 = tr->peak2_position[w], first2 = tr->first_sweep_peak2[w];
    /* A window without an established peak is kept in this branch. The mirrored branch below has
       no such guard, so the early call from af_window_search can drop a window there. */
    if (tr->first_sweep_high[w] < tr->peak_low[w] && (!second || tr->first_sweep_high2[w] < tr->peak2_low[w])) {
        /* This sweep's peak lies wholly above the first sweep's. */
        if (!af_bit_test(tr->masks[AF_TRACK_PEAK], w))
            return 1;
        if (pk <= three_q && first <= half)
            return 1;
        const int64_t moved2 = !second ? 1 : pk2 != first2 ? 1 : 0;
        if ((pk - first) * k >= span && k * moved2 >= span)
            return drop(s, w);
        if (pk - 28 * first < span)
            return 1;
        if (second && pk2 - 28 * first2 < span)
            return 1;
        return af_bit_test(s->windows.masks[AF_MASK_MARKED], w) ? drop(s, w) : 1;
    }
    if (!(tr->first_sweep_low[w] > tr->peak_high[w] && (!second || tr->first_sweep_low2[w] > tr->peak2_high[w])))
        return 1;
    if (pk <= half && first <= three_q)
        return 1;
    if (first - k * pk < span)
        return 1;
    if (second && first2 - k * pk2 < span)
        return 1;
    if (pk < p[1])
        return 1;
    return drop(s, w);
}

int af_reject_out_of_reach(oxa_af_state* s, int32_t lens, uint32_t w)
{
    const int32_t* p = s->lens_table.position;
    if (!(s->results->status == QV_OXA_AF_STATUS_VERIFY && s->windows.direction == 1 &&
          af_bit_test(s->windows.masks[AF_MASK_MARKED], w) && lens > p[1]))
        return 1;
    /* The difference is the divisor of q below, so zero has to leave first. */
    const int64_t distance = (int64_t)s->track.peak_position[w] - lens;
    /* A peak at the lens is within reach. */
    if (distance == 0)
        return 1;
    /* With |P9 - P1| = 1000, a peak 200 ahead and m = 1000, a present value of 900 gives q = 400,
       so the window is dropped if the coarse step is under 200. A value of 700 gives q = 1200 and
       keeps it. For a peak behind the lens q is not positive while m is at least the present
       value, so distance alone decides. */
    const int32_t m = s->sweep.fv_sweep_max[w];
    const float q = 0.8f * (float)abs64((int64_t)p[9] - p[1]) / (float)distance *
                    (float)((int64_t)m - (int32_t)s->values.fv1[w]);
    if (!((float)m > q))
        return 1;
    if (abs64(distance) <= s->windows.coarse_step)
        return 1;
    return drop(s, w);
}

/* The sweep's maximum must lie between 0.8 and 1.8 times fv_max: for 1000, a sweep maximum of 750
   or 1900 drops the window. A peak estimate exactly at the lens is exempt. */
int af_reject_unsteady(oxa_af_state* s, int32_t lens, uint32_t w)
{
    const float m = (float)s->sweep.fv_sweep_max[w], top = (float)s->sweep.fv_max[w];
    if (!(m < 0.8f * top || m > 1.8f * top))
        return 1;
    if (s->track.peak_position[w] == lens)
        return 1;
    return drop(s, w);
}

/* The chain stops at the first test that drops the window, so it is dropped only once. No result
   is returned; the caller reads the candidate mask again. */
void af_window_reject(oxa_af_state* s, int32_t lens, uint32_t w)
{
    if (af_reject_flat_window(s, lens, w) && af_reject_disjoint_peak(s, w) && af_reject_out_of_reach(s, lens, w))
        (void)af_reject_unsteady(s, lens, w);
}

/* The window's peak agrees with the first sweep's (its interval is narrow and they are close). */
static void count_agreement(oxa_af_state* s, int32_t lens, uint32_t w)
{
    const af_peak_track* tr = &s->track;
    const af_sweep_stats* st = &s->sweep;
    const int64_t span22 = abs64((int64_t)s->lens_table.position[8] - s->lens_table.position[1]) / 22;
    if (!(af_bit_test(tr->masks[AF_TRACK_CONFIRM], w) && st->fv_sweep_max[w] / 36 < st->fv_prev_sweep_rise[w] &&
          abs64((int64_t)tr->first_sweep_high[w] - tr->first_sweep_low[w]) < (s->windows.coarse_step * 3) >> 1))
        return;
    /* Until the peak is established, the lens position stands in for it. */
    const int64_t from = af_bit_test(tr->masks[AF_TRACK_PEAK], w) ? tr->peak_position[w] : lens;
    if (abs64(from - tr->first_sweep_peak[w]) <= span22)
        ++s->track.counts[AF_COUNT_PEAK_AGREES];
}

/* The test is one-sided, so a peak already passed counts too. Moving in direction 1 from 480 to
   500, a peak below 530 is near and one below 550 is close; every near peak is therefore also
   close. Any direction other than 1 or -1 counts nothing. */
static void count_nearness(oxa_af_state* s, int32_t lens, uint32_t w)
{
    af_peak_track* tr = &s->track;
    if (!(af_bit_test(tr->masks[AF_TRACK_SELECTED], w) || (s->trigger == 3 && s->eval.window_class[w] > 3)))
        return;
    const int64_t d = abs64((int64_t)lens - s->windows.prev_lens_position);
    const int64_t pk = tr->peak_position[w];
    const int dir = s->windows.direction;
    const int64_t near = (3 * d) >> 1, close = (5 * d) >> 1;
    if ((dir == -1 && lens - near < pk) || (dir == 1 && pk < lens + near))
        ++tr->counts[AF_COUNT_PEAK_NEAR];
    if ((dir == -1 && lens - close < pk) || (dir == 1 && pk < lens + close))
        ++tr->counts[AF_COUNT_PEAK_CLOSE];
}

static void count_texture(oxa_af_state* s, int32_t lens, uint32_t w)
{
    const af_sweep_stats* st = &s->sweep;
    const int32_t* t = s->tuning.thresholds;
    const int32_t* p = s->lens_table.position;
    const int32_t m = st->fv_sweep_max[w], r = st->fv_rise_max[w], f = (int32_t)s->values.fv1[w];
    const int dir = s->windows.direction;
    int counts = 0, upper = 1;
    if (s->trigger == 3) {
        upper = 0;
        int row = 0;
        /* The higher the focus value, the smaller the rise that suffices; the last row takes any
           value but asks for an eighth of the maximum. */
        if (m / 12 < r && t[4] < f)
            row = 1;
        else if (m / 10 < r && t[2] < f)
            row = 2;
        else if (m / 8 < r)
            row = 3;
        if (row != 0) {
            /* The falls of two frames are added, so a slow decline still counts: at m = 4200 in
               row 1 the share is 100, and falls of 60 and 50 pass. Close above P1 any fall is
               enough, and direction -1 needs none. */
            const int64_t falls = (int64_t)st->fv_fall[w] + st->fv_prev_fall[w];
            const int32_t share = row == 1 ? m / 42 : m / 32;
            counts = dir == -1 ||
                     (dir == 1 && ((m != st->fv_prev[w] && share < falls) ||
                                   (lens < p[1] + ((p[8] - p[1]) >> 3) && st->fv_fall[w] > 0)));
        }
    } else if (s->search.sweep == 1 || dir == 1) {
        counts = (m / 8 < r && t[4] < f) || (m / 7 < r && t[2] < f) || m / 5 < r;
    } else {
        /* In a later sweep that does not run in direction 1, the evidence is the rise of the sweep
           before. */
        counts = m / 18 < st->fv_prev_sweep_rise[w];
    }
    if (!counts)
        return;
    ++s->track.counts[AF_COUNT_TEXTURED];
    if (upper && w < s->bottom_row_start)
        ++s->track.counts[AF_COUNT_TEXTURED_UPPER];
}

/* Peak tracking comes first and runs for non-candidates too, because the tests and counters below
   read its estimates. Every early return skips the flag and the frame counters, so a window
   dropped or held this frame adds nothing to them. */
void af_window_search(oxa_af_state* s, int32_t lens, uint32_t w)
{
    af_peak_track* tr = &s->track;
    af_sweep_stats* st = &s->sweep;
    af_track_peak(s, lens, w);
    if (s->values.fv2 != NULL)
        af_track_peak2(s, lens, w);
    if (tr->peak_position[w] < tr->peak_position_min)
        tr->peak_position_min = tr->peak_position[w];
    if (tr->peak_position[w] > tr->peak_position_max)
        tr->peak_position_max = tr->peak_position[w];

    uint32_t* const candidates = s->windows.masks[AF_MASK_CANDIDATE];
    if (af_bit_test(candidates, w)) {
        /* The return value is unused; the call matters for the rise classes it counts. */
        if (st->fv_rise[w] > 0)
            (void)af_evaluate_window(s, lens, w);
        if (!af_bit_test(tr->masks[AF_TRACK_PEAK], w)) {
            if (s->search.sweep == 2 && s->windows.direction == 1 && !af_reject_disjoint_peak(s, w))
                return;
        } else {
            af_window_reject(s, lens, w);
            if (!af_bit_test(candidates, w) || af_bit_test(s->windows.masks[AF_MASK_HOLD], w))
                return;
            /* The same floor as in af_evaluate_window: levels of 1000 and 3000 give 250, and a
               weaker window is neither classed nor selected. Selection has to precede
               count_nearness, which reads the selected mask. */
            if (st->fv_sweep_max[w] > (st->fv_p30 + st->fv_p875) >> 4) {
                af_count_fall_classes(s, w);
                (void)af_select_window(s, w);
            }
        }
    }
    af_window_flag(s, w);
    count_agreement(s, lens, w);
    count_nearness(s, lens, w);
    count_texture(s, lens, w);
    const int32_t f = (int32_t)s->values.fv1[w];
    /* The rise has stalled below P1 after an earlier clear one: at 9600 for both value and
       maximum, the present rise is under 100 and the largest was over 400. */
    if (s->windows.direction == 1 && lens < s->lens_table.position[1] && st->fv_rise[w] < f / 96 &&
        st->fv_sweep_max[w] / 24 < st->fv_rise_max[w])
        ++tr->counts[AF_COUNT_LOW_START];
}
