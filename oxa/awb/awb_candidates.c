/* Grey candidates and the first white-point estimate.
 *
 * A cell of the statistics grid can show the light's colour only when it is neither dark (noise
 * and black-level error dominate) nor clipped, and when its colour is within the box of ratios a
 * light source can give at all. The accepted cells feed five elementary estimators, each strong
 * where the others are weak: the brightest cell (specular highlights), the grey world (many
 * neutral surfaces, weighted by scene contrast), histogram levels (robust to a few large coloured
 * areas), a neutral-weighted mean (cells close to the light-source locus and to grey after the
 * reference gains count most) and a power mean over the weight grid (bright cells count more).
 * Their weighted mean is the first estimate, the starting point of the main estimate. */

#include <math.h>
#include <string.h>

#include "oxa/awb/awb.h"
#include "oxa/statistics_derived.h"

static const float dark_floor_max = 32.0f;

uint32_t awb_dark_floor(const awb_state* s, const oxa_statistics_slot* stats)
{
    const qv_oxa_exposure_record* e = stats->inputs[0].exposure;
    const float g = e != NULL ? e->analog_gain : 1.0f;
    float f = floorf(s->block[AWB_W_DARK_BASE].f + s->block[AWB_W_DARK_PER_GAIN].f * g + 0.5f);
    if (!(f > 0.0f))
        f = 0.0f;
    return (uint32_t)(f > dark_floor_max ? dark_floor_max : f);
}

/* The neutral weight's locus closeness of a cell: 1 on the locus, 0 from distance D. */
static float locus_closeness(const awb_state* s, float x, float y)
{
    if (!s->tables_ready || !(s->locus_limit > 0.0f))
        return 1.0f;
    const awb_point* second = s->locus_seconds;
    float best = -1.0f; /* squared */
    for (uint32_t i = 0; i < s->entry_count; ++i) {
        const float dx = x - second[i].r, dy = y - second[i].b;
        const float d = dx * dx + dy * dy;
        if (best >= 0.0f && d >= best)
            break;
        best = d;
    }
    const float l = (s->locus_limit - sqrtf(best)) / s->locus_limit;
    return l > 0.0f ? l : 0.0f;
}

static float neutral_weight(const awb_state* s, float R, float G, float B, float x, float y)
{
    const float* g = s->reference_gains;
    const float r = s->has_reference_gains ? R * g[0] : R;
    const float gg = s->has_reference_gains ? G * g[1] : G;
    const float b = s->has_reference_gains ? B * g[2] : B;
    const float m = (r + gg + b) * 0.3333f;
    float lo = r < gg ? r : gg, hi = r > gg ? r : gg;
    lo = b < lo ? b : lo;
    hi = b > hi ? b : hi;
    if (!(hi > 0.0f))
        return 0.0f;
    const uint32_t n = s->block[AWB_W_BINS].u;
    const float k = 1.0f / (float)(((n * n * 2u) / 9u) * 3u);
    const float spread = 1.0f - sqrtf(k * ((r - m) * (r - m) + (gg - m) * (gg - m) + (b - m) * (b - m)));
    const float w = (lo / hi) * spread * locus_closeness(s, x, y);
    return w > 0.0f ? w : 0.0f;
}

/* The neutral weight depends on the cell's bytes and the tuning alone, and a scene repeats the
 * same bytes over and over: the weights are kept in a direct-mapped cache for the module's life. */
static float cached_neutral_weight(awb_state* s, uint32_t R, uint32_t G, uint32_t B, float x, float y)
{
    const uint32_t key = R | G << 8 | B << 16;
    const uint32_t slot = ((R * 73856093u) ^ (G * 19349663u) ^ (B * 83492791u)) & (AWB_NEUTRAL_CACHE - 1u);
    if (s->neutral_keys[slot] != key) {
        s->neutral_keys[slot] = key;
        s->neutral_values[slot] = neutral_weight(s, (float)R, (float)G, (float)B, x, y);
    }
    return s->neutral_values[slot];
}

/* The weight grid of the frame when it matches the RGBS grid. */
static const uint8_t* weight_cells(oxa_statistics_slot* stats, const qv_oxa_rgbs_grid* grid)
{
    const oxa_weight_copy* w = &oxa_statistics_slot_data_of(stats)->weights;
    if (w->cells == NULL || w->width != grid->width || w->height != grid->height)
        return NULL;
    return w->cells;
}

/* The candidates have a convex hull (of three vertices or more) when they are not all on one
 * line. Only its existence is used, so it is not built. */
