/* Focus-value history and window changes.
 *
 * Seven frames of every window's focus value, luma and lens position are kept so that the
 * searches can see a focus curve being traced. Each frame the per-window changes since the last
 * frame are derived (a zero change is stored as 1 so that its sign never reads as "no data"),
 * the windows are binned into six focus levels, and windows that hold a saturated highlight are
 * marked: a specular highlight grows while it blurs, which a contrast search mistakes for a
 * peak, so such windows leave the search while it runs. */

#include <stdlib.h>
#include <string.h>

#include "oxa/af/af_internal.h"
#include "oxa/maths/small_maths.h"

/* The row i frames older than the newest. */
static uint32_t history_row(int32_t frame_count, int32_t i)
{
    /* An age that reaches before frame 0 falls back to row 0. With seven rows, frame 9 at age 3
       gives row 6, while frame 1 at age 3 gives row 0. */
    return frame_count >= i ? (uint32_t)((frame_count - i) % AF_HISTORY_ROWS) : 0u;
}

static int32_t nonzero(int32_t v) { return v == 0 ? 1 : v; }

/* Signed change in 1/1024 of the current value, truncated towards zero. A rise from 100 to 150
   gives 50 / 150 x 1024 = 341. A current value of 0 gives 0, which avoids the division. */
static int32_t relative_change(int32_t delta, uint32_t value)
{
    return value == 0 ? 0 : (int32_t)((float)delta / (float)value * 1024.0f);
}

int32_t af_focus_level_histogram(af_focus_values* v, oxa_af_state* s, uint32_t window, uint8_t word, uint8_t bit)
{
    if (window >= s->grid.window_count)
        return QV_ERR_ARGUMENT;
    const int32_t* t = s->tuning.thresholds;
    const int32_t fv = (int32_t)v->fv1[window];
    /* T3 is not used here. A value equal to a threshold belongs to the level above it. */
    const uint32_t level = fv < t[2] ? 0u : fv < t[4] ? 1u : fv < t[5] ? 2u : fv < t[6] ? 3u : fv < t[7] ? 4u : 5u;
    ++s->changes.level_histogram[level];
    if ((s->windows.masks[AF_MASK_CANDIDATE][word] >> bit) & 1u)
        ++s->candidates.level_histogram_candidates[level];
    return 0;
}

/* Marks the window when all three gates pass, then may also take it out of the candidates. Returns
   0 on every path, so the result shows only in the masks and marked_count. */
int32_t af_highlight_window_check(af_focus_values* v, oxa_af_state* s, uint32_t w, uint8_t word, uint8_t bit,
                                  uint32_t a, uint32_t b, uint32_t c)
{
    const uint32_t sat_max = v->sat_max[w], sat_mean = v->sat_mean[w];
    /* A peak of 30 with a mean of 4 stops here: the mean is too low for the paired test and
       neither value is high enough alone. */
    if (!((sat_max > 25u && sat_mean > 5u) || sat_max >= 77u || sat_mean >= 11u))
        return 0;
    if (!(v->luma_at_sat_max[w] > b ||
          (v->sat_at_luma_max[w] * 10u > 512u && v->luma_at_sat_max[w] < v->luma_max[w] && v->luma_max[w] > a)))
        return 0;
    if (!(v->fv1_at_luma_max[w] < c))
        return 0;
    uint32_t* marked = s->windows.masks[AF_MASK_MARKED];
    /* The count grows only when the bit is newly set, so a window marked over several frames
       counts once. */
    if (((marked[word] >> bit) & 1u) == 0) {
        marked[word] |= 1u << bit;
        ++s->windows.marked_count;
    }
    const uint32_t status = s->results->status;
    /* The mark stands in any status, but a candidate is removed only during a sweep or
       verification. */
    if (!((status == QV_OXA_AF_STATUS_SWEEP || status == QV_OXA_AF_STATUS_VERIFY) && s->trigger != 1 &&
          !s->grid.region_from_statistics && s->range_word != 1))
        return 0;
    const int32_t t4 = s->tuning.thresholds[4];
    const int strong = (sat_max * 10u > 2304u && sat_mean * 10u > 256u) ||
                       (sat_max * 10u > 1280u && sat_mean * 11u > 256u && s->trigger == 3) ||
                       (sat_max * 10u > 1536u && sat_mean * 100u > 1792u && (int32_t)v->fv1[w] < t4);
    /* The window stays a candidate only if its mean saturation is at most 32, neither saturation
       pair is reached, and its luma moved by no more than 1/18. The caller must have stored this
       frame's luma_change first. */
    if (sat_mean * 8u < 257u && !(sat_max * 3u > 512u && sat_mean * 9u > 256u) && !strong &&
        !(s->changes.luma_change[w] > (int32_t)(v->luma_sum[w] / 18u)))
        return 0;
    s->windows.masks[AF_MASK_CANDIDATE][word] &= ~(1u << bit);
    return 0;
}

