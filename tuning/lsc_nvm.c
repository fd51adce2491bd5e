/* Lens shading from NVM.
 *
 * The module maker measures each unit's shading under a few lights and stores it as four small
 * grids per light, in the module's channel order and possibly mirrored against the sensor's
 * read-out (the flip code). Both variants bring the grids into the sensor's channel order, turn
 * the stored values into gains and bring them to the size of the characterisation's shading
 * grid; the bicubic one enlarges the stored values (keeping every measured cell), the fit one
 * replaces each plane by a least-squares surface of degree 4 (smoothing measurement noise) and
 * samples it. The unit's active tables are then the golden module's reference tables times these
 * gains, light by light. */

#include "tuning/lsc_nvm.h"

#include <stdbool.h>
#include <stdlib.h>
#include <string.h>

#include "common/byte_reader.h"
#include "common/saturate.h"
#include "oxa/maths/bicubic.h"
#include "oxa/maths/least_squares.h"

enum {
    LSC_PLANES = 4,
    LSC_MAX_SIDE = 255, /* the sides are 8-bit where the gains are made */
    LSC_FIT_MIN_SIDE = 5,
    ACTIVE_TABLES_OFFSET = 16,
    ACTIVE_TABLE_HEADER = 8,
    REFERENCE_TABLES_OFFSET = 14,
    REFERENCE_TABLE_HEADER = 10
};

/* Position in canonical order (Gr, R, B, Gb) of the channel at each place of a Bayer-order code. */
static const uint8_t lsc_channel_at[4][LSC_PLANES] = {
    {0, 1, 2, 3}, /* 0: Gr R B Gb */
    {1, 0, 3, 2}, /* 1: R Gr Gb B */
    {2, 3, 0, 1}, /* 2: B Gb Gr R */
    {3, 2, 1, 0}, /* 3: Gb B R Gr */
};

qv_err lsc_planes_reorder(const void* const src[4], uint16_t src_code, uint16_t dst_code, const void* out[4])
{
    if (src_code > 3 || dst_code > 3)
        return QV_ERR_CORRUPTED;
    const void* by_channel[LSC_PLANES];
    for (int i = 0; i < LSC_PLANES; ++i)
        by_channel[lsc_channel_at[src_code][i]] = src[i];
    for (int i = 0; i < LSC_PLANES; ++i)
        out[i] = by_channel[lsc_channel_at[dst_code][i]];
    return QV_ERR_NONE;
}

static float lsc_sample(const void* plane, lsc_sample_kind kind, size_t index)
{
    switch (kind) {
    case LSC_SAMPLE_U8:
        return (float)((const uint8_t*)plane)[index];
    case LSC_SAMPLE_U16:
        return (float)((const uint16_t*)plane)[index];
    default:
        return ((const float*)plane)[index];
    }
}

qv_err lsc_planes_to_gains(const void* const src[4], lsc_sample_kind kind, const qv_cmc_module* module,
                           float* const dst[4], uint16_t width, uint16_t height, float divisor)
{
    const uint16_t flip = module->flip;
    if (flip > 3)
        return QV_ERR_CORRUPTED;
    const bool mirror_rows = (flip & 1) != 0, reverse_rows = (flip & 2) != 0;
    for (int p = 0; p < LSC_PLANES; ++p)
        for (size_t y = 0; y < height; ++y) {
            const size_t sy = reverse_rows ? height - 1 - y : y;
            for (size_t x = 0; x < width; ++x) {
                const size_t sx = mirror_rows ? width - 1 - x : x;
                dst[p][y * width + x] = lsc_sample(src[p], kind, sy * width + sx) / divisor + 1.0f;
            }
        }
    return QV_ERR_NONE;
}

void lsc_nvm_gains_free(lsc_nvm_gains* gains)
{
    if (gains == NULL)
        return;
    for (uint32_t l = 0; gains->lights != NULL && l < gains->light_count; ++l)
        free(gains->lights[l]);
    free(gains->lights);
    free(gains);
}

static lsc_nvm_gains* lsc_gains_new(uint8_t lights, uint16_t width, uint16_t height)
{
    lsc_nvm_gains* g = (lsc_nvm_gains*)calloc(1, sizeof *g);
    if (g == NULL)
        return NULL;
    g->light_count = lights;
    g->width = width;
    g->height = height;
    g->lights = (float**)calloc(lights, sizeof *g->lights);
    if (g->lights == NULL) {
        free(g);
        return NULL;
    }
    const size_t plane = (size_t)width * height;
    for (uint32_t l = 0; l < lights; ++l) {
        g->lights[l] = (float*)calloc(LSC_PLANES * plane, sizeof(float));
        if (g->lights[l] == NULL) {
            lsc_nvm_gains_free(g);
            return NULL;
        }
    }
    return g;
}

