/* The stabiliser's tuning record (706), its constants, and what it takes from the camera
 * module's characterisation: the lens-keyed distortion grids and the lens data behind the
 * focus-breathing scale reference. */

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "common/byte_reader.h"
#include "dvs/dvs_internal.h"
#include "oxa/lens_table.h"
#include "qv/qv_err.h"
#include "qv/qv_mkn.h"

void dvs_tuning_defaults(qv_dvs_handle* h)
{
    dvs_tuning* t = &h->tuning;
    t->ramp_upper[0] = t->ramp_upper[1] = 80.0f;
    t->motion_min_px = 0.0f;
    t->motion_max_px = 50.0f;
    t->model = 5;
    t->iterations = 1000;
    t->strength_upper = 3.5f;
    t->cutoff_hz = 0.5f;
    t->frame_value_low = 80.0f;
    t->frame_value_high = 180.0f;
    t->gain_full = 8.0f;
    t->gain_none = 32.0f;
    t->reserved_11 = 5;
    t->still_spread = 0.6f;

    h->weight_scale = 0.0f;
    h->decay = 0.9f;
    h->motion_limit_pct[0] = h->motion_limit_pct[1] = 100.0f;
    h->follower_hz[0] = h->follower_hz[1] = 0.004f;
    h->follower_damping[0] = h->follower_damping[1] = 1.0f;
    h->zoom_cutoff_hz = 1.5f;
    h->motion.share = 50.0f;
    h->motion.strength = 1.75f;
}

int32_t dvs_tuning_read(qv_dvs_handle* h, const qv_binary_data* tuning)
{
    if (tuning == NULL || tuning->data == NULL || tuning->size == 0)
        return QV_ERR_NONE;
    qv_mkn_record_header query = {0, 2, 0, DVS_TUNING_RECORD};
    if (qv_mkn_get_record(tuning, NULL, &query, NULL) != 0)
        return QV_ERR_NONE; /* no record: the defaults stand */
    h->tuning_copy = (uint8_t*)calloc(1, DVS_TUNING_BYTES);
    if (h->tuning_copy == NULL)
        return QV_ERR_NO_MEMORY;
    /* A longer payload is read only as far as the 26 bytes the copy holds; a shorter one is
     * not a usable record. */
    if (query.size < DVS_TUNING_BYTES)
        return QV_ERR_NONE;
    query.size = DVS_TUNING_BYTES;
    if (qv_mkn_get_record(tuning, NULL, &query, h->tuning_copy) != 0)
        return QV_ERR_NONE;

    uint16_t v[13];
    for (int i = 0; i < 13; ++i)
        v[i] = qv_load_u16le(h->tuning_copy + 2 * i);
    dvs_tuning* t = &h->tuning;
    t->ramp_upper[0] = t->ramp_upper[1] = (float)v[0];
    t->motion_min_px = (float)v[1] / 256.0f;
    t->motion_max_px = (float)v[2] / 256.0f;
    t->model = v[3];
    t->iterations = v[4];
    t->strength_upper = (float)v[5] / 256.0f;
    t->cutoff_hz = (float)(int16_t)v[6] / 256.0f;
    t->frame_value_low = (float)v[7];
    t->frame_value_high = (float)v[8];
    t->gain_full = (float)v[9] / 256.0f;
    t->gain_none = (float)v[10] / 256.0f;
    t->reserved_11 = v[11];
    t->still_spread = (float)v[12] / 256.0f;
    return QV_ERR_NONE;
}

void dvs_free_lens_grids(qv_dvs_handle* h)
{
    for (uint32_t i = 0; i < h->lens_grid_count; ++i) {
        free(h->lens_grids[i].x);
        free(h->lens_grids[i].y);
    }
    free(h->lens_grids);
    h->lens_grids = NULL;
    h->lens_grid_count = 0;
}

/* The grids of record 22, converted from the record's unaligned little-endian bytes. A grid of
 * non-positive size, a zero cell or more points than the distortion grid holds is not taken. */
void dvs_copy_lens_grids(qv_dvs_handle* h, const qv_cmc_t* cmc)
{
    if (cmc == NULL || cmc->record_22 == NULL || cmc->record_22_entries == NULL)
        return;
    const uint8_t* rec = (const uint8_t*)cmc->record_22;
    const int32_t w = cmc->record_22->width, hh = cmc->record_22->height;
    const uint32_t n = cmc->record_22->entry_count;
    if (w <= 0 || hh <= 0 || n == 0)
        return;
    const uint64_t points = (uint64_t)w * (uint64_t)hh;
    if (points > QV_DVS_MAX_DISTORTION_POINTS)
        return;
    uint16_t header[6];
    for (int i = 0; i < 6; ++i)
        header[i] = qv_load_u16le(rec + 8 + 2 * i);
    if (header[4] == 0 || header[5] == 0)
        return;

    h->lens_grids = (dvs_lens_grid*)calloc(n, sizeof(dvs_lens_grid));
    if (h->lens_grids == NULL)
        return;
    h->lens_grid_count = n;
    for (uint32_t e = 0; e < n; ++e) {
        const qv_cmc_record_22_entry* src = &cmc->record_22_entries[e];
        dvs_lens_grid* g = &h->lens_grids[e];
        g->position = src->value;
        g->x = (int32_t*)malloc(points * sizeof(int32_t));
        g->y = (int32_t*)malloc(points * sizeof(int32_t));
        if (g->x == NULL || g->y == NULL || src->grid_1 == NULL || src->grid_2 == NULL) {
            dvs_free_lens_grids(h);
            return;
        }
        for (uint64_t i = 0; i < points; ++i) {
            g->x[i] = (int32_t)qv_load_u32le(src->grid_1 + 4 * i);
            g->y[i] = (int32_t)qv_load_u32le(src->grid_2 + 4 * i);
        }
    }
    memcpy(h->lens_grid_header, header, sizeof(header));
}

