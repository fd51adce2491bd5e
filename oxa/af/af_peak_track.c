/* Per-window peak tracking during the search.
 *
 * While a window's focus value still rises its peak estimate follows the lens, held within one
 * and a half coarse steps behind it, and an interval [low, high] bounds where the peak can lie
 * from how fast the value is still rising. Once the value falls from its sweep maximum, the
 * three-point fit places the peak between the lens steps. A value that climbs back near its old
 * maximum drops the established peak so that the next fall fits again. */

#include <stdlib.h>

#include "oxa/af/af_internal.h"

static uint32_t ring_row(int32_t t, int32_t k)
{
    return t >= k ? (uint32_t)((t - k) % AF_HISTORY_ROWS) : 0u;
}

static int32_t ring_at(const uint32_t* ring, const oxa_af_state* s, int32_t k, uint32_t w)
{
    return (int32_t)ring[ring_row(s->frame_count, k) * s->grid.window_count + w];
}

static int32_t min_i32(int32_t a, int32_t b) { return a < b ? a : b; }
static int32_t max_i32(int32_t a, int32_t b) { return a > b ? a : b; }

/* (|a - b| x scale / div) / den in 64 bits: the share of the last travel the peak can still lie
 * beyond. A window too dim for the rise test to exclude a zero rise gives 0 (the bound sits on
 * the lens) in place of a division by zero. */
static int32_t travel_share(int32_t a, int32_t b, int64_t scale, int64_t div, int64_t den)
{
    if (den == 0)
        return 0;
    const int64_t q = llabs((int64_t)a - b) * scale / div / den;
    return (int32_t)(q > INT32_MAX ? INT32_MAX : q < INT32_MIN ? INT32_MIN : q);
}

/* The interval of a peak just fitted at p: the far side sits on the lens, or beyond the peak by
 * the share of the travel the fall allows; the near side moves with the estimate; both then
 * take in the previous position. */
static void fall_interval(int32_t* low, int32_t* high, int32_t lens, int32_t p, int32_t prev, int32_t f,
                          int32_t fall, int d)
{
    const int32_t shift = p - prev;
    const int32_t q = fall < f / 68 ? 0 : travel_share(lens, p, f / 68, 1, fall);
    if (d == -1) {
        *high = fall < f / 68 ? lens : q + p;
        *low += shift;
    } else {
        *low = fall < f / 68 ? lens : p - q;
        *high += shift;
    }
    *low = min_i32(prev, *low);
    *high = max_i32(*high, prev);
}

static af_fit_input fit_input(oxa_af_state* s, const uint32_t* ring, int first_set)
{
    af_fit_input in;
    in.value_ring = ring;
    in.position_ring = s->values.lens_history;
    in.frame_count = s->frame_count;
    in.search_flags = s->search.search_flags;
    in.previous_direction = s->search.previous_direction;
    in.direction = s->windows.direction;
    in.peak_seen = s->windows.peak_seen;
    /* The start set follows the first set only. */
    in.start_mask = first_set ? s->track.masks[AF_TRACK_START] : NULL;
    in.start_count = &s->track.start_count;
    return in;
}

/* The bound on the near side while the value has almost stopped rising: the position two frames
 * back, halfway, or the previous position, as the last two rises are smaller. */
static int32_t slow_rise_bound(int32_t older, int32_t newer, int32_t prev, int32_t two_rises, int32_t f, int d)
{
    if (two_rises < f / 68)
        return older;
    if (two_rises < f / 54)
        return d == -1 ? prev - ((newer - older) >> 1) : ((older - newer) >> 1) + prev;
    return prev;
}

