/* Peak-side and turn tests of the sweeps.
 *
 * A frame sees a peak side when enough candidate windows that rose to a peak during the pass
 * fall from it this frame, while none of the centre cross, which carries the most weight, is
 * still rising clearly: the sweep has passed the peak the scene is focused on. Windows that fall
 * from the start of the pass without having risen say the peak lies behind: on the first pass
 * that is a turn. */

#include "oxa/af/af_internal.h"

/* min(k, f x candidates), the share a count must exceed. */
static float share(const oxa_af_state* s, uint32_t k, float f)
{
    const float c = f * (float)s->windows.candidate_count;
    return (float)k < c ? (float)k : c;
}

void af_side_counts_get(const oxa_af_state* s, af_side_counts* out)
{
    const af_sweep_stats* st = &s->sweep;
    const uint32_t n = s->grid.window_count;
    out->passed = out->behind = out->rising = out->key_rising = 0;
    /* Cleared when the centre window shows a curve above the floor. */
    out->centre_unseen = s->centre_window >= 0 && (uint32_t)s->centre_window < n &&
                         af_bit_test(s->windows.masks[AF_MASK_CANDIDATE], (uint32_t)s->centre_window);
    for (uint32_t w = 0; w < n; ++w) {
        if (!af_bit_test(s->windows.masks[AF_MASK_CANDIDATE], w) || af_bit_test(s->windows.masks[AF_MASK_HOLD], w))
            continue;
        const int32_t f = (int32_t)s->values.fv1[w], m = st->fv_sweep_max[w];
        /* A window that never rose above the noise floor of the ladder shows no curve. */
        if (m <= s->tuning.thresholds[0])
            continue;
        /* Near the floor the noise moves a window by a good part of its value: only a window that
         * lost half its maximum has fallen there. */
        const int32_t lost = m > 2 * s->tuning.thresholds[0] ? m / 32 : m / 2;
        const int falls = st->fv_fall[w] > f / 68 && (int64_t)m - f > lost;
        const int rose = st->fv_sweep_rise[w] > m / 32;
        if (falls && rose)
            ++out->passed;
        else if (falls)
            ++out->behind;
        if ((int16_t)w == s->centre_window)
            out->centre_unseen = 0;
        if (s->peak.window_state[w] == 1) {
            ++out->rising;
            if (af_window_is_centre_cross(w, s) && st->fv_rise[w] > f / 32)
                ++out->key_rising;
        }
    }
}

static int passed_side(const oxa_af_state* s, const af_side_counts* k)
{
    return (float)k->passed > share(s, s->grid.quarter, 0.5f) && k->key_rising == 0 && !k->centre_unseen;
}

/* Behind needs the centre window's curve too: windows that fall from the start while the centre
 * shows nothing yet are a background beside a subject the lens has not reached. */
static int behind_side(const oxa_af_state* s, const af_side_counts* k)
{
    return (float)k->behind > share(s, s->grid.third, 0.5f) && k->behind > k->passed && !k->centre_unseen;
}

int af_at_range_end(const oxa_af_state* s, int32_t p)
{
    const int32_t* t = s->lens_table.position;
    const int32_t top = s->optics.lens_max - s->optics.lens_offset;
    const int64_t close = (int64_t)(t[9] > t[8] ? t[9] : t[8]) + s->windows.coarse_step;
    const int64_t end = close < top ? close : top;
    const int32_t low = t[0] > 0 ? t[0] : 0;
    return (s->windows.direction == -1 && p >= end) || (s->windows.direction == 1 && p <= low);
}

uint16_t af_peak_side_forward(oxa_af_state* s, int32_t p)
{
    af_side_counts k;
    af_side_counts_get(s, &k);
    uint16_t bits = 0;
    if (p < s->lens_table.position[1] && (float)(k.passed + k.behind) > share(s, s->grid.quarter, 0.5f) &&
        k.key_rising == 0)
        bits |= AF_SIDE_LOW_END;
    if (passed_side(s, &k))
        bits |= AF_SIDE_PASSED;
    if (behind_side(s, &k))
        bits |= AF_SIDE_BEHIND;
    return bits;
}

int af_peak_side_backward(oxa_af_state* s, int32_t p)
{
    af_side_counts k;
    af_side_counts_get(s, &k);
    return passed_side(s, &k) || behind_side(s, &k) || af_at_range_end(s, p);
}

/* The turn: the peak lies behind the first pass, or the lens reached the end of its range. */
static int turn(const oxa_af_state* s, int32_t p)
{
    if (s->search.sweep != 1)
        return 0;
    af_side_counts k;
    af_side_counts_get(s, &k);
    return (behind_side(s, &k) && !passed_side(s, &k)) || af_at_range_end(s, p);
}

int af_peak_side_confirm(oxa_af_state* s, int32_t p, uint16_t forward_bits)
{
    if (s->results->status == QV_OXA_AF_STATUS_SWEEP)
        return forward_bits == 0 && turn(s, p);
    return turn(s, p);
}

int af_verify_reverse_check(oxa_af_state* s, int32_t p) { return turn(s, p); }

int af_curve_seen(const oxa_af_state* s)
{
    const af_sweep_stats* st = &s->sweep;
    for (uint32_t w = 0; w < s->grid.window_count; ++w)
        if (st->fv_max[w] > s->tuning.thresholds[0] && (int64_t)st->fv_max[w] - st->fv_min[w] > st->fv_max[w] / 18)
            return 1;
    return 0;
}