/* Record 13's two lens values (magnification at the two ends of the lens travel, x 100000) and
 * the travel, from the AF's nine-point interpolation of the lens calibration. */
void dvs_read_lens_values(qv_dvs_handle* h, const qv_cmc_t* cmc)
{
    if (cmc == NULL || cmc->optics == NULL || cmc->optics->header.size < 60)
        return;
    const uint8_t* r = (const uint8_t*)cmc->optics;
    h->lens_values[0] = (float)qv_load_u16le(r + 16) / 100000.0f;
    h->lens_values[1] = (float)qv_load_u16le(r + 18) / 100000.0f;

    uint16_t abscissas[OXA_LENS_ABSCISSAS];
    for (int i = 0; i < 7; ++i)
        abscissas[i] = qv_load_u16le(r + 40 - 2 * i);
    abscissas[7] = qv_load_u16le(r + 46);
    const uint16_t d0 = qv_load_u16le(r + 42), d1 = qv_load_u16le(r + 44);
    if (d0 == d1)
        return;
    oxa_lens_table t;
    memset(&t, 0, sizeof(t));
    af_lens_positions_from_calibration(d0, d1, (int16_t)qv_load_u16le(r + 52), (int16_t)qv_load_u16le(r + 54),
                                       abscissas, &t);
    const int64_t first_offset = qv_load_u16le(r + 24), second_offset = qv_load_u16le(r + 26);
    const uint8_t mode = r[9];
    for (int i = OXA_LENS_TABLE_INFINITY; i < OXA_LENS_TABLE_ENTRIES; ++i) {
        if (mode == 2)
            t.position[i] = (int32_t)(t.position[i] - first_offset);
        else if (mode == 0)
            t.position[i] = (int32_t)(t.position[i] + second_offset);
    }
    const int64_t infinity = t.position[OXA_LENS_TABLE_INFINITY];
    const int64_t last = t.position[OXA_LENS_TABLE_CLOSEST];
    const int64_t upper = (int64_t)qv_load_u32le(r + 56);
    int64_t start = infinity - second_offset;
    if (start < 1) {
        const int64_t a = (infinity - last) / 8, b = infinity - 2 * infinity / 3;
        start = a > b ? a : b;
    }
    const int64_t travel = (upper < last ? upper : last) - start;
    h->lens_start = (float)start;
    h->lens_travel = travel > 0 ? (float)travel : 0.0f;
}

/* 1 + the magnification change from the infinity end at this lens position. */
float dvs_scale_reference(const qv_dvs_handle* h, uint16_t lens_position)
{
    if (!(h->lens_travel > 0.0f))
        return 1.0f;
    float t = ((float)lens_position - h->lens_start) / h->lens_travel;
    t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
    return 1.0f + (h->lens_values[1] - h->lens_values[0]) * t;
}

void dvs_distortion_for_lens(qv_dvs_handle* h, uint16_t lens_position)
{
    dvs_distortion* d = &h->distortion;
    if (h->lens_grid_count == 0 || d->x == NULL || d->frozen)
        return;
    const uint32_t points = (uint32_t)h->lens_grid_header[2] * h->lens_grid_header[3];
    if (points >= QV_DVS_MAX_DISTORTION_POINTS)
        return;
    if (d->last_lens >= 0 && abs((int32_t)lens_position - d->last_lens) < 2)
        return;
    /* The neighbours: the largest position at or below p and the smallest at or above it (the
     * single nearest at either end). */
    const dvs_lens_grid *lo = NULL, *hi = NULL;
    for (uint32_t i = 0; i < h->lens_grid_count; ++i) {
        const dvs_lens_grid* g = &h->lens_grids[i];
        if (g->position <= lens_position && (lo == NULL || g->position > lo->position))
            lo = g;
        if (g->position >= lens_position && (hi == NULL || g->position < hi->position))
            hi = g;
    }
    if (lo == NULL)
        lo = hi;
    if (hi == NULL)
        hi = lo;
    /* One entry for both neighbours, or two at one position: no span to divide by. */
    const int64_t span = (int64_t)hi->position - lo->position;
    const int64_t t = span > 0 ? ((int64_t)lens_position - lo->position) * 256 / span : 0;
    for (uint32_t i = 0; i < points; ++i) {
        const int64_t gx = ((int64_t)lo->x[i] * 256 + t * ((int64_t)hi->x[i] - lo->x[i])) >> 8;
        const int64_t gy = ((int64_t)lo->y[i] * 256 + t * ((int64_t)hi->y[i] - lo->y[i])) >> 8;
        d->x[i] = (float)gx * (1.0f / 65536.0f);
        d->y[i] = (float)gy * (1.0f / 65536.0f);
    }
    memcpy(d->header, h->lens_grid_header, sizeof(d->header));
    d->valid = 1;
    d->last_lens = lens_position;
}
