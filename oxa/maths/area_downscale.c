/* Area-average reduction of float planes into u16p10 cells.
 *
 * The region (a crop or the whole plane) is cut into Wo x Ho blocks of nominal size
 * sx x sy source cells. A block's first row and column weigh what is left of a cell shared
 * with the previous block, its last ones the part it covers; the weighted sum is divided
 * by the nominal area sx * sy, not by the sum of the weights, and rounded half up to 10
 * fractional bits. Block ends are held to the region: j * sy rounded up in single
 * precision would otherwise step one row past the crop, or past the plane when the crop
 * reaches its edge. */

#include "oxa/maths/area_downscale.h"

#include <math.h>
#include <stddef.h>

#include "oxa/maths/fixed_point.h"

static const float k_round_half = 0.00048828125f; /* 2^-11: half of one 1/1024 step */

/* Where block k (1-based) of side `s` ends in a region of `limit` cells: the whole cells
 * before the end and the part of the next cell covered. */
typedef struct block_edge {
    int32_t cell;
    float frac;
} block_edge;

static block_edge block_edge_at(uint32_t k, float s, float limit)
{
    float e = (float)k * s;
    if (e > limit)
        e = limit;
    block_edge b;
    b.cell = (int32_t)floorf(e);
    b.frac = e - (float)b.cell;
    return b;
}

/* A block runs from the previous edge's cell: n cells, plus the partly covered last one. */
typedef struct block_span {
    int32_t first;
    int32_t n;
    float w_first;
    float w_last; /* 0 when the block ends on a cell border */
} block_span;

static block_span block_span_of(block_edge prev, block_edge end)
{
    block_span b;
    b.first = prev.cell;
    b.n = end.cell - prev.cell + (end.frac != 0.0f ? 1 : 0);
    b.w_first = 1.0f - prev.frac;
    b.w_last = end.frac;
    return b;
}

static float span_weight(const block_span* b, int32_t t)
{
    if (t == 0)
        return b->w_first;
    if (t == b->n - 1 && b->w_last != 0.0f)
        return b->w_last;
    return 1.0f;
}

typedef struct region {
    uint32_t x;
    uint32_t y;
    uint32_t w;
    uint32_t h;
} region;

static int args_valid(const float* const* src, uint16_t* const* dst, uint16_t sw, uint16_t sh,
                      uint16_t dw, uint16_t dh, uint16_t count, const qv_resize_crop* crop,
                      region* out)
{
    if (src == NULL || dst == NULL)
        return 0;
    if (dw >= sw || dh >= sh || dw < 3 || dh < 3)
        return 0;
    region r = {0, 0, sw, sh};
    if (crop != NULL) {
        /* Sums in 32 bits: x + width must not wrap in 16. */
        if (crop->x >= sw || crop->y >= sh || (uint32_t)crop->x + crop->width > sw ||
            (uint32_t)crop->y + crop->height > sh)
            return 0;
        /* An empty region has no average (its scale would be 1 / 0). */
        if (crop->width == 0 || crop->height == 0)
            return 0;
        r.x = crop->x;
        r.y = crop->y;
        r.w = crop->width;
        r.h = crop->height;
    }
    for (uint32_t p = 0; p < count; ++p) {
        if (src[p] == NULL || dst[p] == NULL)
            return 0;
    }
    *out = r;
    return 1;
}

static void downscale_plane_reference(const float* src, uint16_t* dst, uint32_t sw, uint32_t dw,
                                      uint32_t dh, region rg)
{
    const float sx = (float)rg.w / (float)dw;
    const float sy = (float)rg.h / (float)dh;
    const float k = 1.0f / (sx * sy);
    block_edge ry = {0, 0.0f};
    for (uint32_t j = 1; j <= dh; ++j) {
        const block_edge ry_end = block_edge_at(j, sy, (float)rg.h);
        const block_span rows = block_span_of(ry, ry_end);
        block_edge cx = {0, 0.0f};
        for (uint32_t i = 1; i <= dw; ++i) {
            const block_edge cx_end = block_edge_at(i, sx, (float)rg.w);
            const block_span cols = block_span_of(cx, cx_end);
            float sum = 0.0f;
            for (int32_t t = 0; t < rows.n; ++t) {
                const float wr = span_weight(&rows, t);
                const float* row =
                    src + (size_t)(rg.y + (uint32_t)(rows.first + t)) * sw + rg.x + cols.first;
                for (int32_t u = 0; u < cols.n; ++u)
                    sum += (span_weight(&cols, u) * wr) * row[u];
            }
            dst[(size_t)(j - 1) * dw + (i - 1)] = trunc_low16((sum * k + k_round_half) * 1024.0f);
            cx = cx_end;
        }
        ry = ry_end;
    }
}

