/* The colour-temperature window of the main estimate.
 *
 * The main estimate only looks at the part of the light-source locus where the white point can
 * plausibly be: a window of consecutive table indices. A tuned brightness table bounds it (a
 * bright scene is daylight, a dim one rarely is); inside those bounds the window is centred on
 * the first estimate and pulled a little towards a neutral temperature, so that a scene
 * dominated by one colour cannot drag the window to the end of the locus. In automatic mode the
 * window is smoothed over time; a preset or manual range clamps it. */

#include <math.h>

#include "common/byte_reader.h"
#include "oxa/awb/awb.h"
#include "oxa/maths/interpolation.h"
#include "oxa/statistics_derived.h"

static const float neutral_pull = 0.1f;

/* The brightness bounds [a, b] of the window. */
static void brightness_limits(const awb_state* s, oxa_statistics_slot* stats, int32_t* a, int32_t* b)
{
    const int32_t n = (int32_t)s->entry_count;
    *a = 0;
    *b = n - 2;
    if (s->brightness_count == 0 || s->brightness_table == NULL)
        return;
    int32_t keys[4], lower[4], upper[4];
    for (uint32_t i = 0; i < s->brightness_count; ++i) {
        const uint8_t* e = s->brightness_table + 12 * (size_t)i;
        keys[i] = (int32_t)(qv_load_u32le(e) & 0x7FFFFFFFu);
        lower[i] = (int32_t)(qv_load_u32le(e + 4) & 0x7FFFFFFFu);
        upper[i] = (int32_t)(qv_load_u32le(e + 8) & 0x7FFFFFFFu);
    }
    const uint32_t brightness = oxa_statistics_brightness_get(stats);
    const int32_t x = brightness > 0x7FFFFFFFu ? 0x7FFFFFFF : (int32_t)brightness;
    const int64_t lo = table_interpolate(keys, lower, (int32_t)s->brightness_count, x, NULL);
    const int64_t hi = table_interpolate(keys, upper, (int32_t)s->brightness_count, x, NULL);
    *a = (int32_t)awb_cct_index(s, lo < 0 ? 0u : (uint32_t)lo);
    *b = (int32_t)awb_cct_index(s, hi < 0 ? 0u : (uint32_t)hi);
    if (*b < *a)
        *b = *a;
}

void awb_window_clamp(const awb_state* s, int32_t* lo, int32_t* hi, int32_t a, int32_t b)
{
    const int32_t w_min = (int32_t)s->block[AWB_W_WINDOW_MIN].u;
    const int32_t w = (int32_t)s->block[AWB_W_WINDOW_NOMINAL].u;
    if (b - *lo < w_min) {
        *hi = b;
        *lo = b - w_min + 1 > a ? b - w_min + 1 : a;
        return;
    }
    if (*hi - a < w_min) {
        *lo = a;
        *hi = a + w_min - 1 < b ? a + w_min - 1 : b;
        return;
    }
    *lo = *lo > a ? *lo : a;
    *hi = *hi < b ? *hi : b;
    if (*hi - *lo + 1 <= w)
        return;
    const int32_t j = (int32_t)awb_cct_index(s, s->block[AWB_W_NEUTRAL_CCT].u);
    if (*lo < j && j < *hi) {
        *lo = j - (int32_t)lroundf((float)w / (float)(*hi - *lo + 1) * (float)(j - *lo + 1)) + 1;
        *hi = *lo + w - 1;
    } else if (j <= *lo) {
        *hi = *lo + w - 1;
    } else {
        *lo = *hi - w + 1;
    }
}

int32_t awb_window_of_point(awb_state* s, oxa_statistics_slot* stats, awb_point p, int32_t* lo, int32_t* hi,
                            int32_t* a, int32_t* b)
{
    const int32_t n = (int32_t)s->entry_count;
    const int32_t w_min = (int32_t)s->block[AWB_W_WINDOW_MIN].u;
    const int32_t w = (int32_t)s->block[AWB_W_WINDOW_NOMINAL].u;
    brightness_limits(s, stats, a, b);
    if (*b - *a < w_min) {
        *lo = *a;
        *hi = *b;
        return QV_ERR_NONE;
    }
    if (p.r == 1.0f && p.b == 1.0f)
        return QV_ERR_CORRUPTED;
    awb_location at;
    if (awb_locate(s, p, &at) != QV_ERR_NONE)
        return QV_ERR_ARGUMENT;
    const int32_t i = (int32_t)at.bracket;
    *lo = i - w / 2 > 0 ? i - w / 2 : 0;
    *hi = *lo + w - 1;
    if (*hi > n - 2) {
        *hi = n - 2;
        *lo = *hi - w + 1;
    }
    float m = s->block[AWB_W_BRIGHTEST_WEIGHT].f;
    const int words[3] = {AWB_W_ESTIMATOR_19, AWB_W_GREY_WORLD_FACTOR, AWB_W_HISTOGRAM_WEIGHT};
    for (int k = 0; k < 3; ++k)
        if (s->block[words[k]].f > m)
            m = 1.0f;
    const int32_t j = (int32_t)awb_cct_index(s, s->block[AWB_W_NEUTRAL_CCT].u);
    const float pull = neutral_pull * (1.0f - m);
    *lo = (int32_t)lroundf((m * (float)*lo + pull * (float)j) / (m + pull));
    *hi = *lo + w - 1;
    awb_window_clamp(s, lo, hi, *a, *b);
    return QV_ERR_NONE;
}

void awb_window(awb_state* s, oxa_statistics_slot* stats, awb_point p, const uint32_t* range, uint32_t frame_kind,
                uint32_t* lo_out, uint32_t* hi_out)
{
    int32_t lo = 0, hi = 0, a = 0, b = 0;
    const int32_t code = awb_window_of_point(s, stats, p, &lo, &hi, &a, &b);
    if (code == QV_ERR_CORRUPTED) {
        lo = a;
        hi = b;
        awb_window_clamp(s, &lo, &hi, a, b);
    } else if (code != QV_ERR_NONE) {
        lo = a;
        hi = b;
    }
    if (range != NULL && (range[0] != 0 || range[1] != 0)) {
        const int32_t ra = (int32_t)awb_cct_index(s, range[0]);
        int32_t rb = (int32_t)awb_cct_index(s, range[1]);
        if (rb < ra)
            rb = ra;
        awb_window_clamp(s, &lo, &hi, ra, rb);
    } else if (code == QV_ERR_NONE) {
        const uint32_t v[2] = {(uint32_t)lo, (uint32_t)hi};
        const float t = awb_time_constant(s, frame_kind) * 1e6f;
        history_push_u32(s->window_history, v, stats->timestamp, t >= 4294967040.0f ? 0xFFFFFF00u : (uint32_t)t, 1);
        uint32_t smoothed[2] = {v[0], v[1]};
        history_output_u32(s->window_history, smoothed);
        lo = (int32_t)smoothed[0];
        hi = (int32_t)smoothed[1] < lo ? lo : (int32_t)smoothed[1];
    }
    const int32_t last = (int32_t)s->entry_count - 2;
    lo = lo < 0 ? 0 : (lo > last ? last : lo);
    hi = hi < lo ? lo : (hi > last ? last : hi);
    *lo_out = (uint32_t)lo;
    *hi_out = (uint32_t)hi;
}
