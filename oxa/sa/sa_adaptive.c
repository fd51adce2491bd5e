/* Adaptive shading stage: which tuned light's shading leaves this frame the greyest.
 *
 * The colour temperature of white balance only brackets the light; two lights of one temperature
 * (daylight and a fluorescent tube) shade the lens differently. For each light the stage undoes
 * the shading the ISP applied to the statistics, applies that light's tuned shading instead,
 * white-balances the result by the grey world and measures what colour is left (saturation times
 * value, root mean square). The measure runs over the whole grid and over up to 120 overlapping
 * windows; windows near the corners count less, since strong vignetting there also shows on
 * coloured subjects. The weights of the best windows' lights are blended with the colour-
 * temperature weights by how steady and flat the scene is (a flat scene is measured better as a
 * whole), then smoothed over time per light.
 *
 * From mode 3 the stage also learns, on this unit, red and blue corrections per light from the
 * uniform region the segmentation found; they are kept in the persisted table and applied by the
 * table build. Each update moves the table by at most 1 / (n + 1) of the new estimate (n up to
 * 10), only for lights near the scene's colour temperature, and only from a region at least as
 * large as the one that taught the light before. */

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "common/byte_reader.h"
#include "oxa/maths/grid_resize.h"
#include "oxa/sa/sa_internal.h"
#include "oxa/statistics_colour.h"
#include "oxa/statistics_derived.h"
#include "qv/qv_resize.h"

/* Cells with this many saturated pixels or more are left out. */
#define SA_SATURATED 127u
/* The frame must be lit this well (mean level) for a stable measure. */
#define SA_STABLE_LEVEL 20.0f
#define SA_FOCUS_CELLS_MIN 10u
/* Grey-world gains beyond this mean the light cannot explain the frame. */
#define SA_GAIN_MAX 8.0f
/* Windows need this share (of 255) of unclipped cells. */
#define SA_VALID_MIN 153u
/* Lights whose weights moved less than this (sum over the first half) may be learnt. */
#define SA_STEADY_WEIGHTS 25.6f

/* Lights of these kinds are shaded alike, so a measured weight of one also counts for the other;
 * the second partner stands in when the first is not tuned. */
static const uint8_t k_links[][3] = {{1, 12, 20}, {12, 20, 1}, {20, 12, 1}, {19, 10, 0},
                                     {10, 19, 0}, {6, 9, 0},   {9, 6, 0}};

/* Position weight of a window origin, in window units; corners weigh most (their error divides
 * the contribution). */
static const float k_position[4][6] = {{256, 4, 2, 2, 4, 256}, {16, 2, 1, 1, 2, 16},
                                       {16, 2, 1, 1, 2, 16},   {256, 4, 2, 2, 4, 256}};

sa_adaptive* sa_adaptive_create(const sa_shading* shading, uint16_t max_width, uint16_t max_height, uint16_t lights,
                                uint16_t mode, uint16_t bayer_order)
{
    if (shading == NULL || lights == 0 || lights > SA_LIGHTS_MAX || max_width == 0 || max_height == 0)
        return NULL;
    const uint64_t cells = (uint64_t)max_width * max_height;
    const uint64_t tuned = (uint64_t)shading->width * shading->height;
    const uint64_t work = cells > tuned ? cells : tuned;
    const uint64_t plane = ((cells * 4) + 7u) & ~(uint64_t)7u;
    const uint64_t bytes = ((sizeof(sa_adaptive) + 7u) & ~(uint64_t)7u) + (uint64_t)lights * 4 * plane +
                           4 * plane + 3 * plane + 4 * plane + 2 * (((work * 2) + 7u) & ~(uint64_t)7u);
    uint8_t* mem = (uint8_t*)calloc(1, (size_t)bytes);
    if (mem == NULL)
        return NULL;
    sa_carver c = {mem};
    sa_adaptive* a = (sa_adaptive*)sa_carve(&c, sizeof(sa_adaptive));
    for (uint32_t i = 0; i < lights; ++i)
        for (uint32_t p = 0; p < 4; ++p)
            a->references[i][p] = (float*)sa_carve(&c, cells * 4);
    for (uint32_t p = 0; p < 4; ++p)
        a->corrected[p] = (float*)sa_carve(&c, cells * 4);
    a->triple = (float*)sa_carve(&c, cells * 12);
    for (uint32_t p = 0; p < 4; ++p)
        a->inverse[p] = (float*)sa_carve(&c, cells * 4);
    for (uint32_t p = 0; p < 2; ++p)
        a->work_planes[p] = (uint16_t*)sa_carve(&c, work * 2);
    a->reconvert = 1;
    a->lights = lights;
    a->max_width = max_width;
    a->max_height = max_height;
    a->mode = mode;
    a->shading = shading;
    a->bayer_order = bayer_order;
    a->portrait = shading->height > shading->width;
    memset(a->light_of_kind, SA_NO_LIGHT, sizeof a->light_of_kind);
    for (uint32_t i = lights; i-- > 0;) {
        const uint16_t k = shading->lights[i].kind;
        if (k >= 1 && k <= SA_KINDS_MAX)
            a->light_of_kind[k] = (uint8_t)i;
    }
    int ok = 1;
    for (uint32_t i = 0; i < lights && ok; ++i) {
        a->histories[i] = history_create_u32(OXA_HISTORY_WINDOWED_TRIMMED_MEAN, SA_HISTORY_LENGTH, NULL, 1);
        ok = a->histories[i] != NULL;
    }
    if (ok && mode >= 3) {
        a->fit = sa_fit_create(lights, (uint32_t)cells);
        a->segmentation = sa_segmentation_create(max_width, max_height);
        ok = a->fit != NULL && a->segmentation != NULL;
    }
    if (!ok) {
        sa_adaptive_free(a);
        return NULL;
    }
    return a;
}

