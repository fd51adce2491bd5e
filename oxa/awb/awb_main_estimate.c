/* The main white-point estimate.
 *
 * The first estimate mixes estimators that each fail on some scenes; the main estimate asks a
 * sharper question: which of the grey candidates can be lit by a real light source near it?
 *
 * Design:
 * - Light sources. Each light-source set of the tuning carries a key, the scene brightness it is
 *   tuned for (sets differ in how wide their bands are: outdoors the locus is narrow, indoors
 *   mixed lighting widens it). The two sets whose keys bracket the scene brightness are mixed
 *   linearly by brightness; below the first key or above the last the end set is used alone.
 *   Record (5, 97) holds the two set indices, (14, 98) their weights.
 * - Window. The first estimate is located in the table and the window of admissible indices
 *   [lo, hi] is taken (awb_window.c); the located point, moved to the nearest entry of the
 *   window when it falls outside, is record (14, 86).
 * - Bands. Over the window every table entry gives three pairs of points across the locus, from
 *   the mixed sets: A-B (inner), E-F (middle), C-D (outer). Between entries k and k + 1 each pair
 *   spans a quadrilateral; a band is the union of its quadrilaterals over the window. A candidate
 *   is classed by the first outer quadrilateral that contains it (all four edges see it on their
 *   inner side, within 1e-6), then by the inner or middle quadrilateral of the same entry pair
 *   (the bands of an entry pair are nested); candidates outside the outer band are not counted.
 * - Weights. A candidate weighs its class weight (block words 49, 50, 51 for the inner, middle
 *   and outer band) times its brightness weight (the ramp of block words 52 to 54 on the mean of
 *   its R, G, B): a dark cell says little about the light. The weighted mean of the counted
 *   candidates' (R/G, B/G) is the main estimate; none counted fails the estimate.
 * - Confidence. q = word 48 x (word 49 N1 + word 50 N2 + word 51 N3) / candidates + b, where b
 *   rises from 0 at a scene brightness of 3000 to half of word 30 at 7000 (bright scenes are
 *   lit by one light).
 * Record (14, 89) holds per entry of the table the mixed white point, the inner point A and the
 *   outer point C (six floats; entries outside the window stay 0), then the two set weights and
 *   -1.0. */

#include <string.h>

#include "oxa/awb/awb.h"
#include "oxa/maths/interpolation.h"
#include "oxa/statistics_derived.h"

static const float side_tolerance = 1e-6f;
static const float confident_dark = 3000.0f, confident_bright = 7000.0f;

typedef struct light_mix {
    uint32_t first;
    uint32_t second;
    float w_first;
    float w_second;
} light_mix;

/* The point pairs of the three bands: inner, middle, outer. */
static const int pair[3][2] = {{AWB_PT_A, AWB_PT_B}, {AWB_PT_E, AWB_PT_F}, {AWB_PT_C, AWB_PT_D}};

static light_mix choose_lights(const awb_state* s, uint32_t brightness)
{
    light_mix m = {0, 0, 1.0f, 0.0f};
    const uint32_t n = s->light_count;
    if (n < 2 || brightness <= s->lights[0].key)
        return m;
    if (brightness >= s->lights[n - 1].key) {
        m.first = m.second = n - 1;
        return m;
    }
    uint32_t i = 0;
    while (i + 2 < n && s->lights[i + 1].key <= brightness)
        ++i;
    const float span = (float)(s->lights[i + 1].key - s->lights[i].key);
    const float t = span > 0.0f ? (float)(brightness - s->lights[i].key) / span : 0.0f;
    m.first = i;
    m.second = i + 1;
    m.w_first = 1.0f - t;
    m.w_second = t;
    return m;
}

static awb_point mixed_point(const awb_state* s, const light_mix* m, uint32_t entry, int k)
{
    const awb_point a = s->lights[m->first].entries[entry].points[k];
    const awb_point b = s->lights[m->second].entries[entry].points[k];
    const awb_point p = {m->w_first * a.r + m->w_second * b.r, m->w_first * a.b + m->w_second * b.b};
    return p;
}

/* A quadrilateral as its four edge lines: (b - a) x (p - a) = nx x + ny y + c for the edge
 * a -> b, the side of p against it. */
typedef struct quad_lines {
    float nx[4];
    float ny[4];
    float c[4];
} quad_lines;