qv_err image_downscale_32f_to_u16p10_reference(const float* const* src_planes,
                                               uint16_t* const* dst_planes, uint16_t src_width,
                                               uint16_t src_height, uint16_t dst_width,
                                               uint16_t dst_height, uint16_t count,
                                               const qv_resize_crop* crop)
{
    region rg;
    if (!args_valid(src_planes, dst_planes, src_width, src_height, dst_width, dst_height, count,
                    crop, &rg))
        return QV_ERR_ARGUMENT;
    for (uint32_t p = 0; p < count; ++p)
        downscale_plane_reference(src_planes[p], dst_planes[p], src_width, dst_width, dst_height,
                                  rg);
    return QV_ERR_NONE;
}

/* Destination columns per band pass: their spans and sums live on the stack. */
enum { COLUMN_BLOCK = 256 };

/* Column spans of a block of destination cells, as arrays: first cell, count, weight of
 * the first cell and of the last (1 where the block ends on a cell border). */
typedef struct column_spans {
    int32_t first[COLUMN_BLOCK];
    int32_t n[COLUMN_BLOCK];
    float w_first[COLUMN_BLOCK];
    float w_last[COLUMN_BLOCK];
    int32_t n_max;
} column_spans;

/* The same sums a row band at a time. Each cell still adds its samples in the per-cell
 * order (rows, then columns within a row), but the cells of a band advance in step, first
 * cells, middle cells, last cells, so their sums are independent additions instead of one
 * long chain. A middle weight is 1 and 1 * row weight is the row weight, so the products
 * are the same floats as well. */
static void downscale_plane_bands(const float* src, uint16_t* dst, uint32_t sw, uint32_t dw,
                                  uint32_t dh, region rg)
{
    const float sx = (float)rg.w / (float)dw;
    const float sy = (float)rg.h / (float)dh;
    const float k = 1.0f / (sx * sy);
    column_spans cols;
    float sums[COLUMN_BLOCK];
    for (uint32_t i0 = 0; i0 < dw; i0 += COLUMN_BLOCK) {
        const uint32_t n = dw - i0 < COLUMN_BLOCK ? dw - i0 : COLUMN_BLOCK;
        /* Column block i (1-based) starts where block i - 1 ended. */
        block_edge cx = {0, 0.0f};
        if (i0 > 0)
            cx = block_edge_at(i0, sx, (float)rg.w);
        cols.n_max = 0;
        for (uint32_t i = 0; i < n; ++i) {
            const block_edge cx_end = block_edge_at(i0 + i + 1, sx, (float)rg.w);
            const block_span b = block_span_of(cx, cx_end);
            cols.first[i] = b.first;
            cols.n[i] = b.n;
            cols.w_first[i] = b.w_first;
            cols.w_last[i] = b.w_last != 0.0f ? b.w_last : 1.0f;
            if (b.n > cols.n_max)
                cols.n_max = b.n;
            cx = cx_end;
        }
        block_edge ry = {0, 0.0f};
        for (uint32_t j = 1; j <= dh; ++j) {
            const block_edge ry_end = block_edge_at(j, sy, (float)rg.h);
            const block_span rows = block_span_of(ry, ry_end);
            for (uint32_t i = 0; i < n; ++i)
                sums[i] = 0.0f;
            for (int32_t t = 0; t < rows.n; ++t) {
                const float wr = span_weight(&rows, t);
                const float* row = src + (size_t)(rg.y + (uint32_t)(rows.first + t)) * sw + rg.x;
                for (uint32_t i = 0; i < n; ++i) {
                    if (cols.n[i] > 0)
                        sums[i] += (cols.w_first[i] * wr) * row[cols.first[i]];
                }
                for (int32_t u = 1; u < cols.n_max - 1; ++u) {
                    for (uint32_t i = 0; i < n; ++i) {
                        if (u < cols.n[i] - 1)
                            sums[i] += wr * row[cols.first[i] + u];
                    }
                }
                for (uint32_t i = 0; i < n; ++i) {
                    if (cols.n[i] > 1)
                        sums[i] += (cols.w_last[i] * wr) * row[cols.first[i] + cols.n[i] - 1];
                }
            }
            uint16_t* out = dst + (size_t)(j - 1) * dw + i0;
            for (uint32_t i = 0; i < n; ++i)
                out[i] = trunc_low16((sums[i] * k + k_round_half) * 1024.0f);
            ry = ry_end;
        }
    }
}

qv_err image_downscale_32f_to_u16p10(const float* const* src_planes, uint16_t* const* dst_planes,
                                     uint16_t src_width, uint16_t src_height, uint16_t dst_width,
                                     uint16_t dst_height, uint16_t count,
                                     const qv_resize_crop* crop)
{
    region rg;
    if (!args_valid(src_planes, dst_planes, src_width, src_height, dst_width, dst_height, count,
                    crop, &rg))
        return QV_ERR_ARGUMENT;
    for (uint32_t p = 0; p < count; ++p)
        downscale_plane_bands(src_planes[p], dst_planes[p], src_width, dst_width, dst_height, rg);
    return QV_ERR_NONE;
}