void sa_adaptive_free(sa_adaptive* a)
{
    if (a == NULL)
        return;
    for (uint32_t i = 0; i < SA_LIGHTS_MAX; ++i)
        history_free(a->histories[i]);
    sa_fit_free(a->fit);
    sa_segmentation_free(a->segmentation);
    free(a);
}

int sa_grid_flagged(const oxa_statistics_slot* stats)
{
    if (stats == NULL)
        return 0;
    const qv_oxa_rgbs_grid* first = stats->inputs[0].rgbs_grid;
    const qv_oxa_rgbs_grid* second = stats->inputs[1].rgbs_grid;
    if (first == NULL)
        return 0;
    return (first->flags & 0xFFu) != 0 || (second != NULL && (second->flags & 0xFFu) != 0);
}

/* 255 at or below lo, falling linearly to 0 at hi. */
static uint8_t ramp(float r, float lo, float hi)
{
    if (r <= lo)
        return 255;
    if (r >= hi)
        return 0;
    return (uint8_t)(255.0f * ((hi - lo) - (r - lo)) / (hi - lo));
}

uint8_t sa_stability(oxa_statistics_slot* stats)
{
    if (stats == NULL)
        return 0;
    const oxa_statistics_frame* frame = oxa_statistics_frame_get(stats, 0);
    if (frame == NULL || !(frame->mean_combined > SA_STABLE_LEVEL))
        return 0;
    const qv_oxa_af_grid* af = stats->inputs[0].af_grid;
    const uint64_t af_cells = af != NULL && af->planes[0] != NULL ? (uint64_t)af->width * af->height : 0;
    if (af_cells >= SA_FOCUS_CELLS_MIN) {
        int32_t lo = af->planes[0][0], hi = lo;
        for (uint64_t c = 1; c < af_cells; ++c) {
            const int32_t v = af->planes[0][c];
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
        if (lo <= 0)
            return 0;
        return ramp((float)hi / (float)lo, 1.8f, 2.0f);
    }
    const qv_oxa_rgbs_grid* g = stats->inputs[0].rgbs_grid;
    if (g == NULL || (uint64_t)g->width * g->height < 2)
        return 0;
    const uint64_t n = (uint64_t)g->width * g->height;
    uint32_t lo = 0xFFFFFFFFu, hi = 0;
    int32_t previous = -1;
    for (uint64_t c = 0; c < n; ++c) {
        const uint8_t* cell = g->cells + c * QV_OXA_RGBS_CELL_BYTES;
        const int32_t sum = cell[0] + cell[1] + cell[2] + cell[3];
        if (previous >= 0) {
            const uint32_t d = (uint32_t)(sum > previous ? sum - previous : previous - sum) + 1024u;
            lo = d < lo ? d : lo;
            hi = d > hi ? d : hi;
        }
        previous = sum;
    }
    return ramp((float)hi / (float)lo, 1.03f, 1.05f);
}

/* Each light's linked weight: its own, or a larger one of a light of a linked kind. */
static void link_weights(sa_adaptive* a, const uint16_t* in)
{
    const sa_shading* sh = a->shading;
    for (uint32_t i = 0; i < a->lights; ++i) {
        uint16_t w = in[i];
        const uint16_t kind = sh->lights[i].kind;
        for (uint32_t k = 0; k < sizeof k_links / sizeof k_links[0]; ++k) {
            if (k_links[k][0] != kind)
                continue;
            uint8_t partner = a->light_of_kind[k_links[k][1]];
            if (partner == SA_NO_LIGHT && k_links[k][2] != 0)
                partner = a->light_of_kind[k_links[k][2]];
            if (partner != SA_NO_LIGHT && in[partner] > w)
                w = in[partner];
        }
        a->linked[i] = w;
    }
}

/* The light's four tuned grids, cut to the crop cells and resized to the analysis grid, as
 * channel planes (Gr, R, B, Gb) with 1.0 = unity. */
static int32_t rebuild_references(sa_adaptive* a, const sa_cells* cells)
{
    uint8_t map[4];
    if (sa_plane_map(a->bayer_order, map) != QV_ERR_NONE)
        return QV_ERR_CORRUPTED;
    const sa_shading* sh = a->shading;
    const uint64_t n = (uint64_t)a->width * a->height;
    for (uint32_t i = 0; i < a->lights; ++i)
        for (uint32_t c = 0; c < 4; ++c) {
            const uint16_t* src = sh->lights[i].planes[map[c]];
            for (uint32_t y = 0; y < cells->height; ++y)
                memcpy(a->work_planes[0] + (uint64_t)y * cells->width,
                       src + (uint64_t)(cells->y + y) * sh->width + cells->x, (size_t)cells->width * 2);
            const int32_t r = resize_2d_array_uint16(a->work_planes[0], cells->width, cells->height,
                                                     a->work_planes[1], a->width, a->height);
            if (r != QV_ERR_NONE)
                return r;
            float* dst = a->references[i][c];
            for (uint64_t k = 0; k < n; ++k)
                dst[k] = (float)a->work_planes[1][k] / (float)SA_TUNED_ONE;
        }
    return QV_ERR_NONE;
}

/* The inverse of the shading in force (the working table), per channel at the analysis size. */
static int32_t convert_applied(sa_adaptive* a, const sa_table* table)
{
    uint8_t map[4];
    if (sa_plane_map(a->bayer_order, map) != QV_ERR_NONE || table->width == 0 || table->height == 0)
        return QV_ERR_CODE;
    const uint64_t n = (uint64_t)a->width * a->height;
    for (uint32_t c = 0; c < 4; ++c) {
        if (resize_2d_array_uint16(table->planes[map[c]], table->width, table->height, a->work_planes[1], a->width,
                                   a->height) != QV_ERR_NONE)
            return QV_ERR_CODE;
        for (uint64_t k = 0; k < n; ++k) {
            const uint16_t v = a->work_planes[1][k];
            /* No table built yet: the statistics carry no shading to undo. */
            a->inverse[c][k] = v != 0 ? (float)SA_TUNED_ONE / (float)v : 1.0f;
        }
    }
    return QV_ERR_NONE;
}

/* The learnt corrections and reference ratios at the analysis size, from the persisted table. */
static int32_t convert_persisted(sa_adaptive* a, uint8_t* payload)
{
    sa_fit* f = a->fit;
    uint8_t map[4];
    if (sa_plane_map(a->bayer_order, map) != QV_ERR_NONE)
        return QV_ERR_CORRUPTED;
    const sa_shading* sh = a->shading;
    const sa_cells* cells = &a->cells;
    const uint64_t n = (uint64_t)a->width * a->height;
    for (uint32_t i = 0; i < a->lights; ++i) {
        for (uint32_t c = 0; c < 4; ++c) {
            const uint16_t* src = sa_payload_grid(payload, sh, i, map[c]);
            for (uint32_t y = 0; y < cells->height; ++y)
                memcpy(a->work_planes[0] + (uint64_t)y * cells->width,
                       src + (uint64_t)(cells->y + y) * sh->width + cells->x, (size_t)cells->width * 2);
            if (resize_2d_array_uint16(a->work_planes[0], cells->width, cells->height, a->work_planes[1], a->width,
                                       a->height) != QV_ERR_NONE)
                return QV_ERR_CODE;
            for (uint64_t k = 0; k < n; ++k)
                f->corrections[i][c][k] = (float)a->work_planes[1][k] / (float)SA_CORRECTION_ONE;
        }
    }
    f->width = a->width;
    f->height = a->height;
    f->refresh = 0;
    memset(f->renewed, 0, sizeof f->renewed);
    return QV_ERR_NONE;
}

/* Colourfulness of the cells in [x0, x1) x [y0, y1) of the triple plane after the gains: the
 * root mean square of HSV saturation x value, value on 0..1. Saturation x value is
 * (max - min) / max x max = max - min of the clipped channels, so no hue is computed. With
 * only_unclipped, cells with a channel at 0 or 255 are not counted; counted receives the cells
 * counted. */
static float residual(const float* triple, uint16_t width, const float* gains, uint32_t x0, uint32_t y0, uint32_t x1,
                      uint32_t y1, int only_unclipped, uint32_t* counted)
{
    double sum = 0.0;
    uint32_t n = 0;
    for (uint32_t y = y0; y < y1; ++y) {
        const float* t = triple + ((uint64_t)y * width + x0) * 3;
        for (uint32_t x = x0; x < x1; ++x, t += 3) {
            float hi = 0.0f, lo = 255.0f;
            int clipped = 0;
            for (uint32_t k = 0; k < 3; ++k) {
                float v = t[k] * gains[k];
                if (v >= 255.0f) {
                    v = 255.0f;
                    clipped = 1;
                } else if (v <= 0.0f) {
                    v = v < 0.0f ? 0.0f : v;
                    clipped = 1;
                }
                hi = v > hi ? v : hi;
                lo = v < lo ? v : lo;
            }
            if (only_unclipped && clipped)
                continue;
            const double sv = (double)(hi - lo) / 255.0;
            sum += sv * sv;
            n += 1;
        }
    }
    if (counted != NULL)
        *counted = n;
    return n != 0 ? (float)sqrt(sum / n) : 0.0f;
}

/* Grey-world gains of the triple plane over a rectangle; skip_black leaves out excluded (all-zero)
 * cells. 0 when a mean is not above 0 or a gain exceeds the limit. */
static int grey_world(const float* triple, uint16_t width, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                      int skip_black, float* gains)
{
    double s[3] = {0, 0, 0};
    uint32_t n = 0;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x) {
            const float* t = triple + ((uint64_t)y * width + x) * 3;
            if (skip_black && t[0] == 0.0f && t[1] == 0.0f && t[2] == 0.0f)
                continue;
            s[0] += t[0];
            s[1] += t[1];
            s[2] += t[2];
            n += 1;
        }
    if (n == 0)
        return 0;
    double m = 0.0;
    for (uint32_t k = 0; k < 3; ++k) {
        s[k] /= n;
        if (!(s[k] > 0.0))
            return 0;
        m = s[k] > m ? s[k] : m;
    }
    for (uint32_t k = 0; k < 3; ++k) {
        gains[k] = (float)(m / s[k]);
        if (gains[k] > SA_GAIN_MAX)
            return 0;
    }
    return 1;
}

