/* Pieces of the sweep's peak estimate: the ratio test of its curve checks and the walk that
 * moves the chosen window to a neighbour whose peak agrees. */

#include <stdlib.h>

#include "oxa/af/af_internal.h"
#include "oxa/maths/small_maths.h"

/* Tells whether a[i] / b[i], less base, lies above limit. A missing array or a zero divisor counts
   as exceeding, so the caller needs no check of its own. The quotient truncates toward zero: 250
   over 100 with base 1 gives 2 - 1 = 1, which exceeds a limit of 0 but not of 1. */
int af_ratio_exceeds(const int32_t* a, const int32_t* b, uint32_t i, int32_t base, int32_t limit)
{
    if (a == NULL || b == NULL || b[i] == 0)
        return 1;
    /* INT32_MIN / -1 is the one quotient that does not fit. */
    const int64_t q = b[i] == -1 ? -(int64_t)a[i] : (int64_t)(a[i] / b[i]);
    return q - base > limit;
}

/* Despite the name, the walk looks at the whole candidate set, not at grid neighbours. A start
   below 0 or not below n comes back unchanged. */
int32_t af_follow_peak_neighbour(oxa_af_state* s, int32_t window, uint32_t n, int32_t limit)
{
    const af_peak_track* tr = &s->track;
    const uint32_t* candidates = s->windows.masks[AF_MASK_CANDIDATE];
    const uint32_t* peaks = tr->masks[AF_TRACK_PEAK];
    if (n > s->grid.window_count)
        n = s->grid.window_count;
    int32_t current = window;
    /* Every move drops a window, so the walk ends within n moves. */
    while (current >= 0 && (uint32_t)current < n) {
        int32_t best = -1;
        int64_t best_diff = 255;
        for (uint32_t i = 0; i < n; ++i) {
            if ((int32_t)i == current || !af_bit_test(candidates, i) || !af_bit_test(peaks, i))
                continue;
            /* Only peaks at or below the current one, less than 255 away, are considered, and the
               nearest wins. From a peak at 300 with others at 310, 290 and 200, the window at 290
               is taken. */
            const int64_t diff = (int64_t)tr->peak_position[current] - tr->peak_position[i];
            if (diff >= 0 && diff < best_diff) {
                best_diff = diff;
                best = (int32_t)i;
            }
        }
        /* A peak already within limit ends the walk where it stands: with the nearest 10 away, a
           limit of 12 stays and a limit of 5 moves. */
        if (best < 0 || best_diff <= limit)
            break;
        if (af_bit_test(candidates, (uint32_t)current))
            af_window_drop(s, (uint8_t)(current / 32), (uint8_t)(current % 32));
        else
            break; /* a window outside the candidates cannot pay for a move */
        current = best;
    }
    return current;
}

/* Gates both the choice and the neighbour test, so the two judge windows alike. The rise must
   exceed 1/32 of the maximum: a maximum of 3200 needs a rise of at least 101. */
static int qualifies(const oxa_af_state* s, uint32_t w)
{
    const af_sweep_stats* st = &s->sweep;
    return af_bit_test(s->windows.masks[AF_MASK_CANDIDATE], w) && !af_bit_test(s->windows.masks[AF_MASK_HOLD], w) &&
           af_bit_test(s->track.masks[AF_TRACK_PEAK], w) && st->fv_sweep_rise[w] > st->fv_sweep_max[w] / 32 &&
           st->fv_sweep_max[w] > s->tuning.thresholds[0];
}

/* The window's weight in the choice: its confidence and how far its curve rose, the centre
 * window counting four times, the rest of the centre cross twice. */
static float choice_score(const oxa_af_state* s, uint32_t w)
{
    const af_sweep_stats* st = &s->sweep;
    /* The floor keeps a window without confidence comparable by its rise and place instead of
       scoring 0. */
    const float weight = s->eval.confidence[w] > 0.05f ? s->eval.confidence[w] : 0.05f;
    const float rise = st->fv_sweep_max[w] > 0 ? (float)st->fv_sweep_rise[w] / (float)st->fv_sweep_max[w] : 0.0f;
    const float place = (int16_t)w == s->centre_window ? 4.0f : af_window_is_centre_cross(w, s) ? 2.0f : 1.0f;
    return weight * rise * place;
}

/* A grid neighbour of c that qualified places its peak within limit of c's. */
static int neighbours_agree(const oxa_af_state* s, uint32_t c, int32_t limit, int* any)
{
    const uint32_t width = s->grid.width, n = s->grid.window_count;
    const int32_t x = (int32_t)(c % width), y = (int32_t)(c / width);
    static const int dx[4] = {-1, 1, 0, 0}, dy[4] = {0, 0, -1, 1};
    *any = 0;
    for (int i = 0; i < 4; ++i) {
        const int32_t nx = x + dx[i], ny = y + dy[i];
        if (nx < 0 || ny < 0 || nx >= (int32_t)width)
            continue;
        const uint32_t w = (uint32_t)ny * width + (uint32_t)nx;
        /* The bound also skips cells below the last row. When nothing qualifies, any stays 0,
           which lets the caller tell a lack of evidence from disagreement. */
        if (w >= n || !qualifies(s, w))
            continue;
        *any = 1;
        if (llabs((int64_t)s->track.peak_position[w] - s->track.peak_position[c]) <= limit)
            return 1;
    }
    return 0;
}