static void quad_make(const awb_point* q, quad_lines* out)
{
    for (int k = 0; k < 4; ++k) {
        const awb_point a = q[k], b = q[(k + 1) & 3];
        out->nx[k] = -(b.b - a.b);
        out->ny[k] = b.r - a.r;
        out->c[k] = (b.b - a.b) * a.r - (b.r - a.r) * a.b;
    }
}

/* Is the point inside the quadrilateral, of either orientation? */
static int in_quad(const quad_lines* q, float x, float y)
{
    int negative = 1, positive = 1;
    for (int k = 0; k < 4; ++k) {
        const float v = q->nx[k] * x + q->ny[k] * y + q->c[k];
        if (v > side_tolerance)
            negative = 0;
        if (v < -side_tolerance)
            positive = 0;
    }
    return negative || positive;
}

float awb_brightness_weight(const awb_state* s, float mean)
{
    if (mean > s->block[AWB_W_BRIGHT_FULL].f)
        return 1.0f;
    if (mean > s->block[AWB_W_BRIGHT_RAMP].f)
        return s->bright_slope * mean + s->bright_intercept;
    return s->block[AWB_W_BRIGHT_FLOOR].f;
}

static void log_bands(awb_state* s, const light_mix* m, uint32_t lo, uint32_t hi)
{
    float* r = s->band_record;
    if (r == NULL || s->mkn == NULL)
        return;
    const uint32_t n = s->entry_count;
    memset(r, 0, ((size_t)n * 6u + 3u) * sizeof(float));
    for (uint32_t k = lo; k <= hi + 1 && k < n; ++k) {
        const awb_point a = mixed_point(s, m, k, AWB_PT_A), b = mixed_point(s, m, k, AWB_PT_B);
        const awb_point c = mixed_point(s, m, k, AWB_PT_C);
        float* e = r + 6 * (size_t)k;
        e[0] = 0.5f * (a.r + b.r);
        e[1] = 0.5f * (a.b + b.b);
        e[2] = a.r;
        e[3] = a.b;
        e[4] = c.r;
        e[5] = c.b;
    }
    r[6 * n] = m->w_first;
    r[6 * n + 1] = m->w_second;
    r[6 * n + 2] = -1.0f;
    awb_log(s, QV_MKN_FORMAT_FLOAT, AWB_MKN_MAIN_BANDS, r, 6u * n + 3u);
}