static float position_weight(const sa_adaptive* a, float u, float v)
{
    /* u runs along the table's columns, v along its rows; portrait grids read it transposed. */
    const uint32_t cols = a->portrait ? 4 : 6, rows = a->portrait ? 6 : 4;
    if (u > (float)(cols - 1))
        u = (float)(cols - 1);
    if (v > (float)(rows - 1))
        v = (float)(rows - 1);
    const uint32_t c0 = (uint32_t)u, r0 = (uint32_t)v;
    const uint32_t c1 = c0 + 1 < cols ? c0 + 1 : c0, r1 = r0 + 1 < rows ? r0 + 1 : r0;
    const float fu = u - (float)c0, fv = v - (float)r0;
#define SA_PW(r, c) (a->portrait ? k_position[c][r] : k_position[r][c])
    const float top = SA_PW(r0, c0) * (1.0f - fu) + SA_PW(r0, c1) * fu;
    const float bottom = SA_PW(r1, c0) * (1.0f - fu) + SA_PW(r1, c1) * fu;
#undef SA_PW
    return top * (1.0f - fv) + bottom * fv;
}

static void normalise_to_256(uint16_t* w, uint32_t n, double sum)
{
    for (uint32_t i = 0; i < n; ++i)
        w[i] = (uint16_t)floor(256.0 * w[i] / sum + 0.5);
}

