/* Colour-temperature tables of the light sources.
 *
 * The tuning gives, per light-source set, a handful of measured entries along the locus, listed
 * from the highest colour temperature down. The estimators need finer and
 * evenly spaced steps, and all sets must share one index so that a window of indices means the
 * same temperatures in each: every set is resampled at N positions of equal arc length along the
 * first set's white-point polyline. Sets whose entry counts differ from the first cannot share
 * its segments and make the whole table unusable, as does a polyline of fewer than two entries.
 *
 * An entry's isotemperature segment runs from its tuned point B to A; a point on its
 * higher-temperature side has a positive signed distance. Walking up from the lowest
 * temperature, the first negative distance brackets the point. */

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "oxa/awb/awb.h"

enum { ITEM_WORDS = 13 };

static awb_point item_point(const uint16_t* item, int k)
{
    const awb_point p = {(float)item[1 + 2 * k] / 1024.0f, (float)item[2 + 2 * k] / 1024.0f};
    return p;
}

static awb_point mean_point(awb_point a, awb_point b)
{
    const awb_point m = {(a.r + b.r) * 0.5f, (a.b + b.b) * 0.5f};
    return m;
}

static awb_point lerp_point(awb_point a, awb_point b, float t)
{
    const awb_point p = {a.r + (b.r - a.r) * t, a.b + (b.b - a.b) * t};
    return p;
}

void awb_tables_release(awb_state* s)
{
    for (uint32_t i = 0; i < AWB_LIGHTS_MAX; ++i) {
        free(s->lights[i].entries);
        s->lights[i].entries = NULL;
        s->lights[i].key = 0;
    }
    s->light_count = 0;
    s->tables_ready = 0;
}

/* The entry geometry from its six points. */
static int finish_entry(awb_entry* e)
{
    e->white = mean_point(e->points[AWB_PT_A], e->points[AWB_PT_B]);
    e->second = mean_point(e->points[AWB_PT_C], e->points[AWB_PT_D]);
    const geom_point b = {e->points[AWB_PT_B].r, e->points[AWB_PT_B].b, 0.0f};
    const geom_point a = {e->points[AWB_PT_A].r, e->points[AWB_PT_A].b, 0.0f};
    return geom_segment_init(&b, &a, &e->iso) == QV_ERR_NONE;
}