static void lsc_split_planes(float* block, size_t plane, float* out[4])
{
    for (int p = 0; p < LSC_PLANES; ++p)
        out[p] = block + (size_t)p * plane;
}

/* The checks both variants share. */
static bool lsc_inputs_usable(uint16_t width, uint16_t height, const qv_nvm* nvm, const qv_cmc_sensor* sensor,
                              const qv_cmc_module* module)
{
    if (nvm == NULL || sensor == NULL || module == NULL || width == 0 || height == 0)
        return false;
    if (width > LSC_MAX_SIDE || height > LSC_MAX_SIDE)
        return false;
    return nvm->lsc != NULL && nvm->light_count != 0 && nvm->lsc_width != 0 && nvm->lsc_height != 0;
}

/* One light's four NVM grids in the sensor's order, the divisor of its stored values, and the
 * four planes of its gains. */
static bool lsc_light_planes(const qv_nvm* nvm, uint32_t light, const qv_cmc_sensor* sensor,
                             const qv_cmc_module* module, const void* ordered[4], float* divisor,
                             const lsc_nvm_gains* gains, size_t plane, float* out[4])
{
    const qv_nvm_lsc* l = &nvm->lsc[light];
    if (l->bit_depth > QV_NVM_MAX_GAIN_BITS)
        return false;
    const void* stored[LSC_PLANES];
    for (int p = 0; p < LSC_PLANES; ++p) {
        if (l->grid[p] == NULL)
            return false;
        stored[p] = l->grid[p];
    }
    if (lsc_planes_reorder(stored, module->bayer_order, sensor->bayer_order, ordered) != QV_ERR_NONE)
        return false;
    *divisor = (float)(1u << l->bit_depth);
    lsc_split_planes(gains->lights[light], plane, out);
    return true;
}

/* The gains when every light was made, else nothing (and the gains freed). */
static lsc_nvm_gains* lsc_gains_kept(lsc_nvm_gains* gains, bool ok)
{
    if (!ok) {
        lsc_nvm_gains_free(gains);
        return NULL;
    }
    return gains;
}

lsc_nvm_gains* lsc_calibration_from_nvm(uint16_t width, uint16_t height, const qv_nvm* nvm,
                                        const qv_cmc_sensor* sensor, const qv_cmc_module* module)
{
    if (!lsc_inputs_usable(width, height, nvm, sensor, module))
        return NULL;
    const uint16_t nw = nvm->lsc_width, nh = nvm->lsc_height;
    /* The enlargement interpolates between two cells a side. */
    if (nw < 2 || nh < 2 || width < 2 || height < 2)
        return NULL;
    const size_t plane = (size_t)width * height;
    lsc_nvm_gains* gains = lsc_gains_new(nvm->light_count, width, height);
    float* resized = (float*)calloc(LSC_PLANES * plane, sizeof(float));
    bool ok = gains != NULL && resized != NULL;
    float* resized_planes[LSC_PLANES];
    if (ok)
        lsc_split_planes(resized, plane, resized_planes);
    for (uint32_t l = 0; ok && l < gains->light_count; ++l) {
        const void* ordered[LSC_PLANES];
        float divisor = 1.0f;
        float* out[LSC_PLANES];
        ok = lsc_light_planes(nvm, l, sensor, module, ordered, &divisor, gains, plane, out);
        if (!ok)
            break;
        qv_err err;
        if (nvm->lsc[l].bit_depth <= 8) {
            const uint8_t* in[LSC_PLANES] = {ordered[0], ordered[1], ordered[2], ordered[3]};
            err = bicubic_resize_u8(in, resized_planes, nw, nh, width, height, LSC_PLANES);
        } else {
            const uint16_t* in[LSC_PLANES] = {ordered[0], ordered[1], ordered[2], ordered[3]};
            err = bicubic_resize_u16(in, resized_planes, nw, nh, width, height, LSC_PLANES);
        }
        const void* const from[LSC_PLANES] = {resized_planes[0], resized_planes[1], resized_planes[2],
                                              resized_planes[3]};
        ok = err == QV_ERR_NONE &&
             lsc_planes_to_gains(from, LSC_SAMPLE_FLOAT, module, out, width, height, divisor) == QV_ERR_NONE;
    }
    free(resized);
    return lsc_gains_kept(gains, ok);
}