static int needs_fit(const sa_adaptive* a, const oxa_statistics_slot* stats, const uint8_t* payload)
{
    if (!sa_grid_flagged(stats) || a->segmentation == NULL || a->segmentation->count == 0)
        return 0;
    const uint32_t area = sa_region_area(a->segmentation);
    const uint32_t n = a->lights < SA_LIGHTS_MAX ? a->lights : SA_LIGHTS_MAX;
    for (uint32_t i = 0; i < n; ++i)
        if (area >= qv_load_u32le(payload + SA_PAYLOAD_STAMPS + 4 * i))
            return 1;
    return 0;
}

/* The candidates' per-light errors over the windows of one light. */
static void measure_windows(sa_adaptive* a, uint32_t light)
{
    const uint16_t W = a->width, H = a->height;
    const uint32_t wh = a->portrait ? H / 6u : H / 4u, ww = a->portrait ? W / 4u : W / 6u;
    const uint32_t sy = wh >= 2u ? wh / 2u : 1u, sx = ww >= 2u ? ww / 2u : 1u;
    uint32_t k = 0;
    for (uint32_t y = 0; y + wh <= H; y += sy)
        for (uint32_t x = 0; x + ww <= W; x += sx, ++k) {
            sa_candidate* cand = &a->candidates[k % SA_CANDIDATES];
            float gains[3];
            if (!grey_world(a->triple, W, x, y, x + ww, y + wh, 0, gains))
                continue;
            uint32_t counted = 0;
            cand->error[light] = residual(a->triple, W, gains, x, y, x + ww, y + wh, 1, &counted);
            cand->valid_fraction = (uint16_t)(255u * counted / (ww * wh));
            cand->position_weight = position_weight(a, (float)x / (float)ww, (float)y / (float)wh);
            cand->x = (uint16_t)x;
            cand->y = (uint16_t)y;
        }
}