int32_t awb_tables_build(awb_state* s, const uint16_t* const* items, const uint32_t* item_counts,
                         const uint32_t* keys, uint32_t light_count)
{
    awb_tables_release(s);
    const uint32_t n = s->entry_count;
    if (light_count == 0 || n < 2 || items == NULL || item_counts == NULL)
        return QV_ERR_CORRUPTED;
    if (light_count > AWB_LIGHTS_MAX)
        light_count = AWB_LIGHTS_MAX;
    const uint32_t c = item_counts[0];
    if (c < 2)
        return QV_ERR_CORRUPTED;
    for (uint32_t l = 0; l < light_count; ++l)
        if (items[l] == NULL || item_counts[l] != c)
            return QV_ERR_CORRUPTED;

    /* Order of the sets by key (a stable insertion sort of at most ten). */
    uint32_t order[AWB_LIGHTS_MAX];
    for (uint32_t l = 0; l < light_count; ++l) {
        uint32_t at = l;
        while (at > 0 && keys[order[at - 1]] > keys[l]) {
            order[at] = order[at - 1];
            --at;
        }
        order[at] = l;
    }

    /* The first set's polyline, lowest temperature first (its items reversed). */
    float* lengths = (float*)calloc(c, sizeof(float));
    if (lengths == NULL)
        return QV_ERR_NO_MEMORY;
    const uint16_t* first = items[0];
    float total = 0.0f;
    for (uint32_t k = 1; k < c; ++k) {
        const uint16_t* p0 = first + (size_t)(c - k) * ITEM_WORDS;
        const uint16_t* p1 = first + (size_t)(c - 1 - k) * ITEM_WORDS;
        const awb_point w0 = mean_point(item_point(p0, 0), item_point(p0, 1));
        const awb_point w1 = mean_point(item_point(p1, 0), item_point(p1, 1));
        const float dr = w1.r - w0.r, db = w1.b - w0.b;
        lengths[k] = sqrtf(dr * dr + db * db);
        total += lengths[k];
    }

    int32_t code = QV_ERR_NONE;
    for (uint32_t o = 0; o < light_count && code == QV_ERR_NONE; ++o) {
        const uint32_t l = order[o];
        awb_entry* entries = (awb_entry*)calloc(n, sizeof(awb_entry));
        if (entries == NULL) {
            code = QV_ERR_NO_MEMORY;
            break;
        }
        s->lights[o].entries = entries;
        s->lights[o].key = keys[l];
        uint32_t segment = 1;
        float start = 0.0f; /* arc length where the segment begins */
        for (uint32_t j = 0; j < n; ++j) {
            const float position = total * (float)j / (float)(n - 1);
            while (segment < c - 1 && position > start + lengths[segment]) {
                start += lengths[segment];
                ++segment;
            }
            const float t = lengths[segment] > 0.0f ? (position - start) / lengths[segment] : 0.0f;
            const float f = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
            const uint16_t* e0 = items[l] + (size_t)(c - segment) * ITEM_WORDS;
            const uint16_t* e1 = items[l] + (size_t)(c - 1 - segment) * ITEM_WORDS;
            awb_entry* e = &entries[j];
            for (int k = 0; k < AWB_PTS; ++k)
                e->points[k] = lerp_point(item_point(e0, k), item_point(e1, k), f);
            e->kelvin = (int32_t)lroundf((float)e0[0] + ((float)e1[0] - (float)e0[0]) * f);
            if (!finish_entry(e))
                code = QV_ERR_CORRUPTED;
        }
    }
    free(lengths);
    if (code != QV_ERR_NONE) {
        awb_tables_release(s);
        return code;
    }
    s->light_count = light_count;
    s->tables_ready = 1;
    return QV_ERR_NONE;
}

int32_t awb_locate(const awb_state* s, awb_point p, awb_location* out)
{
    if (!s->tables_ready)
        return QV_ERR_ARGUMENT;
    const awb_entry* e = s->lights[0].entries;
    const uint32_t n = s->entry_count;
    const geom_point q = {p.r, p.b, 0.0f};
    float previous = 0.0f;
    for (uint32_t i = 0; i < n; ++i) {
        geom_point foot;
        float d = 0.0f;
        uint32_t inside = 0;
        geom_point_project_segment(&e[i].iso, &q, &foot, &d, &inside);
        if (d < 0.0f) {
            if (i == 0) {
                out->bracket = 0;
                out->fraction = 1.0f;
                out->kelvin = e[0].kelvin;
                return QV_ERR_NONE;
            }
            const float t = -d / (previous - d);
            out->bracket = i - 1;
            out->fraction = t;
            out->kelvin = (int32_t)lroundf((1.0f - t) * (float)e[i].kelvin + t * (float)e[i - 1].kelvin);
            return QV_ERR_NONE;
        }
        previous = d;
    }
    out->bracket = n - 2;
    out->fraction = 0.0f;
    out->kelvin = e[n - 1].kelvin;
    return QV_ERR_NONE;
}

uint32_t awb_cct_index(const awb_state* s, uint32_t kelvin)
{
    if (!s->tables_ready)
        return 0;
    const awb_entry* e = s->lights[0].entries;
    const uint32_t n = s->entry_count;
    /* The last entry at or below the temperature, kept where entries i and i + 1 exist. */
    uint32_t i = 0;
    while (i + 1 < n && (uint32_t)e[i + 1].kelvin <= kelvin)
        ++i;
    return i > n - 2 ? n - 2 : i;
}

awb_point awb_bracket_point(const awb_state* s, uint32_t i)
{
    const awb_entry* e = s->lights[0].entries;
    if (i > s->entry_count - 2)
        i = s->entry_count - 2;
    return mean_point(e[i].white, e[i + 1].white);
}