lsc_nvm_gains* lsc_calibration_from_nvm_fit(uint16_t width, uint16_t height, const qv_nvm* nvm,
                                            const qv_cmc_sensor* sensor, const qv_cmc_module* module)
{
    if (!lsc_inputs_usable(width, height, nvm, sensor, module))
        return NULL;
    const uint16_t nw = nvm->lsc_width, nh = nvm->lsc_height;
    /* Fewer than five cells a side leave the degree-4 normal matrix singular. */
    if (nw < LSC_FIT_MIN_SIDE || nh < LSC_FIT_MIN_SIDE)
        return NULL;
    const size_t cells = (size_t)nw * nh, plane = (size_t)width * height;
    float* design = (float*)calloc(cells * GRID_FIT_TERMS, sizeof(float));
    float* design_t = (float*)calloc(cells * GRID_FIT_TERMS, sizeof(float));
    float* lu = (float*)calloc((size_t)GRID_FIT_TERMS * GRID_FIT_TERMS, sizeof(float));
    int32_t* order = (int32_t*)calloc(GRID_FIT_TERMS, sizeof(int32_t));
    float* small = (float*)calloc(LSC_PLANES * cells, sizeof(float));
    lsc_nvm_gains* gains = NULL;
    bool ok = design != NULL && design_t != NULL && lu != NULL && order != NULL && small != NULL &&
              grid_polynomial_fit(design, design_t, lu, order, nw, nh, GRID_FIT_TERMS) == QV_ERR_NONE;
    if (ok) {
        gains = lsc_gains_new(nvm->light_count, width, height);
        ok = gains != NULL;
    }
    float* small_planes[LSC_PLANES];
    if (ok)
        lsc_split_planes(small, cells, small_planes);
    for (uint32_t l = 0; ok && l < gains->light_count; ++l) {
        const void* ordered[LSC_PLANES];
        float divisor = 1.0f;
        float* out[LSC_PLANES];
        ok = lsc_light_planes(nvm, l, sensor, module, ordered, &divisor, gains, plane, out);
        if (!ok)
            break;
        const lsc_sample_kind kind = nvm->lsc[l].bit_depth <= 8 ? LSC_SAMPLE_U8 : LSC_SAMPLE_U16;
        const float* const in[LSC_PLANES] = {small_planes[0], small_planes[1], small_planes[2], small_planes[3]};
        ok = lsc_planes_to_gains(ordered, kind, module, small_planes, nw, nh, divisor) == QV_ERR_NONE &&
             grid4_filter_resize(design_t, lu, in, out, nw, nh, width, height, GRID_FIT_TERMS) == QV_ERR_NONE;
    }
    free(design);
    free(design_t);
    free(lu);
    free(order);
    free(small);
    return lsc_gains_kept(gains, ok);
}


qv_err lsc_apply_nvm_calibration(qv_cmc_active_shading* active, const qv_cmc_reference_shading* reference,
                                 const lsc_nvm_gains* gains)
{
    if (active == NULL || reference == NULL || gains == NULL || gains->lights == NULL)
        return QV_ERR_ARGUMENT;
    const uint64_t width = reference->width, height = reference->height;
    if (active->width != width || active->height != height || gains->width != width || gains->height != height)
        return QV_ERR_ARGUMENT;
    const uint64_t values = 4 * width * height;
    const uint64_t ref_table = REFERENCE_TABLE_HEADER + 2 * values, act_table = ACTIVE_TABLE_HEADER + 2 * values;
    const uint64_t ref_size = reference->header.size, act_size = active->header.size;
    /* Only as many tables as both sets hold, and only within their record copies. */
    const uint64_t count = reference->table_count < active->table_count ? reference->table_count
                                                                          : active->table_count;
    const uint8_t* ref_base = (const uint8_t*)reference;
    uint8_t* act_base = (uint8_t*)active;
    for (uint64_t n = 0; n < count; ++n) {
        const uint64_t ref_at = REFERENCE_TABLES_OFFSET + n * ref_table;
        const uint64_t act_at = ACTIVE_TABLES_OFFSET + n * act_table;
        if (ref_at + ref_table > ref_size || act_at + act_table > act_size)
            break;
        const uint8_t* ref = ref_base + ref_at;
        uint8_t* act = act_base + act_at;
        const uint32_t light = qv_load_u16le(ref);
        if (light == 0 || light > gains->light_count)
            break;
        memcpy(act, ref + 2, ACTIVE_TABLE_HEADER); /* a, b and c */
        const float* g = gains->lights[light - 1];
        const uint8_t* ref_gain = ref + REFERENCE_TABLE_HEADER;
        uint8_t* act_gain = act + ACTIVE_TABLE_HEADER;
        /* A product outside the u16 range (a large reference gain, a measured gain far from 1, or
         * a not-a-number from a degenerate fit) saturates rather than being undefined. */
        for (uint64_t i = 0; i < values; ++i)
            qv_store_u16le(act_gain + 2 * i, qv_sat_f32_to_u16(g[i] * (float)qv_load_u16le(ref_gain + 2 * i)));
    }
    return QV_ERR_NONE;
}