static int has_hull(const geom_point* p, uint32_t n)
{
    uint32_t i = 1;
    while (i < n && p[i].x == p[0].x && p[i].y == p[0].y)
        ++i;
    if (i >= n)
        return 0;
    const float dx = p[i].x - p[0].x, dy = p[i].y - p[0].y;
    for (uint32_t k = i + 1; k < n; ++k)
        if (dx * (p[k].y - p[0].y) - dy * (p[k].x - p[0].x) != 0.0f)
            return 1;
    return 0;
}

int32_t awb_collect_candidates(awb_state* s, oxa_statistics_slot* stats)
{
    awb_candidates* c = &s->candidates;
    c->count = 0;
    c->has_hull = 0;
    const qv_oxa_rgbs_grid* first = stats->inputs[0].rgbs_grid;
    if (first == NULL || first->cells == NULL || (uint32_t)first->width * first->height > s->grid_capacity)
        return QV_ERR_CORRUPTED;
    const uint32_t w = first->width, h = first->height;
    /* The grids of the other inputs count only at the first grid's size. */
    const qv_oxa_rgbs_grid* grids[QV_OXA_STATISTICS_INPUTS_MAX];
    uint32_t grid_count = 0;
    for (uint32_t k = 0; k < stats->indices_used && k < QV_OXA_STATISTICS_INPUTS_MAX; ++k) {
        const qv_oxa_rgbs_grid* g = stats->inputs[k].rgbs_grid;
        if (g != NULL && g->cells != NULL && g->width == w && g->height == h)
            grids[grid_count++] = g;
    }
    const uint32_t floor = awb_dark_floor(s, stats);
    const uint32_t bins = s->block[AWB_W_BINS].u;
    memset(c->histograms[0], 0, 3 * (size_t)bins * sizeof(float));
    memset(c->sum, 0, sizeof c->sum);
    memset(c->brightest, 0, sizeof c->brightest);
    memset(c->neutral_sum, 0, sizeof c->neutral_sum);
    memset(c->power_sum, 0, sizeof c->power_sum);
    c->neutral_weight = 0.0;
    c->power_weight = 0.0;
    const uint8_t* weights = weight_cells(stats, first);
    c->power_valid = weights != NULL;
    const uint32_t exponent = s->block[AWB_W_POWER_EXPONENT].u;
    double neutral_total = 0.0, weight_total = 0.0;
    uint32_t brightest_sum = 0;
    int has_brightest = 0;

    const uint32_t x0 = s->block[AWB_W_MARGIN_LEFT].u, y0 = s->block[AWB_W_MARGIN_TOP].u;
    const uint32_t xr = s->block[AWB_W_MARGIN_RIGHT].u, yb = s->block[AWB_W_MARGIN_BOTTOM].u;
    const uint32_t x1 = xr < w ? w - xr : 0, y1 = yb < h ? h - yb : 0;
    memset(s->mask, (int)grid_count, (size_t)w * h);
    /* The sums are kept in locals until the end: the byte stores of the mask could alias any
     * field, which would send every sum through memory on every cell. The additions are the same,
     * in the same order. */
    const uint32_t saturation_max = s->block[AWB_W_SATURATION_MAX].u;
    const uint32_t box0 = s->ratio_box[0], box1 = s->ratio_box[1], box2 = s->ratio_box[2], box3 = s->ratio_box[3];
    const float* reciprocal = s->reciprocal;
    uint8_t* mask = s->mask;
    geom_point* points = c->points;
    float* rgb_out = c->rgb;
    float* hist_r = c->histograms[0];
    float* hist_g = c->histograms[1];
    float* hist_b = c->histograms[2];
    uint32_t count = 0;
    uint64_t sum_r = 0, sum_g = 0, sum_b = 0;
    uint32_t bright_r = 0, bright_g = 0, bright_b = 0;
    double neutral_r = 0.0, neutral_g = 0.0, neutral_b = 0.0;
    double power[3] = {0.0, 0.0, 0.0};
    for (uint32_t y = y0; y < y1; ++y) {
        for (uint32_t x = x0; x < x1; ++x) {
            const size_t cell = (size_t)y * w + x;
            for (uint32_t k = 0; k < grid_count; ++k) {
                const uint8_t* v = grids[k]->cells + cell * QV_OXA_RGBS_CELL_BYTES;
                const uint32_t G = ((uint32_t)v[0] + v[3]) >> 1, R = v[1], B = v[2];
                if (v[4] > saturation_max || G <= floor)
                    continue;
                if (!(R * 1024u > box0 * G && R * 1024u < box1 * G && B * 1024u > box2 * G && B * 1024u < box3 * G))
                    continue;
                mask[cell] = (uint8_t)k;
                const float x_ = (float)R * reciprocal[G], y_ = (float)B * reciprocal[G];
                geom_point* p = &points[count];
                p->x = x_;
                p->y = y_;
                p->z = (float)G;
                float* rgb = rgb_out + 3 * (size_t)count;
                rgb[0] = (float)R;
                rgb[1] = (float)G;
                rgb[2] = (float)B;
                ++count;
                hist_r[R < bins ? R : bins - 1] += 1.0f;
                hist_g[G < bins ? G : bins - 1] += 1.0f;
                hist_b[B < bins ? B : bins - 1] += 1.0f;
                sum_r += R;
                sum_g += G;
                sum_b += B;
                if (k == grid_count - 1 && (!has_brightest || R + G + B > brightest_sum)) {
                    has_brightest = 1;
                    brightest_sum = R + G + B;
                    bright_r = R;
                    bright_g = G;
                    bright_b = B;
                }
                const float nw = cached_neutral_weight(s, R, G, B, x_, y_);
                neutral_total += nw;
                /* Rounded to whole values (all are at least 0). */
                neutral_r += (int32_t)((float)R * nw + 0.5f);
                neutral_g += (int32_t)((float)G * nw + 0.5f);
                neutral_b += (int32_t)((float)B * nw + 0.5f);
                if (weights != NULL) {
                    const double vw = weights[cell];
                    weight_total += vw;
                    const double ch[3] = {vw * R, vw * G, vw * B};
                    for (int i = 0; i < 3; ++i)
                        power[i] += exponent == 2 ? ch[i] * ch[i] : pow(ch[i], (double)exponent);
                }
                break;
            }
        }
    }
    c->count = count;
    c->sum[0] = sum_r;
    c->sum[1] = sum_g;
    c->sum[2] = sum_b;
    if (has_brightest) {
        c->brightest[0] = bright_r;
        c->brightest[1] = bright_g;
        c->brightest[2] = bright_b;
    }
    c->neutral_sum[0] = neutral_r;
    c->neutral_sum[1] = neutral_g;
    c->neutral_sum[2] = neutral_b;
    for (int i = 0; i < 3; ++i)
        c->power_sum[i] = power[i];
    if (c->count != 0) {
        if (neutral_total > 0.0)
            c->neutral_weight = neutral_total / c->count;
        if (weight_total > 0.0)
            c->power_weight = weight_total / c->count;
    }
    c->has_hull = has_hull(c->points, c->count);
    return c->has_hull ? QV_ERR_NONE : QV_ERR_CORRUPTED;
}

