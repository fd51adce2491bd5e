/* Shading adaptor tables: the weighted mix of the tuned per-light grids, corrected by the
 * learnt table or by a brightness-keyed fall-off, and the float planes handed to the ISP.
 *
 * Tuned grids and the working table use 4096 = 1.0, learnt corrections 1024 = 1.0. Sums saturate
 * at the top of the u16 range instead of wrapping: a wrapped gain would turn the brightest
 * correction of a corner into nearly none. The planes are raised so that no gain is below 1.0,
 * as the ISP's shading block only amplifies. */

#include <math.h>
#include <string.h>

#include "oxa/sa/sa_internal.h"

static const uint8_t k_plane_maps[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {2, 3, 0, 1}, {3, 2, 1, 0}};

int32_t sa_plane_map(uint16_t bayer_order, uint8_t* map)
{
    if (bayer_order > 3)
        return QV_ERR_CORRUPTED;
    memcpy(map, k_plane_maps[bayer_order], 4);
    return QV_ERR_NONE;
}

static uint16_t saturate_u16(uint64_t v)
{
    return v > 65535u ? 65535u : (uint16_t)v;
}

static void table_reset(sa_table* t, const sa_cells* cells)
{
    t->width = cells->width;
    t->height = cells->height;
    t->scalar = 0;
    const uint64_t n = (uint64_t)cells->width * cells->height;
    for (uint32_t p = 0; p < 4; ++p)
        memset(t->planes[p], 0, (size_t)n * 2);
}

/* The fall-off factor of a cell: the two bracketing grids mixed at t. */
typedef struct sa_falloff_mix {
    const float* lower;
    const float* upper;
    double t;
} sa_falloff_mix;

/* The weighted sum of the lights' tuned grids over the cut, each cell corrected by the learnt
 * table (payload, 1024 = 1.0; none: 1.0) or scaled by the fall-off (falloff). */
static void mix_lights(sa_table* table, const uint8_t* payload, const sa_falloff_mix* falloff,
                       const uint16_t* weights, const sa_shading* shading, const sa_cells* cells)
{
    table_reset(table, cells);
    const uint32_t w = shading->width;
    const uint64_t grid = (uint64_t)w * shading->height;
    uint32_t scalar = 0;
    for (uint32_t i = 0; i < shading->count; ++i) {
        const uint32_t weight = weights[i];
        if (weight == 0)
            continue;
        scalar += (shading->lights[i].scalar * weight) >> 8;
        for (uint32_t p = 0; p < 4; ++p) {
            const uint16_t* tuned = shading->lights[i].planes[p];
            const uint16_t* corr =
                payload != NULL ? (const uint16_t*)(const void*)(payload + SA_PAYLOAD_GRIDS + i * grid * 8 +
                                                                 p * grid * 2)
                                : NULL;
            uint16_t* out = table->planes[p];
            for (uint32_t y = 0; y < cells->height; ++y) {
                const uint64_t row = (uint64_t)(cells->y + y) * w + cells->x;
                const uint16_t* t = tuned + row;
                uint16_t* o = out + (uint64_t)y * cells->width;
                /* One loop per kind of correction, so that each is a plain run over the row. */
                if (falloff != NULL) {
                    const float* lo = falloff->lower + row;
                    const float* up = falloff->upper + row;
                    for (uint32_t x = 0; x < cells->width; ++x) {
                        const double v = (double)weight * t[x] * ((1.0 - falloff->t) * lo[x] + falloff->t * up[x]);
                        const uint64_t add = v > 0.0 ? ((uint64_t)(v < 4e18 ? v : 4e18)) >> 8 : 0u;
                        o[x] = saturate_u16(o[x] + add);
                    }
                } else if (corr != NULL) {
                    const uint16_t* c = corr + row;
                    for (uint32_t x = 0; x < cells->width; ++x)
                        o[x] = saturate_u16(o[x] + (((((uint64_t)weight * t[x]) >> 8) * c[x]) >> 10));
                } else {
                    for (uint32_t x = 0; x < cells->width; ++x)
                        o[x] = saturate_u16(o[x] + (((uint64_t)weight * t[x]) >> 8));
                }
            }
        }
    }
    table->scalar = saturate_u16(scalar);
}

