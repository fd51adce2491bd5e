/* Corrections after the estimate: the region refinement, the preference of the final point and
 * the pull onto the light-source gamut.
 *
 * Regions (faces) are surfaces of known colour: when their mean colour under the current
 * estimate falls outside every colour a light source can give, the estimate is wrong in the
 * direction that would bring the region back, so the estimate moves by the ratio of the region
 * point to its nearest gamut point, fully when the region is close to the gamut and weighty
 * enough, not at all when it is far (then it is a coloured object, not a misjudged light). The
 * gamut step that follows (records 93 and 94) keeps the corrected point on the gamut.
 *
 * The preference table (record 260's 18-byte items: u16 kelvin, u32 target R/G and u32 target
 * B/G in 1/65536, u16 strength at the dark brightness, u16 strength at the bright brightness in
 * percent, u16 dark brightness, u16 bright brightness; ascending in kelvin) gives the look: a
 * strength of 100 keeps the measured white, less shifts the final point so that the target
 * chromaticity would render neutral, typically to keep some warmth under tungsten light. */

#include <math.h>
#include <string.h>

#include "common/byte_reader.h"
#include "oxa/awb/awb.h"
#include "oxa/maths/interpolation.h"
#include "oxa/region_statistics.h"
#include "oxa/statistics_colour.h"
#include "oxa/statistics_derived.h"

enum { PREFERENCE_SLOT = 20 };
static const float ratio_floor = 0.05f;

awb_point awb_gamut_pull(const awb_state* s, awb_point p)
{
    if (s->gamut == NULL)
        return p;
    const geom_point q = {p.r, p.b, 0.0f};
    geom_point nearest = q;
    float distance = 0.0f;
    uint32_t inside = 0;
    geom_polygon_nearest(s->gamut, &q, &nearest, &distance, &inside);
    if (inside)
        return p;
    const awb_point out = {nearest.x, nearest.y};
    return out;
}

void awb_calibrated_update(awb_state* s, oxa_statistics_slot* stats)
{
    /* A tuned fixed point stays; this tuning carries no calibration light sources to mix. */
    (void)s;
    (void)stats;
}

typedef struct region_sums {
    double r;
    double b;
    double w;
    int32_t counts[4]; /* regions used, cells used, cells out of the brightness range, cells masked out */
} region_sums;

static void region_cells(const awb_state* s, oxa_statistics_slot* stats, const oxa_roi_statistics* roi,
                         region_sums* sums)
{
    const qv_oxa_rgbs_grid* g = stats->inputs[0].rgbs_grid;
    const oxa_roi_mask* mask = &roi->mask;
    if (g == NULL || mask->cells == NULL || mask->width != g->width || mask->height != g->height)
        return;
    const float n = (float)s->block[AWB_W_BINS].u;
    const float lo = 3.0f * s->block[AWB_W_REGION_LOW].f * n, hi = 3.0f * s->block[AWB_W_REGION_HIGH].f * n;
    const float spread = s->block[AWB_W_REGION_SPREAD].f;
    const float two_s2 = 2.0f * spread * spread;
    const int32_t x0 = roi->rect.x0 > 0 ? roi->rect.x0 : 0, y0 = roi->rect.y0 > 0 ? roi->rect.y0 : 0;
    const int32_t x1 = roi->rect.x1 < g->width ? roi->rect.x1 : g->width;
    const int32_t y1 = roi->rect.y1 < g->height ? roi->rect.y1 : g->height;
    const float cx = 0.5f * (float)(x0 + x1 - 1), cy = 0.5f * (float)(y0 + y1 - 1);
    const float radius = 0.25f * sqrtf((float)((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0)));
    const oxa_weight_copy* wg = &oxa_statistics_slot_data_of(stats)->weights;
    const int use_weights = wg->cells != NULL && wg->width == g->width && wg->height == g->height;
    ++sums->counts[0];
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) {
            const size_t i = (size_t)y * g->width + x;
            if (mask->cells[i] == 0) {
                ++sums->counts[3];
                continue;
            }
            const uint8_t* v = g->cells + i * QV_OXA_RGBS_CELL_BYTES;
            const float G = (float)(((uint32_t)v[0] + v[3]) >> 1), R = v[1], B = v[2];
            const float sum = R + G + B;
            if (!(sum > lo && sum < hi) || G <= 0.0f) {
                ++sums->counts[2];
                continue;
            }
            const float pr = R / G, pb = B / G;
            const float d = sqrtf(((float)x - cx) * ((float)x - cx) + ((float)y - cy) * ((float)y - cy));
            const float wd = radius > 0.0f && d > radius ? 2.0f - d / radius : 1.0f;
            const float e = (pr - s->gamut_mean.r) * (pr - s->gamut_mean.r) + (pb - s->gamut_mean.b) * (pb - s->gamut_mean.b);
            const float wgm = e < two_s2 ? 1.0f - e / two_s2 : 0.0f;
            const float wv = use_weights && wg->cells[i] >= 1 ? 1.0f / (float)wg->cells[i] : 1.0f;
            const float w = (wd > 0.0f ? wd : 0.0f) * wgm * wv;
            sums->r += (double)w * pr;
            sums->b += (double)w * pb;
            sums->w += w;
            ++sums->counts[1];
        }
}