/* Sum over R, G, B of the high-to-low percentile ratio of the frame; 3 without the data. */
static float scene_contrast(const awb_state* s, oxa_statistics_slot* stats)
{
    oxa_statistics_frame* f = oxa_statistics_frame_get(stats, 0);
    if (f == NULL)
        return 3.0f;
    float sum = 0.0f;
    for (int ch = 0; ch < 3; ++ch) {
        const int32_t lo = oxa_statistics_percentile_value(stats, OXA_PERCENTILE_LIST_FRAME,
                                                           s->block[AWB_W_LOW_PERCENTILE].f, f->raw_positions[ch]);
        const int32_t hi = oxa_statistics_percentile_value(stats, OXA_PERCENTILE_LIST_FRAME,
                                                           s->block[AWB_W_HIGH_PERCENTILE].f, f->raw_positions[ch]);
        if (lo <= 0 || (uint32_t)lo == OXA_PERCENTILE_NONE || (uint32_t)hi == OXA_PERCENTILE_NONE)
            return 3.0f;
        sum += (float)hi / (float)lo;
    }
    return sum;
}

/* Mean bin index of the bins above the threshold share of the frame's count. */
static int histogram_level(const float* bins, uint32_t n, float threshold, float* mean)
{
    double sum = 0.0;
    uint32_t count = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (bins[i] > threshold) {
            sum += i;
            ++count;
        }
    if (count == 0)
        return 0;
    *mean = (float)(sum / count);
    return *mean > 0.0f;
}

typedef struct estimate_sum {
    float r;
    float b;
    float weight;
} estimate_sum;

static void add_estimate(estimate_sum* e, float r, float b, float weight)
{
    if (!(weight > 0.0f) || !isfinite(r) || !isfinite(b))
        return;
    e->r += r * weight;
    e->b += b * weight;
    e->weight += weight;
}