void sa_build_table(sa_table* table, const uint8_t* payload, const uint16_t* weights, const sa_shading* shading,
                    const sa_cells* cells)
{
    mix_lights(table, payload, NULL, weights, shading, cells);
}

float sa_build_falloff_table(sa_table* table, const sa_pair* pairs, uint16_t count, const float* grids,
                             uint32_t brightness, const uint16_t* weights, const sa_shading* shading,
                             const sa_cells* cells)
{
    uint32_t lo = 0, hi = 0;
    sa_bracket_light_sources(pairs, count, brightness, &lo, &hi);
    double t = 0.0;
    if (pairs[hi].key != pairs[lo].key)
        t = ((double)brightness - pairs[lo].key) / ((double)pairs[hi].key - pairs[lo].key);
    const uint64_t grid = (uint64_t)shading->width * shading->height;
    const sa_falloff_mix falloff = {grids + lo * grid, grids + hi * grid, t};
    mix_lights(table, NULL, &falloff, weights, shading, cells);
    return (float)((1.0 - t) * pairs[lo].value + t * pairs[hi].value);
}

int32_t sa_table_from_store(sa_table* table, const qv_oxa_shading_record* record, uint16_t bayer_order,
                            uint16_t capacity_width, uint16_t capacity_height)
{
    uint8_t map[4];
    if (sa_plane_map(bayer_order, map) != QV_ERR_NONE || record->width == 0 || record->height == 0)
        return QV_ERR_CORRUPTED;
    if ((uint64_t)record->width * record->height > (uint64_t)capacity_width * capacity_height)
        return QV_ERR_CORRUPTED;
    for (uint32_t p = 0; p < 4; ++p)
        if (record->planes[p] == NULL)
            return QV_ERR_CORRUPTED;
    const uint64_t n = (uint64_t)record->width * record->height;
    table->width = record->width;
    table->height = record->height;
    for (uint32_t p = 0; p < 4; ++p) {
        const float* src = record->planes[map[p]];
        uint16_t* dst = table->planes[p];
        for (uint64_t c = 0; c < n; ++c) {
            const float v = src[c] * (float)SA_TUNED_ONE;
            dst[c] = v > 0.0f ? (v < 65535.0f ? (uint16_t)v : 65535u) : 0u;
        }
    }
    return QV_ERR_NONE;
}

int32_t sa_planes_from_table(float* const* planes, const sa_table* table, uint16_t bayer_order)
{
    uint8_t map[4];
    if (sa_plane_map(bayer_order, map) != QV_ERR_NONE)
        return QV_ERR_CORRUPTED;
    const uint64_t n = (uint64_t)table->width * table->height;
    float minimum[4];
    int below = 0;
    for (uint32_t p = 0; p < 4; ++p) {
        const uint16_t* src = table->planes[map[p]];
        float m = 16.0f;
        for (uint64_t c = 0; c < n; ++c) {
            const float v = (float)src[c] / (float)SA_TUNED_ONE;
            planes[p][c] = v;
            if (v < m)
                m = v;
        }
        minimum[p] = m;
        if (m < 1.0f)
            below = 1;
    }
    if (!below)
        return QV_ERR_NONE;
    for (uint32_t p = 0; p < 4; ++p) {
        /* A plane with a zero cell is only raised: there is no minimum to scale by. */
        const float m = minimum[p] > 0.0f ? minimum[p] : 1.0f;
        for (uint64_t c = 0; c < n; ++c) {
            const float v = planes[p][c] / m;
            planes[p][c] = v < 1.0f ? 1.0f : v;
        }
    }
    return QV_ERR_NONE;
}
