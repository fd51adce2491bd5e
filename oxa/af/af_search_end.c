/* How a search ends: on its peak, failed or idle, and the fine approach that follows a peak
 * while a capture is in progress. Every ending writes the status and a lens position. */

#include <math.h>
#include <stdlib.h>

#include "oxa/af/af_internal.h"

static void third_step(oxa_af_state* s, int32_t p)
{
    const int32_t third = s->windows.coarse_step / 3;
    s->search.fine_step = third > 1 ? third : 1;
    s->results->lens_position = p - s->windows.direction * s->search.fine_step;
}

void af_fine_approach(oxa_af_state* s, int32_t p)
{
    const int8_t sign = af_fine_step_plan(s, p);
    s->windows.direction *= sign < 0 ? 1 : -1;
    s->results->lens_position = p - s->windows.direction * s->search.fine_step;
    s->results->lens_move = 1;
}

void af_fine_approach_step(oxa_af_state* s, int32_t p)
{
    if (s->search.fine_steps_left > 0)
        --s->search.fine_steps_left;
    s->results->lens_position = p - s->windows.direction * s->search.fine_step;
    s->results->lens_move = 1;
}

int af_search_failed(const oxa_af_state* s)
{
    if (s->trigger == 1 && ((float)s->trigger_hold > 0.8f * (float)s->tuning.limit ||
                            (s->last_trigger == 2 && !s->grid.region_from_input)))
        return 1;
    return s->search.unsuccessful_ends != 0 && s->search.unsuccessful_ends >= s->tuning.constant_2;
}

static uint32_t brightness(const oxa_af_state* s) { return s->brightness_ring[(uint32_t)s->frame_count % 4u]; }

/* The failure test holds: failed, the lens parked at infinity. */
static int failed_at_infinity(oxa_af_state* s)
{
    if (!af_search_failed(s))
        return 0;
    s->search_conclusive = 1;
    s->results->status = QV_OXA_AF_STATUS_FAILED;
    s->results->lens_position = s->lens_table.position[1];
    return 1;
}

void af_search_stopped(oxa_af_state* s, int32_t p)
{
    qv_oxa_af_results* r = s->results;
    const int32_t* t = s->lens_table.position;
    const int d = s->windows.direction;
    if (s->search_conclusive) {
        r->status = QV_OXA_AF_STATUS_FOCUSED;
        if (s->search.chosen_window < 0) {
            if (d == 1 && s->trigger == 3)
                af_fine_approach(s, p);
            else
                r->lens_position = p;
        } else if (s->trigger == 3) {
            af_fine_approach(s, p);
        } else {
            r->lens_position = af_chosen_peak(s, p);
        }
    } else if (!failed_at_infinity(s)) {
        r->status = QV_OXA_AF_STATUS_IDLE;
        if (d == -1 && s->search.sweep != 1) {
            s->windows.direction = 1;
            if (s->trigger == 3) {
                s->search.fine_steps_left = 6;
                third_step(s, p);
            } else {
                r->lens_position = s->prev_lens_position;
            }
        } else if (d == -1) {
            if (s->trigger == 3 && p >= t[3]) {
                s->search.fine_steps_left = p >= t[4] && brightness(s) < 301u ? 3 : 1;
                s->windows.direction = 1;
                third_step(s, p);
            } else if (s->trigger == 3) {
                r->lens_position = p;
            } else {
                r->lens_position = s->prev_lens_position;
            }
        } else if (s->trigger != 3) {
            r->lens_position = p >= t[1] ? p : s->prev_lens_position;
        } else {
            s->search.fine_steps_left = 1;
            if (p <= t[1])
                s->windows.direction = -1;
            third_step(s, p);
        }
    }
    r->lens_move = 1;
}

void af_sweep_no_peak(oxa_af_state* s, int32_t p)
{
    qv_oxa_af_results* r = s->results;
    const int32_t* t = s->lens_table.position;
    if (s->trigger == 3) {
        (void)af_estimate_peak(s, p);
        af_fine_approach(s, p);
        r->status = s->search_conclusive ? QV_OXA_AF_STATUS_FOCUSED : QV_OXA_AF_STATUS_IDLE;
    } else if (s->search_conclusive) {
        r->status = QV_OXA_AF_STATUS_FAILED;
        r->lens_position = s->prev_lens_position;
    } else if (!failed_at_infinity(s)) {
        r->status = QV_OXA_AF_STATUS_IDLE;
        const int32_t k = s->search.trend_count;
        if (s->windows.direction == -1)
            r->lens_position =
                k == 2 || k == 1 || k == -1 || (k == 0 && s->windows.peak_seen) ? s->prev_lens_position : p;
        else if (p > t[1])
            r->lens_position = p;
        else
            r->lens_position = p > t[0] + ((t[1] - t[0]) >> 1) ? p : s->prev_lens_position;
    }
    r->lens_move = 1;
}

static int32_t steps_to(int32_t p, int32_t q, int32_t fine)
{
    return af_round(fabsf((float)((int64_t)p - q)) / (float)fine);
}

int8_t af_fine_step_plan(oxa_af_state* s, int32_t p)
{
    const int32_t* t = s->lens_table.position;
    const int32_t quarter = s->windows.coarse_step >> 2;
    int32_t fine = quarter > 1 ? quarter : 1;
    s->search.fine_step = fine;
    int8_t sign = 1;
    int32_t n = 0;
    const int dim = brightness(s) < 121u && p >= t[5];
    if (s->search.chosen_window >= 0) {
        if (s->search_conclusive) {
            const int32_t q = af_chosen_peak(s, p);
            sign = ((int64_t)p - q) * ((int64_t)p - s->prev_lens_position) < 1 ? -1 : 1;
            n = steps_to(p, q, fine);
        } else if (s->windows.direction == -1) {
            n = p < t[3] && 2u * s->track.counts[AF_COUNT_PEAK_NEAR] < s->windows.candidate_count
                    ? 1
                    : steps_to(p, s->track.peak_position[s->search.chosen_window], fine);
        }
    } else if (s->windows.direction == -1) {
        n = dim ? 6 : 3;
    } else if (p >= t[1]) {
        if (s->search.reference_peak < 1)
            n = dim ? 6 : 1;
        else if (s->search.reference_peak < p)
            n = steps_to(p, s->search.reference_peak, fine);
        s->windows.direction = -s->windows.direction;
    } else {
        n = 1;
    }
    if (n <= 0) {
        s->search.fine_steps_left = 0;
        s->search.fine_step = 0;
    } else if (n > 6) {
        s->search.fine_step = af_round((float)fine * (float)n / 6.0f);
        s->search.fine_steps_left = 6;
    } else {
        s->search.fine_steps_left = (uint8_t)n;
    }
    return sign;
}