void af_track_peak(oxa_af_state* s, int32_t lens, uint32_t w)
{
    af_sweep_stats* st = &s->sweep;
    af_peak_track* tr = &s->track;
    const oxa_lens_table* tb = &s->lens_table;
    const int32_t f = (int32_t)s->values.fv1[w], m = st->fv_sweep_max[w];
    const int32_t rise = st->fv_rise[w], prev_rise = st->fv_prev_rise[w];
    const int32_t prev = s->windows.prev_lens_position;
    const int d = s->windows.direction;
    const float c15 = 1.5f * (float)s->windows.coarse_step;
    uint32_t* const peak_mask = tr->masks[AF_TRACK_PEAK];

    if (st->fv_fall[w] < 1) {
        if (f == m) {
            int32_t p = s->eval.target_position[w];
            if ((d == -1 && (float)lens + c15 < (float)p) || (d == 1 && (float)p < (float)lens - c15))
                p = (int32_t)((float)lens - (float)d * c15);
            tr->peak_position[w] = p;
            const int32_t older = ring_at(s->values.lens_history, s, 2, w);
            const int32_t newer = ring_at(s->values.lens_history, s, 1, w);
            if (rise < f / 68) {
                if (d == -1)
                    tr->peak_low[w] = older < newer ? slow_rise_bound(older, newer, prev, rise + prev_rise, f, d) : prev;
                else
                    tr->peak_high[w] = newer < older ? slow_rise_bound(older, newer, prev, rise + prev_rise, f, d) : prev;
            } else {
                const int32_t q = travel_share(lens, prev, f, 68, rise);
                tr->peak_low[w] = d == -1 ? lens - q : lens;
                tr->peak_high[w] = d == -1 ? lens : lens + q;
            }
        }
        if (af_bit_test(peak_mask, w)) {
            const int32_t below = m - f, two = rise + prev_rise;
            const int32_t p = tr->peak_position[w];
            if ((f / 32 < rise && below < 8 * rise) ||
                (below < f / 24 && tb->position[5] < lens && lens < tb->position[7]) || below < f / 42 ||
                12ll * llabs((int64_t)lens - p) < (int64_t)tb->position[8] - tb->position[1] || below < 4 * rise ||
                (f / 32 < two && below < 8 * two))
                af_bit_clear(peak_mask, w);
        }
        if (af_bit_test(tr->masks[AF_TRACK_START], w) && (s->search.search_flags & AF_SEARCH_FLAG_FIRST_PASS) != 0 &&
            !af_bit_test(peak_mask, w)) {
            --tr->start_count;
            af_bit_clear(tr->masks[AF_TRACK_START], w);
        }
    } else {
        if (!af_bit_test(peak_mask, w) && m == st->fv_prev[w]) {
            const af_fit_input in = fit_input(s, s->values.fv1_history, 1);
            af_fit_result fit = {0.0f, 0.0f, 0.0f, 0};
            int32_t p = af_fit_peak(&in, s->eval.target_position[w], s->grid.window_count, w, &fit);
            if (fit.valid) {
                tr->coef_a[w] = fit.a;
                tr->coef_b[w] = fit.b;
                tr->coef_c[w] = fit.c;
                tr->fit_valid[w] = 1;
            }
            const float start = (float)st->sweep_start_position;
            if ((d == 1 && start + c15 < (float)p) || (d == -1 && (float)p < start - c15))
                p = (int32_t)(start + (float)d * c15);
            tr->peak_position[w] = p;
            fall_interval(&tr->peak_low[w], &tr->peak_high[w], lens, p, prev, f, st->fv_fall[w], d);
        }
        af_bit_set(peak_mask, w);
    }
    if (af_bit_test(peak_mask, w) &&
        (m / 54 < m - f || s->eval.window_class[w] > 3 || (m < st->fv_p30 && s->trigger != 1)))
        af_bit_set(tr->masks[AF_TRACK_PASSED], w);
}

void af_track_peak2(oxa_af_state* s, int32_t lens, uint32_t w)
{
    af_sweep_stats* st = &s->sweep;
    af_peak_track* tr = &s->track;
    const oxa_lens_table* tb = &s->lens_table;
    const int32_t f = (int32_t)s->values.fv2[w], m = st->fv2_sweep_max[w];
    const int32_t rise = st->fv2_rise[w], prev_rise = st->fv2_prev_rise[w];
    const int32_t prev = s->windows.prev_lens_position;
    const int d = s->windows.direction;
    uint32_t* const mask = tr->masks[AF_TRACK_PEAK2];

    if (st->fv2_fall[w] < 1) {
        if (f == m) {
            tr->peak2_position[w] =
                s->trigger == 3 || s->eval.window_class[w] > 3 ? s->eval.target_position[w] : lens;
            const int32_t older = ring_at(s->values.lens_history, s, 2, w);
            const int32_t newer = ring_at(s->values.lens_history, s, 1, w);
            const int32_t two = ring_at(s->values.fv2_history, s, 0, w) - ring_at(s->values.fv2_history, s, 2, w);
            if (rise < f / 68) {
                /* Positions out of order leave the bound as it was. */
                if (d == -1 && older < newer)
                    tr->peak2_low[w] = slow_rise_bound(older, newer, prev, two, f, d);
                else if (d != -1 && newer < older)
                    tr->peak2_high[w] = slow_rise_bound(older, newer, prev, two, f, d);
            } else {
                const int32_t q = travel_share(lens, prev, f, 68, rise);
                tr->peak2_low[w] = d == -1 ? lens - q : lens;
                tr->peak2_high[w] = d == -1 ? lens : lens + q;
            }
        }
        if (af_bit_test(mask, w)) {
            const int32_t below = m - f, two = rise + prev_rise;
            if ((f / 32 < rise && below < 4 * rise) || (f / 32 < two && below < 4 * two) || below < f / 68 ||
                16ll * llabs((int64_t)lens - tr->peak2_position[w]) < (int64_t)tb->position[8] - tb->position[1] ||
                below < 2 * rise)
                af_bit_clear(mask, w);
        }
        return;
    }
    if (af_bit_test(mask, w) || m != st->fv2_prev[w])
        return;
    const af_fit_input in = fit_input(s, s->values.fv2_history, 0);
    af_fit_result fit = {0.0f, 0.0f, 0.0f, 0};
    const int32_t p = af_fit_peak(&in, s->eval.target_position[w], s->grid.window_count, w, &fit);
    tr->peak2_position[w] = p;
    if (d != -1 && s->windows.peak_seen == 1) {
        tr->peak2_low[w] = min_i32(prev, tr->first_sweep_low2[w]);
        tr->peak2_high[w] = max_i32(tr->peak2_high[w], prev);
    } else {
        fall_interval(&tr->peak2_low[w], &tr->peak2_high[w], lens, p, prev, f, st->fv2_fall[w], d);
    }
    if (fit.valid)
        af_bit_set(mask, w);
}