void awb_refine(awb_state* s, oxa_statistics_slot* stats, awb_point* accurate)
{
    static const float none[2] = {-1000.0f, -1000.0f};
    const oxa_roi_result* rois = oxa_statistics_roi_get(stats, 0);
    if (rois == NULL || rois->count == 0 || !s->tables_ready || s->gamut == NULL) {
        awb_log(s, QV_MKN_FORMAT_FLOAT, AWB_MKN_REGION_POINT, none, 2);
        return;
    }
    region_sums sums;
    memset(&sums, 0, sizeof sums);
    uint32_t key = 0;
    for (uint32_t k = 0; k < rois->count; ++k) {
        const oxa_roi_statistics* roi = &rois->records[k];
        if (!(roi->area > s->block[AWB_W_REGION_MIN_WEIGHT].f))
            continue;
        if (sums.counts[0] == 0)
            key = roi->value;
        region_cells(s, stats, roi, &sums);
    }
    awb_log(s, QV_MKN_FORMAT_S32, AWB_MKN_REGION_COUNTS, sums.counts, 4);
    float v[3] = {(float)sums.r, (float)sums.b, (float)sums.w};
    if (sums.counts[0] != 0 && s->region_key_valid && key == s->region_key) {
        history_push_float(s->region_history, v, stats->timestamp, 0, 1);
        history_output_float(s->region_history, v);
    } else if (sums.counts[0] != 0) {
        history_reset_float(s->region_history, NULL);
        history_push_float(s->region_history, v, stats->timestamp, 0, 1);
        s->region_key = key;
        s->region_key_valid = 1;
    }
    const qv_oxa_rgbs_grid* g = stats->inputs[0].rgbs_grid;
    if (!(v[2] > 0.0f) || g == NULL) {
        awb_log(s, QV_MKN_FORMAT_FLOAT, AWB_MKN_REGION_POINT, none, 2);
        return;
    }
    const awb_point p = {v[0] / v[2], v[1] / v[2]};
    /* The weight sum as a share of the grid, so that the bounds do not depend on its size. */
    const float share = v[2] / (float)((uint32_t)g->width * g->height);
    awb_log(s, QV_MKN_FORMAT_FLOAT, AWB_MKN_REGION_POINT, &p, 2);
    const geom_point gp = {p.r, p.b, 0.0f};
    geom_point q = gp;
    float e = 0.0f;
    uint32_t inside = 0;
    geom_polygon_nearest(s->gamut, &gp, &q, &e, &inside);
    awb_log(s, QV_MKN_FORMAT_FLOAT, AWB_MKN_REGION_NEAREST, &q, 2);
    if (inside)
        return;
    float full = s->block[AWB_W_REGION_FULL].f, zero = s->block[AWB_W_REGION_SPREAD].f;
    if (full > zero) {
        full = 0.2f;
        zero = 0.4f;
    }
    const float a = ramp_down(e, full, zero);
    const float b = ramp_up(share, s->block[AWB_W_REGION_MIN_WEIGHT].f, s->block[AWB_W_REGION_FULL_WEIGHT].f);
    const float f = a * b;
    const awb_point t = {f * q.x + (1.0f - f) * p.r, f * q.y + (1.0f - f) * p.b};
    if (t.r > 0.0f && t.b > 0.0f) {
        accurate->r = accurate->r * p.r / t.r;
        accurate->b = accurate->b * p.b / t.b;
    }
    awb_log(s, QV_MKN_FORMAT_FLOAT, AWB_MKN_REFINE_GAMUT, accurate, 2);
    *accurate = awb_gamut_pull(s, *accurate);
    awb_log(s, QV_MKN_FORMAT_FLOAT, AWB_MKN_REFINE_RESULT, accurate, 2);
}

