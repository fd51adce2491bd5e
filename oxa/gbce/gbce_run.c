/* Control points of the tone curve for one frame. The black level B removes a veil (haze, flare)
 * when the dark end of the histogram sits well above black relative to the median; the white
 * level W stretches the top of the histogram to full scale, but never in dark scenes, where it
 * would only amplify noise, and never beyond a tuned minimum; the strength S says how far the
 * curve's shape departs from the plain tuned curve: positive (lifting shadows) for bright,
 * contrasty scenes, negative (holding shadows down) in very dark ones. A face (the heaviest ROI)
 * overrides black or white when they would crush or blow it. For frames merged from two
 * exposures, or with tone mapping on the grid, three key values describe the scene's exposure
 * key for the curve. All are smoothed over time by history filters. */

#include <math.h>
#include <stddef.h>

#include "oxa/gbce/gbce.h"
#include "oxa/region_statistics.h"
#include "oxa/statistics_derived.h"
#include "qv/qv_err.h"

#define Q10 1024
#define MERGED_FRAME_KIND 2u
#define SATURATED 255
#define RANGE_FOR_LOG_CURVE 7.1   /* stops of p99 over p1 */
#define LOG_CURVE_A 3.3
#define LOG_SOLVE_TOLERANCE 1e-10
#define KEY_MID_GREY 0.18
#define KEY_DARK_P99 8
#define KEY_DIM_P99 64
#define ROI_KEY_SHARE 0.75
#define LOG_EPSILON 1e-11
#define HISTORY_MIN_COUNT 4
#define STRENGTH_OFFSET 1024 /* strength kept in a u32 filter as S + 1024 */

/* Normalised ratios use fixed ranges. */
static const int32_t k_norm_r2[2] = {93, 419};
static const int32_t k_norm_r3[2] = {337, 727};
static const int32_t k_norm_r1[2] = {522, 727};

int32_t gbce_interp(int64_t v, int64_t lo, int64_t hi, int64_t a, int64_t b)
{
    if (v <= lo)
        return (int32_t)a;
    if (v >= hi)
        return (int32_t)b;
    return (int32_t)((a * 64 + ((v - lo) * 64 / (hi - lo)) * (b - a)) / 64);
}

static double log_ratio(double x, double m, double a)
{
    return log(1.0 + x / a) / log(1.0 + m / a);
}

int gbce_log_curve_solve(double x, double m, double tolerance, double* error, double* a_out)
{
    double err = 1000.0;
    double result = 50.0;
    if (error != NULL)
        *error = err;
    if (a_out != NULL)
        *a_out = result;
    if (m == 0.0)
        return -1;
    double a = 1e-6;
    for (int step = 0; err >= tolerance && step < 11; ++step) {
        const double lx = log(1.0 + x / a), lm = log(1.0 + m / a);
        /* d/da of log(1 + x/a) / log(1 + m/a) */
        const double dlx = -x / (a * a) / (1.0 + x / a);
        const double dlm = -m / (a * a) / (1.0 + m / a);
        const double d = (dlx * lm - lx * dlm) / (lm * lm);
        if (d == 0.0 || a == 0.0 || !isfinite(d))
            return -1;
        const double next = a - (log_ratio(x, m, a) - 128.0) / d;
        err = fabs(next - a);
        a = next;
        result = a;
    }
    if (error != NULL)
        *error = err;
    if (a_out != NULL)
        *a_out = result;
    return err < tolerance ? 0 : -1;
}

static int32_t clamp_level(int32_t v)
{
    return v < 0 ? 0 : v > SATURATED ? SATURATED : v;
}

static int32_t percentile(const oxa_statistics_slot* slot, const oxa_statistics_frame* f, float fraction)
{
    return clamp_level(
        oxa_statistics_percentile_value(slot, OXA_PERCENTILE_LIST_FRAME, fraction, f->processed_positions[0]));
}

/* a x 1024 / b, or 1.0 where the ratio is undefined (a black frame). */
static int32_t ratio_q10(int32_t a, int32_t b)
{
    return b > 0 ? (int32_t)((int64_t)a * Q10 / b) : Q10;
}

/* (a - b) x 1024 / (a + b), or 0 for a zero sum. */
static int32_t normalised_q10(int32_t a, int32_t b)
{
    return a + b > 0 ? (int32_t)((int64_t)(a - b) * Q10 / (a + b)) : 0;
}

static double log_map(double level, double full, double a)
{
    return (log(level / full + a) - log(a)) / (log(1.0 + a) - log(a));
}

/* The key of a frame merged from inputs 0 and 1 (input 1 the shorter exposure): the log
 * curve's parameter, the mean mapped level and the gain that brings it to mid grey. Saturated
 * percentiles of input 0 are replaced by input 1's, scaled by the exposure ratio. */