static float smallest_error(const sa_candidate* c, uint32_t lights)
{
    float e = c->error[0];
    for (uint32_t i = 1; i < lights; ++i)
        e = c->error[i] < e ? c->error[i] : e;
    return e;
}

static int32_t analyse(sa_adaptive* a, uint8_t stability, uint8_t* payload, const oxa_statistics_slot* stats)
{
    const uint32_t L = a->lights;
    const uint16_t W = a->width, H = a->height;
    const uint64_t n = (uint64_t)W * H;
    for (uint32_t k = 0; k < SA_CANDIDATES; ++k) {
        for (uint32_t i = 0; i < SA_LIGHTS_MAX; ++i)
            a->candidates[k].error[i] = 1.0f;
        a->candidates[k].valid_fraction = 0;
    }
    if (stability > 0)
        memset(a->residual, 0, sizeof a->residual);
    memset(a->measured, 0, sizeof a->measured);

    const int learn = a->mode >= 3 && a->fit != NULL && payload != NULL;
    int fit = 0;
    if (learn) {
        if (a->fit->width != W || a->fit->height != H || a->fit->refresh)
            if (convert_persisted(a, payload) != QV_ERR_NONE)
                return QV_ERR_CODE;
        fit = needs_fit(a, stats, payload);
    }
    int measured = 0;
    uint8_t renewed = 0;
    for (uint32_t i = 0; i < L; ++i) {
        if (a->linked[i] == 0)
            continue;
        float* const* ref = a->references[i];
        float* const* corr = learn ? a->fit->corrections[i] : NULL;
        uint32_t used = 0;
        for (uint64_t k = 0; k < n; ++k) {
            float* t = a->triple + k * 3;
            const float gr = a->corrected[0][k], r = a->corrected[1][k], b = a->corrected[2][k],
                        gb = a->corrected[3][k];
            t[0] = r * ref[1][k];
            t[1] = (gr * ref[0][k] + gb * ref[3][k]) / 2.0f;
            t[2] = b * ref[2][k];
            if (corr != NULL) {
                t[0] *= corr[1][k];
                t[2] *= corr[2][k];
            }
            used += t[0] != 0.0f || t[1] != 0.0f || t[2] != 0.0f;
        }
        if (used == 0)
            continue;
        if (fit) {
            if (sa_fit_light(a->fit, i, a->triple, W, H, a->segmentation) == QV_ERR_NONE)
                a->fit_succeeded = 1;
            renewed |= a->fit->refresh;
            for (uint64_t k = 0; k < n; ++k) {
                a->triple[k * 3] *= corr[1][k];
                a->triple[k * 3 + 2] *= corr[2][k];
            }
        }
        float gains[3];
        if (!grey_world(a->triple, W, 0, 0, W, H, 1, gains))
            continue;
        measured = 1;
        a->measured[i] = 1;
        a->residual[i] = residual(a->triple, W, gains, 0, 0, W, H, 0, NULL);
        if (stability < 255)
            measure_windows(a, i);
    }
    if (fit) {
        /* The fit leaves increments in the planes it solved; the totals are read back from the
         * table before the next analysis either way. */
        a->fit->refresh = renewed;
        if (!renewed)
            a->fit->width = 0;
    }
    if (!measured)
        return QV_ERR_GENERAL;
    if (stability >= 255)
        return QV_ERR_NONE;

    for (uint32_t k = 0; k < SA_BEST_CANDIDATES; ++k) {
        uint32_t best = k;
        float e = smallest_error(&a->candidates[k], L);
        for (uint32_t j = k + 1; j < SA_CANDIDATES; ++j) {
            const float ej = smallest_error(&a->candidates[j], L);
            if (ej < e) {
                e = ej;
                best = j;
            }
        }
        if (best != k) {
            const sa_candidate t = a->candidates[k];
            a->candidates[k] = a->candidates[best];
            a->candidates[best] = t;
        }
    }
    int found = 0;
    float e = 0.0f;
    for (uint32_t k = 0; k < SA_CANDIDATES && !found; ++k)
        if (a->candidates[k].valid_fraction >= SA_VALID_MIN) {
            e = smallest_error(&a->candidates[k], L);
            found = 1;
        }
    if (!found)
        return QV_ERR_CODE;
    const float hi = 5.0f * e < 0.1f ? 5.0f * e : 0.1f;
    const float lo = e < 0.05f ? e : 0.05f;
    uint32_t sums[SA_LIGHTS_MAX] = {0};
    for (uint32_t k = 0; k < SA_BEST_CANDIDATES; ++k) {
        const sa_candidate* cand = &a->candidates[k];
        if (cand->valid_fraction < SA_VALID_MIN)
            continue;
        const float c = smallest_error(cand, L);
        float wc = 0.0f;
        if (c <= lo)
            wc = 1.0f;
        else if (c < hi)
            wc = (hi - c) / (hi - lo);
        if (!(wc > 0.0f) || c > 2.0f * e)
            continue;
        const float pw = cand->position_weight > 0.0f ? cand->position_weight : 1.0f;
        for (uint32_t j = 0; j < L; ++j) {
            float fj;
            if (cand->error[j] <= c)
                fj = 1.0f;
            else if (c > 0.0f && cand->error[j] < 1.04f * c)
                fj = 1.0f - (cand->error[j] - c) / (0.04f * c);
            else
                fj = 0.0f;
            sums[j] += (uint32_t)((float)(uint32_t)(fj * wc * 256.0f) / pw);
        }
        a->count += 1;
        a->summed_error += c * pw;
    }
    if (a->count == 0)
        return QV_ERR_CORRUPTED;
    uint64_t total = 0;
    for (uint32_t j = 0; j < L; ++j)
        total += sums[j];
    if (total == 0)
        return QV_ERR_CODE;
    for (uint32_t j = 0; j < L; ++j)
        a->analysed[j] = (uint16_t)floor(256.0 * sums[j] / (double)total + 0.5);
    a->confidence = 100.0f * (float)a->count / 24.0f;
    return QV_ERR_NONE;
}

