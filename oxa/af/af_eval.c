/* Per-window focus evaluation.
 *
 * The two AF filters respond differently to defocus: the ratio of their focus values rises
 * towards the in-focus position, and their relative changes between frames, set against the
 * lens step just made, tell on which side of the peak the lens is and how far away the peak
 * lies. Each window gets a class from that evidence:
 *   0 no judgement, 1 and 2 rising (far from and nearer the peak), 3 near the peak,
 *   4 at or just past the peak, 5 falling away from it;
 * with a confidence, an estimated in-focus position (moved by the depth-of-field correction)
 * and the lens travel to it. Thresholds ramp with the window's focus level: weak windows need
 * stronger evidence. */

#include <math.h>
#include <stdlib.h>

#include "oxa/af/af_internal.h"
#include "common/saturate.h"

static float clamp01(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

/* From A at t = 0 to B at t = 1. */
static float ramp(float a, float b, float t) { return a - t * (a - b); }

/* The share of the way from lo to hi; a ladder without a rise there counts as reached. */
static float fraction(int32_t fv, int32_t lo, int32_t hi)
{
    /* The step case also keeps the division below away from a zero or negative rise. The
       differences are taken in 64 bits because thresholds far apart could overflow 32. */
    if (hi <= lo)
        return fv > lo ? 1.0f : 0.0f;
    return clamp01((float)((int64_t)fv - lo) / (float)((int64_t)hi - lo));
}

static float minf(float a, float b) { return a < b ? a : b; }
static float maxf(float a, float b) { return a > b ? a : b; }


/* Terms shared by the windows of one call, derived from the lens table and the last lens step. G
   and H are the exception: the window loop rewrites them, but just for a window with a positive
   ratio, so other windows use the values left by an earlier one and window order matters. */
typedef struct frame_terms {
    float span;
    int32_t step;
    float step2;
    int32_t unit;
    float unit2;
    float reach;
    float G, H;
} frame_terms;

/* Evidence for one window. tA to tD place its focus value between pairs of thresholds. K, E1, E2
   and D turn the ratio's size into limits for the relative changes r1 and r2, and F is the
   estimated travel that classify compares with the frame's unit. */
typedef struct window_terms {
    int32_t r1, r2;
    float R, S;
    float tA, tB, tC, tD;
    float K, E1, E2, D;
    float Q, P, F;
    uint8_t low, mid, high, prev;
    float rd;
} window_terms;

/* The first matching rule wins, so the order of the tests is part of the result. A window that is
   low skips most rules and can mainly end as rising, falling or 0. */
static uint8_t classify(const window_terms* w, const frame_terms* f, const af_window_block* b, int32_t trigger)
{
    /* The tolerated ratio change shrinks as the lens step grows: a step of a tenth of the span
       gives 0.004, while no step gives 0. */
    const float lowD = 0.0004f * f->reach;
    const float r1 = (float)w->r1, r2 = (float)w->r2;
    const float unit = (float)f->unit;
    /* 1: both filters agree the lens is closing in. */
    if (!w->low && w->rd < lowD && ((r2 > w->K && w->r1 > 0 && w->rd < 0.0f) || (r1 > w->K && w->rd > 0.0f)))
        return trigger == 3 && w->Q < -0.15f && w->mid ? 4 : 3;
    /* 2: both fall while the ratio holds: just past the peak. */
    if (!w->low && w->rd > -lowD && r1 < minf(-20.0f * w->D, -20.0f) && r2 < minf(-32.0f * w->D, -28.0f))
        return 4;
    /* 3: falling away. */
    if (w->rd < lowD && !(w->low && w->prev < 2)) {
        /* The limit for r1 stays between -48 and -36: D = 1.2 gives -43.2, and D = 2 is held at
           -48. A drop alone is not enough; either the estimated travel is long or the drop is
           steeper still. */
        if (r1 < maxf(minf(-36.0f * w->D, -36.0f), -48.0f) &&
            ((float)w->F > 1.2f * unit || r1 < maxf(-68.0f * w->E2, -96.0f)))
            return 5;
        /* Hysteresis: a window already falling stays in class 5 until r1 reaches 16, so a small
           rebound does not flip it. */
        if (w->r1 < 16 && w->prev == 5)
            return 5;
    }
    /* 4: rising. */
    const float travel = f->unit > 0 ? sqrtf((float)f->step / unit) : 1.0f;
    /* A step longer than the unit must bring a larger rise: four times the unit doubles the second
       limit, up to 48. A window already at or past the peak returns to rising only if the second
       filter's change also exceeds K. */
    if (r1 > minf(maxf(36.0f, 24.0f * w->D), 68.0f) &&
        r1 > minf(maxf(12.0f, 12.0f * w->E1) * maxf(1.0f, travel), 48.0f) && !(w->prev >= 3 && r2 <= w->K))
        return f->H > 1.0f ? 1 : 2;
    if (w->high && !w->low && qv_sat_f32_to_i32(w->F) < f->unit)
        return 4;
    if (w->mid && !w->low && w->r1 < 0 && r2 < minf(-16.0f * w->D, -12.0f))
        return qv_sat_f32_to_i32(w->F) >= qv_sat_f32_to_i32(1.6f * unit) ? 5 : 4;
    /* Once a peak has been seen, changes too small for the rules above are settled from the
       previous class and the sign of the ratio's change. */
    if (b->peak_seen && !w->low) {
        if (w->prev == 3 && w->r1 < 0)
            return w->rd > 0.0f ? 4 : 3;
        if (w->prev > 3 && w->r1 > 0)
            return w->rd < 0.0f ? 3 : 2;
    }
    return 0;
}

/* R is the size of the first filter's change relative to the second's, and S the same on square
   roots: 16 against 4 gives R = 4 and S = 2. With r2 at 0, or falling while r1 rises, the quotient
   says nothing, so r1 alone is used, held to at least 1. */
static void change_ratios(window_terms* w)
{
    const float a1 = fabsf((float)w->r1), a2 = fabsf((float)w->r2);
    if (w->r2 != 0 && !(w->r2 < 0 && w->r1 > 0)) {
        if (w->r1 != 0) {
            w->R = minf(a1 / a2, 6.0f);
            w->S = minf(sqrtf(a1) / sqrtf(a2), 2.5f);
        } else {
            w->R = 1.0f;
            w->S = 1.0f;
        }
    } else {
        w->R = maxf(1.0f, minf(a1, 6.0f));
        w->S = maxf(1.0f, minf(sqrtf(a1), 2.5f));
    }
}

static float class_confidence(uint8_t cls, const window_terms* w, float ratio, float a)
{
    if (cls == 0)
        return 0.5f;
    /* Near the peak, both a strong focus value and a high ratio are needed: tB = 0.5 and a ratio
       of 0.125 give 0.625 x 0.6 = 0.375. The floors keep the product at 0.05 or more. */
    if (cls == 3 || cls == 4) {
        const float level = minf(maxf(0.25f + 0.75f * w->tB, 0.25f), 1.0f);
        const float strength = minf(maxf(0.2f + 0.8f * clamp01(ratio / 0.25f), 0.2f), 1.0f);
        return level * strength;
    }
    const float u = maxf(0.25f, minf(a / ramp(0.8f, 0.25f, w->tB), 1.0f));
    /* Whole multiples of 68 count, so a change below 68 gives confidence 0. */
    const int32_t steps = (int32_t)(llabs((long long)w->r1) / 68);
    return minf(1.0f, (float)steps * u);
}

/* Class counts, ratio sums and extremes are added onto what e already holds, so they need their
   starting values before the call. The previous ratios and classes come from the last call's
   results in e. */
void af_evaluate_windows(const int32_t T[AF_THRESHOLDS], oxa_lens_table table, af_window_block b,
                         const af_focus_values* v, af_window_eval* e, const af_window_changes* d,
                         const qv_oxa_af_results* results, const af_optics* optics, uint16_t window_count,
                         int32_t lens_position, float expected_ratio, int32_t trigger)
{
    const int32_t* L = table.position;
    frame_terms f;
    const int64_t span = (int64_t)L[9] - L[0];
    f.span = (float)span;
    e->min_target_distance = qv_sat_i64_to_i32(span);
    f.step = qv_sat_i64_to_i32(llabs((long long)lens_position - b.prev_lens_position));
    f.step2 = (float)f.step * (float)f.step;
    /* With a span of 1000 the unit is 70 positions. */
    f.unit = qv_sat_f32_to_i32(0.07f * f.span);
    f.unit2 = (float)f.unit * (float)f.unit;
    f.reach = f.step != 0 ? f.span / (float)f.step : 0.0f;
    f.G = 1.0f;
    f.H = 0.0f;
    const int searching = results->status == QV_OXA_AF_STATUS_SWEEP || results->status == QV_OXA_AF_STATUS_VERIFY;

    for (uint32_t i = 0; i < window_count; ++i) {
        window_terms w;
        const int32_t fv = (int32_t)v->fv1[i];
        const int32_t fv2 = v->fv2 != NULL ? (int32_t)v->fv2[i] : 0;
        w.r1 = d->fv1_rel[i];
        w.r2 = d->fv2_rel != NULL ? d->fv2_rel[i] : 0;
        change_ratios(&w);
        w.tA = fraction(fv, T[3], T[6]);
        w.tB = fraction(fv, T[3], T[5]);
        w.tC = fraction(fv, T[2], T[5]);
        w.tD = fraction(fv, T[4], T[6]);

        /* Saved before the ratio is overwritten, since the change below is taken against it. */
        e->ratio_prev[i] = e->ratio[i];
        float ratio = (fv2 > 0 ? (float)fv / (float)fv2 : 0.0f) - expected_ratio;
        /* The ratio's size is a divisor for K and D below, so it is kept at 0.001 or more. */
        if (fabsf(ratio) <= 0.001f)
            ratio = ratio > 0.0f ? 0.001f : -0.001f;
        e->ratio[i] = ratio;
        e->ratio_delta[i] = ratio - e->ratio_prev[i];
        w.rd = e->ratio_delta[i];
        e->window_class_prev[i] = e->window_class[i];
        w.prev = e->window_class[i];

        if (fv <= T[3]) {
            e->ratio_high[i] = 0;
            e->ratio_mid[i] = 0;
        } else {
            e->ratio_high[i] = ratio > ramp(1.0f, 0.35f, w.tA);
            e->ratio_mid[i] = ratio > ramp(0.8f, 0.2f, w.tB);
        }
        e->ratio_low[i] = fv <= T[2] ? 1u : (uint8_t)(ratio < ramp(0.1f, 0.05f, w.tC));
        /* This can clear the flag but not set it: it survives only while the window is low in
           every frame. */
        e->ratio_low_hold[i] = (uint8_t)(e->ratio_low_hold[i] == 1 && e->ratio_low[i] == 1);
        w.low = e->ratio_low[i];
        w.mid = e->ratio_mid[i];
        w.high = e->ratio_high[i];

        const float a = fabsf(ratio);
        /* Weaker ratios demand larger changes: a ratio of 0.2 at tD = 0.5 gives 20 x 0.35 / 0.2 =
           35, within 24 to 48. */
        w.K = (float)qv_sat_f32_to_i32(maxf(24.0f, minf(48.0f, 20.0f * ramp(0.5f, 0.2f, w.tD) / a)));
        w.E1 = a / ramp(0.35f, 0.2f, w.tB);
        w.E2 = a / ramp(0.5f, 0.4f, w.tD);
        w.D = ramp(0.8f, 0.2f, w.tA) / a;

        /* Outside a search the lens step proves nothing, so the window stays neutral and its
           target position keeps its old value, which the distance below still uses. */
        if (!searching) {
            e->window_class[i] = 0;
            ++e->class_count[0];
            e->confidence[i] = 0.5f;
        } else {
            const float Z = maxf(a, 0.5f) * maxf(w.R, 1.0f) * fabsf((float)w.r1) * f.unit2;
            const float Y = 68.0f * minf(maxf(0.3f * f.span, f.step2), 10.0f * f.span);
            /* Q is 0 when the observed change matches the one expected for this step, and F then
               equals the step. With span 1000, step 70, ratio 0.5 and R = 1, r1 = 136 gives Q = 0,
               and r1 = 272 gives Q = 0.5 and F = 105. */
            w.Q = Y > 0.0f ? 0.5f * (Z - Y) / Y : 0.0f;
            if (ratio > 0.0f) {
                f.G = maxf(1.0f, 3.0f * w.rd / ratio);
                f.H = maxf(0.0f, w.R / f.G - 1.0f);
            }
            const float lift = 1.0f + w.S * minf(ratio, 1.0f);
            w.P = f.H > 0.0f ? lift : lift / f.G;
            w.F = (float)((1.0 + (double)w.Q) * (double)f.step);

            const uint8_t cls = classify(&w, &f, &b, trigger);
            e->window_class[i] = cls;
            ++e->class_count[cls];
            int32_t steps;
            if (cls == 1 || cls == 2 || cls == 5)
                steps = qv_sat_f32_to_i32((float)f.unit * (f.H + w.P));
            else {
                const int32_t by_step = qv_sat_f32_to_i32((float)f.step * w.Q);
                const int32_t by_unit = qv_sat_f32_to_i32(w.P * (float)f.unit);
                steps = by_step < by_unit ? by_step : by_unit;
            }
            e->confidence[i] = class_confidence(cls, &w, ratio, a);

            /* Direction 1 means towards lower positions. A rise puts the target ahead of the lens,
               otherwise it lies behind the previous position: lens 500, previous 570 and 35 steps
               give 465 or 605. */
            int32_t target = d->fv1_delta[i] < 1 ? qv_sat_i64_to_i32((int64_t)b.prev_lens_position + (int64_t)b.direction * steps)
                                                  : qv_sat_i64_to_i32((int64_t)lens_position - (int64_t)b.direction * steps);
            if (lens_position <= target) {
                if (b.direction == 1 && w.r1 > 0)
                    target = af_dof_target_position(&table, optics, target, lens_position);
                if (target > L[9])
                    target = L[9];
            } else if (b.direction == 1 && cls < 4) {
                target = af_dof_target_position(&table, optics, lens_position, target);
            } else if (b.direction == -1 && (cls == 4 || cls == 5) && b.prev_lens_position > target) {
                target = af_dof_target_position(&table, optics, b.prev_lens_position, target);
            }
            e->target_position[i] = target;
        }

        /* Distance counts positive ahead of the lens; a target behind it or very close is reported
           as one coarse step. */
        const int64_t distance = ((int64_t)lens_position - e->target_position[i]) * b.direction;
        e->target_distance[i] = qv_sat_i64_to_i32(distance > b.coarse_step ? distance : b.coarse_step);
        if (e->target_distance[i] < e->min_target_distance && e->confidence[i] > 0.9f)
            e->min_target_distance = e->target_distance[i];

        e->ratio_max = maxf(e->ratio_max, ratio);
        e->ratio_min = minf(e->ratio_min, ratio);
        e->ratio_mean += ratio;
        e->ratio_delta_mean += e->ratio_delta[i];
    }
    if (window_count > 0) {
        e->ratio_delta_mean /= (float)window_count;
        e->ratio_mean /= (float)window_count;
    }
}

/* Runs after af_evaluate_windows, whose mean and extremes it reads. Both gaps to the mean are
   divisors, so equal ratios take the simpler formula. Minimum 0.2, mean 0.3 and maximum 0.6 give
   1.8 x (0.6 + 0.2) = 1.44. */
void af_evaluation_summary(const af_window_changes* d, af_window_eval* e, uint32_t t7)
{
    const float lo = e->ratio_mean - e->ratio_min, hi = e->ratio_max - e->ratio_mean;
    if (lo > 0.0f && hi > 0.0f)
        e->ratio_spread = minf(1.6f + e->ratio_min, 2.0f) * (e->ratio_min * hi / lo + e->ratio_max * lo / hi);
    else
        e->ratio_spread = 2.0f * (e->ratio_min + e->ratio_max);
    const uint32_t sum = d->fv1_p30 + d->fv1_mean + d->fv1_p875;
    e->level_excess = t7 != 0 ? (float)sum / (float)t7 - 1.0f : 0.0f;
}