static void merged_key(oxa_statistics_slot* slot, const gbce_params* p, const oxa_statistics_frame* f0,
                       int32_t pv[GBCE_PERCENTILES], int has_roi, double roi_level, float key[3])
{
    oxa_statistics_frame* f1 = oxa_statistics_frame_get(slot, 1);
    const uint32_t t0 = oxa_statistics_total_exposure_get(slot, 0);
    const uint32_t t1 = oxa_statistics_total_exposure_get(slot, 1);
    if (f1 == NULL || t1 == 0 || t0 == 0)
        return;
    const double ratio = (double)t0 / t1;
    const double scale = ratio < SATURATED ? ratio : SATURATED;
    for (int i = 0; i < GBCE_PERCENTILES; ++i)
        if (pv[i] == SATURATED)
            pv[i] = (int32_t)(percentile(slot, f1, p->percentiles[i]) * scale);
    const int32_t p1 = percentile(slot, f0, 0.01f), p99 = percentile(slot, f0, 0.99f);
    const double d1 = p1 == SATURATED ? percentile(slot, f1, 0.01f) * scale : p1;
    const double d99 = p99 == SATURATED ? percentile(slot, f1, 0.99f) * scale : p99;
    const double full = SATURATED * scale;
    double a = LOG_CURVE_A;
    if (d1 > 0.0 && log2(d99 / d1) > RANGE_FOR_LOG_CURVE) {
        double err = 0.0, solved = 0.0;
        if (gbce_log_curve_solve(d99 / full, d1 / full, LOG_SOLVE_TOLERANCE, &err, &solved) == 0 && solved > 0.0)
            a = solved;
    }
    /* Mean mapped level over the combined histogram. */
    const qv_oxa_histogram* h0 = f0->processed;
    const qv_oxa_histogram* h1 = f1->processed;
    double sum = 0.0, count = 0.0;
    if (h0 != NULL && h0->channels[3] != NULL)
        for (uint32_t b = 0; b < SATURATED && b < h0->bins; ++b) {
            sum += h0->channels[3][b] * log_map(b, full, a);
            count += h0->channels[3][b];
        }
    if (h1 != NULL && h1->channels[3] != NULL) {
        const uint32_t first = (uint32_t)ceil(256.0 / ratio);
        for (uint32_t b = first; b < h1->bins; ++b) {
            sum += h1->channels[3][b] * log_map(b * ratio, full, a);
            count += h1->channels[3][b];
        }
    }
    double k = count > 0.0 ? sum / count : 0.0;
    if (has_roi)
        k = (1.0 - ROI_KEY_SHARE) * k + ROI_KEY_SHARE * log_map(roi_level, full, a);
    double gain = k > 0.0 && k < KEY_MID_GREY ? KEY_MID_GREY / k : 1.0;
    if (d99 < KEY_DARK_P99)
        gain = 0.0;
    else if (d99 <= KEY_DIM_P99)
        gain = gain * d99 / KEY_DIM_P99;
    key[0] = (float)(a / LOG_CURVE_A);
    key[1] = (float)k;
    key[2] = (float)gain;
}

/* The key of the RGBS grid: its brightest cell and its geometric mean. */
static void grid_key(const oxa_statistics_slot* slot, float log_shift, float key[3])
{
    const qv_oxa_rgbs_grid* g = slot->inputs[0].rgbs_grid;
    if (g == NULL || g->cells == NULL || g->width == 0 || g->height == 0)
        return;
    const size_t cells = (size_t)g->width * g->height;
    double largest = 0.0, logs = 0.0;
    for (size_t i = 0; i < cells; ++i) {
        const uint8_t* c = g->cells + i * QV_OXA_RGBS_CELL_BYTES;
        uint32_t m = ((uint32_t)c[0] + c[3]) / 2u;
        m = c[1] > m ? c[1] : m;
        m = c[2] > m ? c[2] : m;
        const double v = m / 255.0;
        largest = v > largest ? v : largest;
        logs += log(LOG_EPSILON + v);
    }
    key[0] = (float)largest;
    key[1] = (float)exp(logs / (double)cells + log_shift);
    key[2] = 0.0f;
}

