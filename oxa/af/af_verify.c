/* Focus verification: do the focus values at the lens position where a search ended agree with
 * what the frames around it predict? The history's frames on both sides of the position bracket
 * it; a window's predicted value comes from its fitted curve when the bracket lies inside the
 * fit, else from the line between the two bracketing frames. */

#include <math.h>
#include <stdlib.h>

#include "oxa/af/af_internal.h"

static uint32_t history_slot(const oxa_af_state* s, int32_t age)
{
    return s->frame_count > age - 1 ? (uint32_t)((s->frame_count - age) % AF_HISTORY_ROWS) : 0u;
}

static int32_t lens_at(const oxa_af_state* s, uint32_t slot, uint32_t w)
{
    return (int32_t)s->values.lens_history[slot * s->grid.window_count + w];
}

static int strictly_between(int32_t p, int32_t x, int32_t y)
{
    return (p > x && p < y) || (p > y && p < x);
}

int af_history_bracket(const oxa_af_state* s, int32_t p, int32_t k, uint8_t* a, uint8_t* b, float* f)
{
    /* The lens positions are those of the search's chosen window (every window's are the same). */
    const uint32_t w = s->search.chosen_window >= 0 ? (uint32_t)s->search.chosen_window : 0u;
    int64_t best = 0x1FFFFF;
    uint32_t prev = history_slot(s, k), prev2 = prev;
    for (int32_t g = k;; ++g) {
        if (g >= AF_HISTORY_ROWS || g < 0) {
            *a = *b = AF_HISTORY_ROWS - 1;
            *f = 0.0f;
            return 0;
        }
        const uint32_t slot = history_slot(s, g);
        const int32_t l = lens_at(s, slot, w);
        const int64_t d = llabs((int64_t)p - l);
        const int stop = !(d != 0 && d < best) && best != 0 && g != k && l != lens_at(s, prev, w);
        if (!stop) {
            best = d;
            prev2 = prev;
            prev = slot;
            continue;
        }
        if (d == 0) {
            *a = *b = (uint8_t)g;
            *f = 0.0f;
            return 1;
        }
        const int32_t lp = lens_at(s, prev, w), lp2 = lens_at(s, prev2, w);
        *a = (uint8_t)(g - 1);
        if (strictly_between(p, l, lp)) {
            const double span = (double)llabs((int64_t)l - lp);
            *b = (uint8_t)g;
            *f = (float)((span - (double)d) / span);
        } else if (g > 1 && strictly_between(p, lp, lp2)) {
            *b = (uint8_t)(g - 2);
            *f = (float)((double)best / (double)llabs((int64_t)lp - lp2));
        } else {
            *b = (uint8_t)(g - 1);
            *f = 0.0f;
        }
        return 1;
    }
}

int af_focus_prediction_check(const oxa_af_state* s, int32_t p, const af_prediction* c)
{
    const uint32_t n = s->grid.window_count;
    const af_focus_values* v = &s->values;
    const af_peak_track* tr = &s->track;
    const uint32_t cur = history_slot(s, 0);
    const uint32_t sa = history_slot(s, c->age_a), sb = history_slot(s, c->age_b);
    uint32_t count = 0;
    for (uint32_t w = 0; w < n; ++w) {
        const double va = v->fv1_history[sa * n + w], vb = v->fv1_history[sb * n + w];
        double predicted;
        if (tr->fit_valid[w] && strictly_between(p, lens_at(s, sa, w), lens_at(s, sb, w))) {
            const double x = (double)p;
            predicted = (double)llround(tr->coef_a[w] * x * x + tr->coef_b[w] * x + tr->coef_c[w]);
        } else {
            predicted = trunc(va + (vb - va) * (double)c->fraction);
        }
        const double now = v->fv1_history[cur * n + w];
        const double d = predicted - now;
        int changed = d > predicted * (double)c->drop_limit || -now * (double)c->rise_limit > d;
        if (!changed && v->fv2_history != NULL) {
            /* The second value against its own prediction on the bracket's line. */
            const double ua = v->fv2_history[sa * n + w], ub = v->fv2_history[sb * n + w];
            const double up = trunc(ua + (ub - ua) * (double)c->fraction);
            const uint32_t u = v->fv2_history[cur * n + w];
            const double spread = fabs((double)u - up);
            const double top = (double)u > up ? (double)u : up;
            const int32_t ui = u > INT32_MAX ? INT32_MAX : (int32_t)u;
            changed = spread > top * (double)c->spread_scale * (double)af_atan_falloff(ui, 20.0f, 0.05f);
        }
        count += (uint32_t)changed;
    }
    return (float)count > (float)n * c->share;
}

int af_windows_consistent(const oxa_af_state* s)
{
    const uint32_t n = s->grid.window_count;
    const af_window_changes* d = &s->changes;
    const uint32_t* fv1 = s->values.fv1;
    const uint32_t* fv2 = s->values.fv2;
    uint32_t count = 0;
    for (uint32_t w = 0; w < n; ++w) {
        /* The value turned: it rose after it fell, or fell after it rose. */
        const int64_t r = d->fv1_delta[w], q = d->fv1_drop_prev[w];
        const int64_t ar = llabs(r), aq = llabs(q);
        if (llabs(r + q) > (ar > aq ? ar : aq))
            ++count;
        if (fv2 != NULL) {
            const uint32_t u = fv2[w], x = fv1[w];
            const uint32_t low = u < x ? u : x;
            if (u < x / 2u && low >= 1u && (int64_t)x > llabs((int64_t)d->fv1_delta_prev[w]) / 48)
                ++count;
        }
    }
    return count <= s->grid.third;
}
