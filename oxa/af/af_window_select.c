/* Selection of windows whose peak estimate can be trusted, and the per-window flag.
 *
 * A window past its peak enters the selected list, kept in descending order of peak position,
 * once five tests agree: its two focus-value sets place the peak alike, the peak repeats the
 * first sweep's, the value rose and fell by enough for the distances involved, and the window
 * is not one of too many marked ones. */

#include "oxa/af/af_internal.h"

static int64_t abs64(int64_t x) { return x < 0 ? -x : x; }

/* Tests the whole mask word, not the window's own bit: for window 40, a confirmed window anywhere
   from 32 to 63 makes this false. */
static int confirm_word_clear(const oxa_af_state* s, uint32_t w)
{
    return s->track.masks[AF_TRACK_CONFIRM][w / 32u] == 0;
}

/* |a - b| / q clamped to [1, 2.5]; a zero span gives 1. */
static float distance_factor(int64_t a, int64_t b, float q)
{
    /* Written as a negation so that a negative span or a NaN also yields 1. With q = 250, a
       distance of 500 gives 2, and one of 1000 is held at 2.5. */
    if (!(q > 0.0f))
        return 1.0f;
    const float x = (float)abs64(a - b) / q;
    return x < 1.0f ? 1.0f : x > 2.5f ? 2.5f : x;
}

int af_peaks_agree(const oxa_af_state* s, uint32_t w)
{
    const af_peak_track* tr = &s->track;
    if (s->values.fv2 == NULL)
        return 1;
    const int64_t span = (int64_t)s->lens_table.position[8] - s->lens_table.position[1];
    /* At weight 1, k is 18, so with a span of 900 the two peaks may lie up to 50 apart. Beyond
       that, overlapping intervals still count as agreement, and disjoint ones pass only with the
       start bit. */
    const int64_t k = (uint8_t)(18.0f * af_lens_position_weight(s->lens_table, tr->peak_position[w], 0.4f));
    const int64_t gap = (int64_t)tr->peak2_position[w] - tr->peak_position[w];
    if (span >= gap * k && span > -gap * k)
        return 1;
    if (!(tr->peak2_high[w] < tr->peak_low[w]) && !(tr->peak_high[w] < tr->peak2_low[w]))
        return 1;
    return af_bit_test(tr->masks[AF_TRACK_START], w);
}

/* Overlapping intervals are enough. Disjoint ones need peaks within a 22nd of the span, which is
   30 for a span of 660. */
int af_peak_repeats(const oxa_af_state* s, uint32_t w)
{
    const af_peak_track* tr = &s->track;
    if (tr->first_sweep_high[w] < tr->peak_low[w] || tr->peak_high[w] < tr->first_sweep_low[w])
        return abs64((int64_t)tr->peak_position[w] - tr->first_sweep_peak[w]) <=
               abs64((int64_t)s->lens_table.position[8] - s->lens_table.position[1]) / 22;
    return 1;
}

/* Any one test suffices. s2 grows with the distance from the sweep's start to the peak, so a
   longer climb must show a larger rise: at m = 1000 the first bar is 200 for s2 = 1 and 400 for s2
   = 2. */
int af_fall_confirms(const oxa_af_state* s, uint32_t w, float s2)
{
    const af_sweep_stats* st = &s->sweep;
    const float m = (float)st->fv_sweep_max[w];
    const float sweep_rise = (float)st->fv_sweep_rise[w];
    const uint8_t flag_d = s->eval.ratio_low_hold[w];
    if (s2 * m / 5.0f < sweep_rise)
        return 1;
    /* The whole value must equal 1 here, while af_window_flag looks at the low bit only. */
    if (st->flag_bits[w] == 1) {
        if ((float)st->fv_max[w] / 18.0f < (float)st->fv_prev_sweep_rise[w])
            return 1;
        if (s2 * m / 32.0f < m - (float)st->fv_min[w] && st->fv_fall[w] > 0 &&
            !(flag_d && s->values.fv2 != NULL) && s->search.sweep == 1 && confirm_word_clear(s, w))
            return 1;
        if (s2 * m / 54.0f < sweep_rise &&
            (flag_d == 0 || s->grid.region_from_statistics || s->trigger == 1 || s->search.scene_kind < 3))
            return 1;
    }
    return s->eval.ratio_mid[w] && (st->fv_sweep_rise[w] > 0 || s->trigger == 3);
}

int af_drop_confirms(const oxa_af_state* s, uint32_t w, float s3)
{
    const af_sweep_stats* st = &s->sweep;
    const int32_t* p = s->lens_table.position;
    const float m = (float)st->fv_sweep_max[w];
    const int32_t f = (int32_t)s->values.fv1[w];
    const float below = m - (float)f;
    const uint8_t run = s->eval.window_class[w];
    const uint8_t flag_c = s->eval.ratio_low[w], flag_d = s->eval.ratio_low_hold[w];
    /* At m = 4200 and s3 = 1, a drop above 840 passes alone and one above 100 needs a clear flag_d
       or a low scene kind. The next test goes down to about 61 but asks for other support. */
    if ((s->eval.confidence[w] > 0.5f && run != 0) || below > s3 * m / 5.0f || s->trigger == 3 ||
        (s3 * m / 42.0f < below && (flag_d == 0 || s->search.scene_kind < 3)))
        return 1;
    if (s3 * m / 68.0f < below && (s->grid.region_from_statistics || s->trigger == 1 || flag_c == 0 ||
                                   (s->search.sweep == 1 && confirm_word_clear(s, w))))
        return 1;
    /* The previous frame was the search maximum and most windows still take part. */
    if ((int64_t)st->fv_fall[w] == (int64_t)st->fv_max[w] - f &&
        s->windows.candidate_count >= s->grid.two_thirds && (float)st->fv_p30 < m) {
        if (s->search.scene_kind > 1 && s->values.fv2 != NULL)
            return 0;
        return s->windows.direction == -1 || s->last_lens_position < p[1] || s3 * m / 54.0f < below;
    }
    return 0;
}