int32_t gbce_run_internal(oxa_statistics_slot* slot, const qv_oxa_gbce_input* in, gbce_state* s)
{
    if (slot == NULL || s == NULL)
        return QV_ERR_ARGUMENT;
    const int set = in != NULL && in->frame_use == GBCE_SECOND_SET_USE;
    const gbce_params* p = &s->sets[set];
    const uint32_t tone_map_mode = in != NULL && in->tone_map_mode != GBCE_KEEP_MODE ? in->tone_map_mode
                                                                                      : s->modes[set][1];
    oxa_statistics_frame* f = oxa_statistics_frame_get(slot, 0);
    if (f == NULL)
        return QV_ERR_CORRUPTED;
    int32_t pv[GBCE_PERCENTILES];
    for (int i = 0; i < GBCE_PERCENTILES; ++i)
        pv[i] = percentile(slot, f, p->percentiles[i]);
    int32_t gain = 0, L = 0;
    const qv_oxa_exposure_record* e = slot->inputs[0].exposure;
    if (e != NULL) {
        gain = (int32_t)lround((double)e->analog_gain * e->digital_gain);
        L = (int32_t)oxa_statistics_brightness_get(slot);
    }
    const oxa_roi_result* rois = oxa_statistics_roi_get(slot, 0);
    int has_roi = 0;
    double roi_level = 0.0;
    if (rois != NULL && rois->count != 0) {
        uint32_t best = 0;
        for (uint32_t i = 1; i < rois->count; ++i)
            if (rois->records[i].value > rois->records[best].value)
                best = i;
        has_roi = 1;
        roi_level = rois->records[best].region.mean;
    }

    /* Tone-map key values. */
    float key[3] = {0.0f, 0.0f, 0.0f};
    if (tone_map_mode == 2)
        grid_key(slot, p->log_shift, key);
    else if (tone_map_mode >= 1 && slot->frame_kinds != NULL && slot->frame_kind_count != 0 &&
             slot->frame_kinds[0].code == MERGED_FRAME_KIND)
        merged_key(slot, p, f, pv, has_roi, roi_level, key);

    /* Contrast ratios. */
    int32_t r1, r2, r3;
    const int32_t *r1_range = p->r1_range, *r2_range = p->r2_range, *r3_range = p->r3_range;
    if (p->normalise[0] != 0 && p->normalise[1] != 0) {
        r1 = normalised_q10(pv[GBCE_P26], pv[GBCE_P24]);
        r2 = normalised_q10(pv[GBCE_P25], pv[GBCE_P24]);
        r3 = normalised_q10(pv[GBCE_P29], pv[GBCE_P26]);
        r1_range = k_norm_r1;
        r2_range = k_norm_r2;
        r3_range = k_norm_r3;
    } else {
        r1 = ratio_q10(pv[GBCE_P26], pv[GBCE_P24]);
        r2 = ratio_q10(pv[GBCE_P25], pv[GBCE_P24]);
        r3 = ratio_q10(pv[GBCE_P29], pv[GBCE_P26]);
    }

    /* Black. */
    const int32_t d = pv[GBCE_P23] - p->black_offset;
    int32_t black = d <= 0 ? 0 : gbce_interp(r2, r2_range[0], r2_range[1], 0, d);
    black = black > p->black_max ? p->black_max : black;

    /* White. */
    int32_t white = gbce_interp(r3, r3_range[0], r3_range[1], pv[GBCE_P27], pv[GBCE_P28]) +
                    gbce_interp(r1, r1_range[0], r1_range[1], p->white_offsets[0], p->white_offsets[1]);
    if (white < s->curve_points) {
        white = gbce_interp(L, p->white_brightness[0], p->white_brightness[1], s->curve_points, white);
        if (in != NULL && in->ev_shift >= -10.0f && in->ev_shift < 0.0f) {
            const double w = trunc(pow(2.0, -((double)in->ev_shift + p->ev_bias)) * white);
            white = w < s->curve_points ? (int32_t)w : s->curve_points;
        }
        white = white > p->white_min ? white : p->white_min;
    } else {
        white = s->curve_points;
    }

    /* Strength. */
    const int32_t contrast = pv[GBCE_P29] > 0 ? (int32_t)((int64_t)r1 * SATURATED / pv[GBCE_P29]) : 0;
    int32_t strength = (gbce_interp(L, p->strength_brightness[0], p->strength_brightness[1], 0, Q10) *
                            gbce_interp(contrast, p->strength_contrast[0], p->strength_contrast[1], 0, Q10) +
                        512) >>
                       10;
    if (strength == 0)
        strength = gbce_interp(L, p->strength_dark[0], p->strength_dark[1], -Q10, 0);

    /* A face neither crushed nor blown; no span, no test. */
    if (has_roi && white > black) {
        const double r = s->curve_points * (roi_level - black) / (white - black);
        if (r < p->roi_fractions[0] * s->curve_points)
            black = 0;
        else if (r > p->roi_fractions[1] * s->curve_points)
            white = s->curve_points;
    }

    s->current.black = black;
    s->current.white = white;
    s->current.strength = strength;
    for (int i = 0; i < 3; ++i)
        s->current.key[i] = key[i];
    const uint32_t u[3] = {(uint32_t)black, (uint32_t)white, (uint32_t)(strength + STRENGTH_OFFSET)};
    for (int i = 0; i < 3; ++i) {
        history_push_u32(s->histories_u32[i], &u[i], slot->timestamp, p->time_us, HISTORY_MIN_COUNT);
        history_push_float(s->histories_float[i], &key[i], slot->timestamp, p->time_us, HISTORY_MIN_COUNT);
    }

    const int32_t record[15] = {black,        white,        strength,     pv[GBCE_P29], pv[GBCE_P28],
                                pv[GBCE_P27], pv[GBCE_P26], pv[GBCE_P25], pv[GBCE_P24], pv[GBCE_P23],
                                L,            gain,         r1,           r2,           r3};
    (void)qv_mkn_add_record(s->mkn, 5, GBCE_MKN_CONTROL, record, 15, NULL);
    return QV_ERR_NONE;
}