/* Weights from the global residuals alone: the lights within 10 % of the best one, the best
 * weighing most. 0 when no light was measured. */
static int fallback_weights(sa_adaptive* a, uint16_t* out)
{
    const uint32_t L = a->lights;
    int any = 0;
    float e = 0.0f;
    for (uint32_t i = 0; i < L; ++i)
        if (a->measured[i] && (!any || a->residual[i] < e)) {
            e = a->residual[i];
            any = 1;
        }
    if (!any)
        return 0;
    /* Kept in floating point up to the normalisation: residuals are fractions of full scale, and
     * truncating each weight to an integer first would leave nothing. A light that leaves no
     * colour at all shares the weight with its equals only. */
    double w[SA_LIGHTS_MAX], sum = 0.0;
    for (uint32_t i = 0; i < L; ++i) {
        const float r = a->residual[i];
        if (!a->measured[i])
            w[i] = 0.0;
        else if (e == 0.0f)
            w[i] = r == 0.0f ? 1.0 : 0.0;
        else
            w[i] = (r >= e && r < 1.1f * e) ? ((1.1 * e - r) / (0.1 * e)) / r : 0.0;
        sum += w[i];
    }
    for (uint32_t i = 0; i < L; ++i)
        out[i] = sum > 0.0 ? (uint16_t)floor(256.0 * w[i] / sum + 0.5) : 0;
    return 1;
}