int32_t awb_first_estimate(awb_state* s, oxa_statistics_slot* stats, awb_point* out)
{
    out->r = 1.0f;
    out->b = 1.0f;
    const awb_candidates* c = &s->candidates;
    if (c->count == 0 || c->sum[1] == 0)
        return QV_ERR_CORRUPTED;
    const float contrast = scene_contrast(s, stats);
    const float contrast_weight = contrast * s->estimator_words[1];
    estimate_sum e = {0.0f, 0.0f, 0.0f};

    if (c->brightest[0] != 0 && c->brightest[1] != 0 && c->brightest[2] != 0)
        add_estimate(&e, (float)c->brightest[0] / (float)c->brightest[1],
                     (float)c->brightest[2] / (float)c->brightest[1], s->estimator_words[0]);

    add_estimate(&e, (float)c->sum[0] / (float)c->sum[1], (float)c->sum[2] / (float)c->sum[1], contrast_weight);

    oxa_statistics_frame* f = oxa_statistics_frame_get(stats, 0);
    if (f != NULL) {
        const qv_oxa_exposure_record* ex = stats->inputs[0].exposure;
        const float g = ex != NULL ? ex->analog_gain : 1.0f;
        const float share = s->block[AWB_W_HISTOGRAM_BASE].f + s->block[AWB_W_HISTOGRAM_PER_GAIN].f * g;
        float mean[3];
        int ok = 1;
        for (int ch = 0; ch < 3 && ok; ++ch)
            ok = histogram_level(c->histograms[ch], s->block[AWB_W_BINS].u, share * (float)f->raw->totals[ch],
                                 &mean[ch]);
        if (ok)
            add_estimate(&e, mean[0] / mean[1], mean[2] / mean[1], s->estimator_words[2]);
    }

    if (c->neutral_sum[1] >= 1.0) {
        const double mw = c->neutral_weight;
        const float weight = mw > 1.0 ? contrast_weight : contrast_weight / (float)(mw > 0.1 ? mw : 0.1);
        add_estimate(&e, (float)(c->neutral_sum[0] / c->neutral_sum[1]),
                     (float)(c->neutral_sum[2] / c->neutral_sum[1]), weight);
    }

    if (c->power_valid && c->power_sum[1] > 0.0) {
        const double k = (double)s->block[AWB_W_POWER_EXPONENT].u;
        const float weight = (float)(c->power_weight / (double)s->block[AWB_W_POWER_DIVISOR].u) * contrast_weight;
        add_estimate(&e, (float)pow(c->power_sum[0] / c->power_sum[1], 1.0 / k),
                     (float)pow(c->power_sum[2] / c->power_sum[1], 1.0 / k), weight);
    }

    if (!(e.weight > 0.0f))
        return QV_ERR_CORRUPTED;
    out->r = e.r / e.weight;
    out->b = e.b / e.weight;
    return QV_ERR_NONE;
}

float awb_light_ratio_weight(awb_state* s, oxa_statistics_slot* stats)
{
    oxa_statistics_slot* ordinary = oxa_statistics_primary_slot_get(stats);
    const qv_oxa_rgbs_grid* g_this = stats->inputs[0].rgbs_grid;
    const qv_oxa_rgbs_grid* g_ord = ordinary != NULL ? ordinary->inputs[0].rgbs_grid : NULL;
    if (g_this == NULL || g_ord == NULL || g_this->cells == NULL || g_ord->cells == NULL)
        return 1.0f;
    uint64_t sums[2] = {0, 0};
    const qv_oxa_rgbs_grid* grids[2] = {g_this, g_ord};
    for (int k = 0; k < 2; ++k) {
        const uint32_t w = grids[k]->width, h = grids[k]->height;
        const uint32_t x1 = s->block[AWB_W_MARGIN_RIGHT].u < w ? w - s->block[AWB_W_MARGIN_RIGHT].u : 0;
        const uint32_t y1 = s->block[AWB_W_MARGIN_BOTTOM].u < h ? h - s->block[AWB_W_MARGIN_BOTTOM].u : 0;
        for (uint32_t y = s->block[AWB_W_MARGIN_TOP].u; y < y1; ++y)
            for (uint32_t x = s->block[AWB_W_MARGIN_LEFT].u; x < x1; ++x) {
                const uint8_t* v = grids[k]->cells + ((size_t)y * w + x) * QV_OXA_RGBS_CELL_BYTES;
                sums[k] += ((uint32_t)v[0] + v[3]) >> 1;
            }
    }
    const uint64_t e_this = oxa_statistics_total_exposure_get(stats, 0);
    const uint64_t e_ord = oxa_statistics_total_exposure_get(ordinary, 0);
    const float inputs[4] = {(float)e_ord, (float)sums[0], (float)e_this, (float)sums[1]};
    awb_log(s, QV_MKN_FORMAT_FLOAT, AWB_MKN_LIGHT_RATIO_INPUTS, inputs, 4);
    const uint64_t denominator = e_this * sums[1];
    const double r = (double)(e_ord * sums[0]) / (double)(denominator > 0 ? denominator : 1);
    const float lo = s->block[AWB_W_RATIO_ZERO].f, hi = s->block[AWB_W_RATIO_ONE].f;
    if (r >= hi)
        return 1.0f;
    if (r <= lo)
        return 0.0f;
    return (float)((r - lo) / (hi - lo));
}