/* Only marked windows can fail, and only while unmarked candidates exceed a third of the grid.
   Then the window needs a wide value range, or an empty best_window with fewer than half the
   windows still candidates. */
int af_window_counts_allow(const oxa_af_state* s, uint32_t w, float s1)
{
    if (!af_bit_test(s->windows.masks[AF_MASK_MARKED], w))
        return 1;
    if (s->windows.unmarked_candidate_count <= s->grid.third)
        return 1;
    const float top = (float)s->sweep.fv_max[w];
    return (s->track.best_window == -1 && s->windows.candidate_count < s->grid.half) ||
           s1 * top / 7.0f < top - (float)s->sweep.fv_min[w];
}

uint8_t af_select_window(oxa_af_state* s, uint32_t w)
{
    af_peak_track* tr = &s->track;
    const int32_t* p = s->lens_table.position;
    const float q = (float)((int64_t)p[9] - p[1]) * 0.25f;
    /* Clamped up to P1, so travel below P1 does not add to the distances s1 and s3 are made from. */
    const int64_t last = s->last_lens_position > p[1] ? s->last_lens_position : p[1];
    const int64_t start = s->sweep.sweep_start_position, peak = tr->peak_position[w];
    const float s1 = distance_factor(last, start, q);
    const float s2 = distance_factor(peak, start, q);
    const float s3 = distance_factor(last, peak, q);
    /* ratio_low can replace agreement between the two value sets, but none of the other four
       tests. */
    if (!(af_peaks_agree(s, w) || s->eval.ratio_low[w]) || !af_peak_repeats(s, w) || !af_fall_confirms(s, w, s2) ||
        !af_drop_confirms(s, w, s3) || !af_window_counts_allow(s, w, s1))
        return 0;
    if (!(af_bit_test(tr->masks[AF_TRACK_CONFIRM], w) || s->search.sweep == 1 ||
          af_bit_test(tr->masks[AF_TRACK_START], w)))
        return 0;
    /* The list holds one entry per window of the grid. */
    const uint32_t count = tr->selected_count;
    /* Leaving here, before best_window or the mask changes, keeps the list and its companions in
       step and the shift below within the grid's entries. */
    if (count >= s->grid.window_count)
        return 0;
    uint32_t at = 0;
    if (tr->best_window == -1) {
        tr->best_window = (int32_t)w;
    } else {
        /* Equal positions go behind the existing ones: a peak of 500 joins 700, 500 at index 2.
           The strict comparison below likewise leaves best_window alone on a tie. */
        while (at < count && tr->selected_positions[at] >= peak)
            ++at;
        if (peak > tr->peak_position[tr->best_window])
            tr->best_window = (int32_t)w;
    }
    /* Runs from the tail down so that no entry is overwritten before it has moved. Both arrays
       shift together because they share an index. */
    for (uint32_t i = count; i > at; --i) {
        tr->selected_positions[i] = tr->selected_positions[i - 1];
        tr->selected_windows[i] = tr->selected_windows[i - 1];
    }
    tr->selected_positions[at] = (int32_t)peak;
    tr->selected_windows[at] = (int32_t)w;
    af_bit_set(tr->masks[AF_TRACK_SELECTED], w);
    ++tr->selected_count;
    return 1;
}

/* Between the set and clear conditions the flag keeps its state from earlier frames. Only a
   cleared low bit in flag_bits resets it unconditionally. */
void af_window_flag(oxa_af_state* s, uint32_t w)
{
    uint32_t* const mask = s->track.masks[AF_TRACK_FLAG];
    const af_sweep_stats* st = &s->sweep;
    const uint8_t run = s->eval.window_class[w], flag_c = s->eval.ratio_low[w];
    if ((st->flag_bits[w] & 1u) == 0) {
        af_bit_clear(mask, w);
        return;
    }
    const int32_t m = st->fv_sweep_max[w];
    /* Equality with m means the window stands at its sweep maximum now. Class 1 then suffices,
       while a higher class needs ratio_low clear and, at m = 1200, a sweep rise above 100. */
    if (s->eval.ratio_high[w] || run == 4 ||
        (m == (int32_t)s->values.fv1[w] &&
         (run == 1 || (run > 1 && flag_c == 0 && m / 12 < st->fv_sweep_rise[w]))))
        af_bit_set(mask, w);
    else if (run == 0 && flag_c)
        af_bit_clear(mask, w);
}