int32_t awb_main_estimate(awb_state* s, oxa_statistics_slot* stats, awb_point first, const uint32_t* range,
                          uint32_t frame_kind, awb_point* out, float* confidence)
{
    *confidence = 0.01f;
    awb_log(s, QV_MKN_FORMAT_FLOAT, AWB_MKN_MAIN_FIRST, &first, 2);
    if (!s->tables_ready)
        return QV_ERR_CORRUPTED;
    uint32_t lo = 0, hi = 0;
    awb_window(s, stats, first, range, frame_kind, &lo, &hi);
    const uint32_t window[2] = {lo, hi};
    awb_log(s, QV_MKN_FORMAT_U32, AWB_MKN_MAIN_WINDOW, window, 2);
    const uint32_t brightness = oxa_statistics_brightness_get(stats);
    const int32_t logged_brightness = brightness > 0x7FFFFFFFu ? 0x7FFFFFFF : (int32_t)brightness;
    awb_log(s, QV_MKN_FORMAT_S32, AWB_MKN_MAIN_BRIGHTNESS, &logged_brightness, 1);
    const light_mix mix = choose_lights(s, brightness);
    const int32_t lights[2] = {(int32_t)mix.first, (int32_t)mix.second};
    const float light_weights[2] = {mix.w_first, mix.w_second};
    awb_log(s, QV_MKN_FORMAT_S32, AWB_MKN_MAIN_LIGHTS, lights, 2);
    awb_log(s, QV_MKN_FORMAT_FLOAT, AWB_MKN_MAIN_LIGHT_WEIGHTS, light_weights, 2);

    awb_location at;
    awb_point located = first;
    if (awb_locate(s, first, &at) == QV_ERR_NONE && (at.bracket < lo || at.bracket > hi)) {
        const uint32_t k = at.bracket < lo ? lo : hi + 1;
        located = mixed_point(s, &mix, k, AWB_PT_A);
        const awb_point b = mixed_point(s, &mix, k, AWB_PT_B);
        located.r = 0.5f * (located.r + b.r);
        located.b = 0.5f * (located.b + b.b);
    }
    awb_log(s, QV_MKN_FORMAT_FLOAT, AWB_MKN_MAIN_LOCATED, &located, 2);

    /* The bands over the window: entries lo to hi + 1, their quadrilaterals built once. */
    const uint32_t n = s->entry_count;
    const uint32_t last = hi + 1 < n ? hi : n - 2;
    const uint32_t quads = last - lo + 1;
    quad_lines* q = (quad_lines*)s->band_quads;
    float box[4] = {1e30f, -1e30f, 1e30f, -1e30f}; /* the outer band's bounds */
    for (uint32_t k = 0; k < quads; ++k)
        for (int band = 0; band < 3; ++band) {
            awb_point quad[4];
            quad[0] = mixed_point(s, &mix, lo + k, pair[band][0]);
            quad[1] = mixed_point(s, &mix, lo + k + 1, pair[band][0]);
            quad[2] = mixed_point(s, &mix, lo + k + 1, pair[band][1]);
            quad[3] = mixed_point(s, &mix, lo + k, pair[band][1]);
            quad_make(quad, &q[3 * (size_t)k + band]);
            if (band == 2)
                for (int v = 0; v < 4; ++v) {
                    box[0] = quad[v].r < box[0] ? quad[v].r : box[0];
                    box[1] = quad[v].r > box[1] ? quad[v].r : box[1];
                    box[2] = quad[v].b < box[2] ? quad[v].b : box[2];
                    box[3] = quad[v].b > box[3] ? quad[v].b : box[3];
                }
        }
    const awb_candidates* c = &s->candidates;
    uint32_t counts[3] = {0, 0, 0};
    const float class_weight[3] = {s->block[AWB_W_CLASS_1].f, s->block[AWB_W_CLASS_2].f, s->block[AWB_W_CLASS_3].f};
    double sum_r = 0.0, sum_b = 0.0, sum_w = 0.0;
    /* A candidate's band depends on its point alone, and the cells of a scene repeat the same
     * bytes: the bands of this frame's points are kept in a direct-mapped cache. */
    memset(s->class_keys, 0xFF, sizeof s->class_keys);
    for (uint32_t i = 0; i < c->count; ++i) {
        const float x = c->points[i].x, y = c->points[i].y;
        if (x < box[0] || x > box[1] || y < box[2] || y > box[3])
            continue;
        uint32_t xb, yb;
        memcpy(&xb, &x, sizeof xb);
        memcpy(&yb, &y, sizeof yb);
        const uint64_t key = (uint64_t)xb << 32 | yb;
        const uint32_t slot = ((xb * 73856093u) ^ (yb * 19349663u)) >> 20 & (AWB_CLASS_CACHE - 1u);
        int cls;
        if (s->class_keys[slot] == key) {
            cls = s->class_values[slot];
        } else {
            /* The outer band's bracket first; the inner bands of an entry pair lie within it. */
            cls = -1;
            for (uint32_t k = 0; k < quads && cls < 0; ++k) {
                const quad_lines* quad = q + 3 * (size_t)k;
                if (!in_quad(quad + 2, x, y))
                    continue;
                cls = in_quad(quad, x, y) ? 0 : (in_quad(quad + 1, x, y) ? 1 : 2);
            }
            s->class_keys[slot] = key;
            s->class_values[slot] = (int8_t)cls;
        }
        if (cls < 0)
            continue;
        ++counts[cls];
        const float* rgb = c->rgb + 3 * (size_t)i;
        const float w = class_weight[cls] * awb_brightness_weight(s, (rgb[0] + rgb[1] + rgb[2]) / 3.0f);
        sum_r += (double)w * x;
        sum_b += (double)w * y;
        sum_w += w;
    }
    log_bands(s, &mix, lo, hi);
    if (c->count == 0 || !(sum_w > 0.0))
        return QV_ERR_CORRUPTED;
    out->r = (float)(sum_r / sum_w);
    out->b = (float)(sum_b / sum_w);
    awb_log(s, QV_MKN_FORMAT_FLOAT, AWB_MKN_MAIN_POINT, out, 2);
    const float b = ramp_up((float)brightness, confident_dark, confident_bright) * 0.5f * s->block[AWB_W_LOW_CONFIDENCE].f;
    *confidence = s->block[AWB_W_CONFIDENCE_SCALE].f *
                      (class_weight[0] * (float)counts[0] + class_weight[1] * (float)counts[1] +
                       class_weight[2] * (float)counts[2]) /
                      (float)c->count +
                  b;
    return QV_ERR_NONE;
}