/* Only ever sets use_second_values and leaves it untouched otherwise. */
static void second_set_decision(oxa_af_state* s, uint32_t c)
{
    const af_peak_track* tr = &s->track;
    const int32_t* t = s->lens_table.position;
    const int64_t span = llabs((int64_t)t[8] - t[1]);
    const float w = af_lens_position_weight(s->lens_table, tr->peak_position[c], 0.4f);
    const float reach = (float)llabs((int64_t)t[9] - t[1]) / (18.0f * w);
    const int64_t moved = llabs((int64_t)tr->peak_position[c] - tr->prev_peak_position[c]);
    /* The peak must have moved less than reach since its previous position: with t[9] - t[1] = 900
       and w = 1, less than 50. */
    if (s->values.fv2 == NULL || !(reach > (float)moved))
        return;
    /* One peak range starts lower and ends no lower than the other, whichever set it belongs to. */
    if ((tr->peak2_low[c] < tr->peak_low[c] && tr->peak2_high[c] >= tr->peak_high[c]) ||
        (tr->peak_low[c] < tr->peak2_low[c] && tr->peak_high[c] >= tr->peak2_high[c])) {
        s->search.use_second_values = 1;
        return;
    }
    /* While either curve still stands at its maximum this frame, the position tests below are not
       applied. */
    if ((int32_t)s->values.fv2[c] == s->sweep.fv2_max[c] || (int32_t)s->values.fv1[c] == s->sweep.fv_sweep_max[c])
        return;
    const uint32_t four[4] = {(uint32_t)tr->peak_position[c], (uint32_t)tr->prev_peak_position[c],
                              (uint32_t)tr->peak2_position[c], (uint32_t)tr->prev_peak2_position[c]};
    uint32_t work[5];
    const int64_t r0 = (int32_t)median_select(four, work, 0, 4, 0), r2 = (int32_t)median_select(four, work, 0, 4, 2);
    const int64_t r3 = (int32_t)median_select(four, work, 0, 4, 3);
    const int64_t moved2 = llabs((int64_t)tr->peak2_position[c] - tr->prev_peak2_position[c]);
    /* With span 720 the last test's bounds are 30, 11 and 20. Peaks at 400 (before 380) and 385
       (before 360) give 400 - 360 = 40, 400 - 385 = 15 and 385 - 385 = 0, so the second set is
       used. */
    if (moved2 < moved || (af_bit_test(tr->masks[AF_TRACK_PEAK2], c) && tr->peak2_position[c] < tr->peak_position[c]) ||
        (r3 == tr->peak_position[c] && r3 - r0 > span / 24 && r3 - r2 >= span / 64 &&
         tr->peak2_position[c] - r2 <= span / 36))
        s->search.use_second_values = 1;
}

/* Returns 1 with a window chosen, 0 with chosen_window at -1. */
int af_estimate_peak(oxa_af_state* s, int32_t p)
{
    (void)p;
    const uint32_t n = s->grid.window_count;
    int32_t chosen = -1;
    float best = 0.0f;
    uint32_t count = 0;
    for (uint32_t w = 0; w < n; ++w) {
        if (!qualifies(s, w))
            continue;
        ++count;
        const float score = choice_score(s, w);
        /* On equal scores the lower index stays. */
        if (chosen < 0 || score > best) {
            best = score;
            chosen = (int32_t)w;
        }
    }
    s->search.estimate_count = (uint16_t)count;
    if (chosen < 0) {
        /* Repeated calls after the stop must not count the same failure again. */
        if (!s->search.search_stop) {
            s->search.search_stop = 1;
            s->search_conclusive = 0;
            if (s->search.unsuccessful_ends < UINT8_MAX)
                ++s->search.unsuccessful_ends;
        }
        s->search.chosen_window = -1;
        return 0;
    }
    if (count > 2) {
        const int32_t* t = s->tuning.thresholds;
        const float k = s->light_class >= 0 ? s->b.tail->sharpness_factor[s->light_class % AF_LIGHT_CLASSES]
                                            : AF_EXPECTED_RATIO;
        const int32_t f = s->sweep.fv_sweep_max[chosen];
        float share = t[6] != t[5] ? (float)((int64_t)f - t[5]) / (float)((int64_t)t[6] - t[5]) : 0.0f;
        share = share < 0.0f ? 0.0f : share > 1.0f ? 1.0f : share;
        /* Stronger curves get a tighter limit. With t[5] = 1000, t[6] = 3000 and f = 2000, share
           is 0.5 and tolerance 0.3; k = 1 and a coarse step of 45 give 13 + 1 = 14. */
        float tolerance = 0.5f - 0.4f * share;
        tolerance = tolerance < 0.1f ? 0.1f : tolerance;
        const int32_t limit = (int32_t)(tolerance * k * (float)s->windows.coarse_step) + 1;
        int any = 0;
        /* The walk starts only when qualified neighbours exist and none agrees. It tests just the
           candidate and peak bits, so it may end on a window that did not qualify above. */
        if (!neighbours_agree(s, (uint32_t)chosen, limit, &any) && any)
            chosen = af_follow_peak_neighbour(s, chosen, n, limit);
    }
    /* Stored after the walk, so the second-set decision judges the final window. */
    s->search.chosen_window = chosen;
    second_set_decision(s, (uint32_t)chosen);
    return 1;
}