static void update_persisted(sa_adaptive* a, const uint16_t* weights, uint8_t* payload, uint32_t cct,
                             const oxa_statistics_slot* stats)
{
    sa_fit* f = a->fit;
    const sa_shading* sh = a->shading;
    const uint32_t area = sa_region_area(a->segmentation);
    uint8_t m[4];
    if (bayer_order_channel_map(a->bayer_order, m) != QV_ERR_NONE)
        return;
    const sa_cells* cells = &a->cells;
    for (uint32_t i = 0; i < a->lights; ++i) {
        if (!f->renewed[i] || weights[i] == 0 || area < qv_load_u32le(payload + SA_PAYLOAD_STAMPS + 4 * i))
            continue;
        const uint32_t t = sa_light_cct(sh, i, stats);
        if (!((double)cct > (double)(uint32_t)(0.85 * t) && (double)cct < (double)(uint32_t)(1.1 * t)))
            continue;
        uint8_t* count_at = payload + SA_PAYLOAD_COUNTS + 8 * i;
        const uint64_t count = qv_load_u64le(count_at);
        const double share = (double)weights[i] / 256.0 / (double)((count < 10 ? count : 10) + 1);
        uint16_t* second = a->work_planes[0];
        uint16_t* third = a->work_planes[1];
        /* Half a unit, so that the truncating conversion rounds: a truncation on every update
         * would walk the stored table down without bound. The planes are read back from the
         * table before the next analysis. */
        const uint64_t n = (uint64_t)f->width * f->height;
        for (uint64_t k = 0; k < n; ++k) {
            f->corrections[i][1][k] += 0.5f / (float)SA_CORRECTION_ONE;
            f->corrections[i][2][k] += 0.5f / (float)SA_CORRECTION_ONE;
        }
        if (bicubic_resize_32f_to_u16p10(f->corrections[i][1], f->height, f->width, second, cells->height,
                                         cells->width) != QV_ERR_NONE ||
            bicubic_resize_32f_to_u16p10(f->corrections[i][2], f->height, f->width, third, cells->height,
                                         cells->width) != QV_ERR_NONE)
            continue;
        qv_store_u32le(count_at, (uint32_t)(count + 1));
        qv_store_u32le(count_at + 4, (uint32_t)((count + 1) >> 32));
        qv_store_u32le(payload + SA_PAYLOAD_STAMPS + 4 * i, area);
        uint16_t* red = sa_payload_grid(payload, sh, i, m[0]);
        uint16_t* blue = sa_payload_grid(payload, sh, i, m[3]);
        for (uint32_t y = 0; y < cells->height; ++y)
            for (uint32_t x = 0; x < cells->width; ++x) {
                const uint64_t at = (uint64_t)(cells->y + y) * sh->width + cells->x + x;
                const uint64_t from = (uint64_t)y * cells->width + x;
                uint16_t* cell[2] = {&red[at], &blue[at]};
                const uint16_t learnt[2] = {second[from], third[from]};
                for (uint32_t k = 0; k < 2; ++k) {
                    const int32_t step = (int32_t)floor(share * learnt[k] + (1.0 - share) * SA_CORRECTION_ONE + 0.5) -
                                         (int32_t)SA_CORRECTION_ONE;
                    int32_t v = (int32_t)*cell[k] + step;
                    v = v < (int32_t)SA_CORRECTION_MIN ? (int32_t)SA_CORRECTION_MIN : v;
                    v = v > (int32_t)SA_CORRECTION_MAX ? (int32_t)SA_CORRECTION_MAX : v;
                    *cell[k] = (uint16_t)v;
                }
            }
    }
}