typedef struct preference {
    int32_t kelvin;
    int64_t target[2];
    float strength;
} preference;

static preference preference_at(const awb_state* s, uint32_t i, float brightness)
{
    const uint8_t* e = s->preferences + (size_t)i * PREFERENCE_SLOT;
    preference p;
    p.kelvin = qv_load_u16le(e);
    p.target[0] = qv_load_u32le(e + 2);
    p.target[1] = qv_load_u32le(e + 6);
    const float dark = qv_load_u16le(e + 10), bright = qv_load_u16le(e + 12);
    const float b0 = qv_load_u16le(e + 14), b1 = qv_load_u16le(e + 16);
    p.strength = dark + (bright - dark) * ramp_up(brightness, b0, b1);
    return p;
}

awb_point awb_final_adjustment(awb_state* s, oxa_statistics_slot* stats, awb_point accurate, uint32_t cct)
{
    if (s->preferences == NULL || s->preference_count < 2 || cct == 0 || s->store == NULL)
        return accurate;
    const oxa_ccm_light_table* lights = &s->store->calibration.colour_matrices;
    if (lights->count == 0 || lights->entries == NULL)
        return accurate;
    float m[9];
    ccm_interpolate(lights, accurate.r, accurate.b, m, NULL, 1, 0);
    awb_log(s, QV_MKN_FORMAT_FLOAT, AWB_MKN_FINAL_ADJUSTMENT, m, 9);

    const float brightness = (float)oxa_statistics_brightness_get(stats);
    uint32_t hi = 0;
    while (hi < s->preference_count && preference_at(s, hi, brightness).kelvin < (int32_t)cct)
        ++hi;
    const uint32_t last = s->preference_count - 1;
    const uint32_t lo = hi == 0 ? 0 : (hi > last ? last : hi - 1);
    hi = hi > last ? last : hi;
    const preference p0 = preference_at(s, lo, brightness), p1 = preference_at(s, hi, brightness);
    int64_t f = 0; /* 8.8 fixed point */
    if (p1.kelvin > p0.kelvin)
        f = (((int64_t)cct - p0.kelvin) * 256) / (p1.kelvin - p0.kelvin);
    f = f < 0 ? 0 : (f > 256 ? 256 : f);
    const float pr = (float)(p0.target[0] + (((p1.target[0] - p0.target[0]) * f) >> 8)) / 65536.0f;
    const float pb = (float)(p0.target[1] + (((p1.target[1] - p0.target[1]) * f) >> 8)) / 65536.0f;
    float strength = p0.strength + (p1.strength - p0.strength) * (float)f / 256.0f;
    strength = strength < 0.0f ? 0.0f : (strength > 100.0f ? 100.0f : strength);
    const float sf = strength / 100.0f;
    float v[3];
    for (int k = 0; k < 3; ++k) {
        v[k] = m[3 * k] * pr + m[3 * k + 1] + m[3 * k + 2] * pb;
        v[k] = v[k] < ratio_floor ? ratio_floor : v[k];
    }
    const awb_point adjusted = {accurate.r / (v[0] / v[1]), accurate.b / (v[2] / v[1])};
    const awb_point out = {sf * accurate.r + (1.0f - sf) * adjusted.r, sf * accurate.b + (1.0f - sf) * adjusted.b};
    return out;
}