void af_window_history_update(af_focus_values* v, oxa_af_state* s)
{
    const uint32_t n = s->grid.window_count;
    af_window_changes* d = &s->changes;
    uint32_t rows[4];
    for (int32_t i = 0; i < 4; ++i)
        rows[i] = history_row(s->frame_count, i) * n;
    const uint32_t newest = rows[0], older = rows[1];
    uint64_t fv_sum = 0;
    int64_t rel_sum = 0;
    /* The counts are the frame's: between searches nothing else clears them. */
    s->windows.candidate_count = 0;
    s->windows.unmarked_candidate_count = 0;
    for (uint32_t w = 0; w < n; ++w) {
        const uint8_t word = (uint8_t)(w / 32u), bit = (uint8_t)(w % 32u);
        v->fv1_history[newest + w] = v->fv1[w];
        v->luma_history[newest + w] = v->luma_sum[w];
        v->lens_history[newest + w] = (uint32_t)s->last_lens_position;
        /* The newest row is written before this read. At frame 0 both rows are row 0, so the
           previous value equals the current one and the stored change becomes 1. */
        d->fv1_prev[w] = v->fv1_history[older + w];
        d->luma_prev[w] = v->luma_history[older + w];
        fv_sum += v->fv1[w];
        uint32_t spread = s->counters.fv1_spread_max[w];
        /* Takes the largest difference among the six pairs of the four newest frames. Values 100,
           130, 90 and 120 give 40. The stored spread is the starting point, so it can only grow
           here. */
        for (int i = 0; i < 4; ++i)
            for (int j = i + 1; j < 4; ++j) {
                const uint32_t x = v->fv1_history[rows[i] + w], y = v->fv1_history[rows[j] + w];
                const uint32_t diff = x > y ? x - y : y - x;
                if (diff > spread)
                    spread = diff;
            }
        s->counters.fv1_spread_max[w] = spread;
        /* Last frame's change must be saved before the lines below overwrite it. */
        d->fv1_delta_prev[w] = d->fv1_delta[w];
        d->fv1_drop_prev[w] = d->fv1_drop[w];
        /* The unsigned difference wraps and the cast restores its sign: 500 to 480 gives a delta
           of -20 and a drop of 20. An unchanged value leaves both at 1. */
        d->fv1_delta[w] = nonzero((int32_t)(v->fv1[w] - d->fv1_prev[w]));
        d->fv1_drop[w] = nonzero((int32_t)(d->fv1_prev[w] - v->fv1[w]));
        if (v->fv2 != NULL) {
            v->fv2_history[newest + w] = v->fv2[w];
            d->fv2_prev[w] = v->fv2_history[older + w];
            d->fv2_delta_prev[w] = d->fv2_delta[w];
            d->fv2_delta[w] = nonzero((int32_t)(v->fv2[w] - d->fv2_prev[w]));
            d->fv2_drop[w] = nonzero((int32_t)(d->fv2_prev[w] - v->fv2[w]));
            d->fv2_rel[w] = relative_change(d->fv2_delta[w], v->fv2[w]);
        }
        d->luma_change_prev[w] = d->luma_change[w];
        d->luma_change[w] = (int32_t)(v->luma_sum[w] > d->luma_prev[w] ? v->luma_sum[w] - d->luma_prev[w]
                                                                         : d->luma_prev[w] - v->luma_sum[w]);
        d->fv1_rel[w] = relative_change(d->fv1_delta[w], v->fv1[w]);
        rel_sum += d->fv1_rel[w];
        af_focus_level_histogram(v, s, w, word, bit);
        if (v->sat_max[w] != 0 && s->assist_requested == 0)
            af_highlight_window_check(v, s, w, word, bit, 32, 128, 8192);
        /* Tested after the highlight check, so a window removed there is already missing from this
           frame's counts. */
        if ((s->windows.masks[AF_MASK_CANDIDATE][word] >> bit) & 1u) {
            ++s->windows.candidate_count;
            if (((s->windows.masks[AF_MASK_MARKED][word] >> bit) & 1u) == 0)
                ++s->windows.unmarked_candidate_count;
        }
    }
    d->fv1_rel_mean = (int32_t)(rel_sum / (int64_t)n);
    d->fv1_mean = (uint32_t)(fv_sum / n);
    const uint32_t status = s->results->status;
    /* In any other status the source stays null and both percentiles keep their earlier values. */
    const uint32_t* source = NULL;
    if (status == QV_OXA_AF_STATUS_SWEEP || status == QV_OXA_AF_STATUS_VERIFY)
        source = s->candidates.reference_values;
    else if (status == QV_OXA_AF_STATUS_IDLE)
        source = v->fv1;
    if (source != NULL) {
        /* For 15 windows the ranks passed are 4 and 13, as the products 4.5 and 13.125 are
           truncated. */
        d->fv1_p30 = median_select(source, s->scratch, 0, n, (uint32_t)(0.3 * n));
        d->fv1_p875 = median_select(source, s->scratch, 0, n, (uint32_t)(0.875 * n));
    }
}

/* Compares the values with the row the history update filled when frame_count was one lower. One
   differing window is enough for 1, and so is a value of 0, so 0 needs every window unchanged and
   nonzero, or no values at all. It also drops the second-plane arrays when that plane is absent. */
uint8_t af_statistics_are_new(af_focus_values* v, oxa_af_state* s)
{
    if (v == NULL)
        return 0;
    if (v->fv2 == NULL)
        af_drop_plane_2_arrays(s);
    const uint32_t n = s->grid.window_count;
    const uint32_t row = (s->frame_count > 0 ? (uint32_t)((s->frame_count - 1) % AF_HISTORY_ROWS) : 0u) * n;
    for (uint32_t w = 0; w < n; ++w)
        if (v->fv1[w] != v->fv1_history[row + w] || v->fv1[w] == 0)
            return 1;
    return 0;
}