int32_t sa_adaptive_run(sa_adaptive* a, const sa_table* table, uint16_t* weights, uint8_t* payload,
                        const oxa_tuning_context* context, oxa_statistics_slot* stats, const sa_cells* cells,
                        uint32_t cct, int segmented)
{
    if (a == NULL || context == NULL || context->cmc == NULL || context->cmc->sensor == NULL)
        return QV_ERR_ARGUMENT;
    a->summed_error = 0.0f;
    a->count = 0;
    a->confidence = 0.0f;
    if (stats == NULL || stats->inputs[0].rgbs_grid == NULL || cells == NULL || table == NULL || weights == NULL)
        return QV_ERR_ARGUMENT;
    const qv_oxa_rgbs_grid* g = stats->inputs[0].rgbs_grid;
    if (g->width > a->max_width || g->height > a->max_height)
        return QV_ERR_ARGUMENT;
    /* Windows of H / 4 x W / 6 cells (6 and 4 for portrait tables) need a cell each way. */
    if (a->portrait ? g->height < 6 || g->width < 4 : g->height < 4 || g->width < 6)
        return QV_ERR_CODE;
    a->cells = *cells;
    const uint32_t L = a->lights;

    const uint8_t s = sa_stability(stats);
    link_weights(a, weights);
    uint32_t linked = 0;
    for (uint32_t i = 0; i < L; ++i)
        linked += a->linked[i] != 0;
    if (linked < 2 && !segmented)
        return QV_ERR_NONE;

    const sa_cells* rc = &a->reference_cells;
    if (g->width != a->width || g->height != a->height || rc->x != cells->x || rc->y != cells->y ||
        rc->width != cells->width || rc->height != cells->height) {
        a->width = g->width;
        a->height = g->height;
        const int32_t r = rebuild_references(a, cells);
        if (r != QV_ERR_NONE) {
            a->width = 0;
            a->height = 0;
            return r;
        }
        a->reference_cells = *cells;
        /* The learnt planes follow the same cut. */
        if (a->fit != NULL)
            a->fit->width = 0;
        a->reconvert = 1;
    }
    if (a->reconvert) {
        if (convert_applied(a, table) != QV_ERR_NONE)
            return QV_ERR_CODE;
        a->reconvert = 0;
    }

    const uint64_t n = (uint64_t)a->width * a->height;
    a->excluded = 0;
    for (uint64_t k = 0; k < n; ++k) {
        const uint8_t* cell = g->cells + k * QV_OXA_RGBS_CELL_BYTES;
        if (cell[4] >= SA_SATURATED) {
            for (uint32_t c = 0; c < 4; ++c)
                a->corrected[c][k] = 0.0f;
            a->excluded += 1;
        } else {
            for (uint32_t c = 0; c < 4; ++c)
                a->corrected[c][k] = (float)cell[c] * a->inverse[c][k];
        }
    }

    a->fit_succeeded = 0;
    const int32_t analysis = analyse(a, s, payload, stats);
    /* No light could be measured: the colour-temperature weights stand. */
    if (analysis == QV_ERR_GENERAL)
        return QV_ERR_CODE;
    if (analysis != QV_ERR_NONE)
        memcpy(a->analysed, a->linked, sizeof a->analysed);

    uint16_t out[SA_LIGHTS_MAX] = {0};
    memcpy(out, weights, L * sizeof(uint16_t));
    if (s > 0)
        fallback_weights(a, a->linked);
    if (s < 255)
        memcpy(out, a->analysed, L * sizeof(uint16_t));
    if (s > 0)
        for (uint32_t i = 0; i < L; ++i)
            out[i] = (uint16_t)floor(((double)a->linked[i] * s + (double)out[i] * (255 - s)) / 255.0 + 0.5);

    float moved = 0.0f;
    for (uint32_t i = 0; i < L / 2; ++i)
        moved += (float)(a->stored[i] > out[i] ? a->stored[i] - out[i] : out[i] - a->stored[i]);
    if (moved <= SA_STEADY_WEIGHTS && s < 255 && payload != NULL && a->fit != NULL && a->fit->refresh)
        update_persisted(a, out, payload, cct, stats);

    memcpy(a->stored, out, L * sizeof(uint16_t));
    const uint64_t now = stats->timestamp;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < L; ++i) {
        const uint32_t v = out[i];
        history_push_u32(a->histories[i], &v, now, SA_HISTORY_WINDOW_US, SA_HISTORY_MIN_SAMPLES);
        uint32_t filtered = v;
        history_output_u32(a->histories[i], &filtered);
        weights[i] = (uint16_t)(filtered > 65535u ? 65535u : filtered);
        sum += weights[i];
    }
    if (sum != 0 && sum != 256)
        normalise_to_256(weights, L, sum);
    return QV_ERR_NONE;
}
