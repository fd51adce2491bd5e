/* Point-sampling grid reductions: nearest neighbour for AF grids, block maximum for the
 * reduced AF values.
 *
 * Nearest neighbour steps in 16.16 fixed point with one added to the step, so that a
 * position falling exactly on a cell border lands in the cell beginning there. For a
 * destination much wider than the source (more than 256 cells per source cell) that added
 * one walks the last positions past the last source cell, so indices are held to it. */

#include "oxa/maths/grid_resize.h"

#include <stddef.h>
#include <string.h>

enum { NEAREST_SHIFT = 16, NEAREST_MAX_SIDE = 32767, NEAREST_TABLE = 1024 };

qv_err resize_2d_array_uint32_nearest(const uint32_t* src, int32_t src_width, int32_t src_height,
                                      uint32_t* dst, int32_t dst_width, int32_t dst_height)
{
    if (src == NULL || dst == NULL)
        return QV_ERR_ARGUMENT;
    if (src_width < 1 || src_height < 1 || dst_width < 1 || dst_height < 1)
        return QV_ERR_ARGUMENT;
    /* side << 16 must stay a signed 32-bit value. */
    if (src_width > NEAREST_MAX_SIDE || src_height > NEAREST_MAX_SIDE ||
        dst_width > NEAREST_MAX_SIDE || dst_height > NEAREST_MAX_SIDE)
        return QV_ERR_ARGUMENT;
    const int32_t sx = (src_width << NEAREST_SHIFT) / dst_width + 1;
    const int32_t sy = (src_height << NEAREST_SHIFT) / dst_height + 1;
    const uint64_t last_x = (uint64_t)src_width - 1;
    const uint64_t last_y = (uint64_t)src_height - 1;
    /* The source column of each destination column is the same on every row: found once for
     * rows up to NEAREST_TABLE cells wide. */
    uint32_t columns[NEAREST_TABLE];
    const int use_table = dst_width <= NEAREST_TABLE;
    if (use_table) {
        uint64_t px = 0;
        for (int32_t i = 0; i < dst_width; ++i, px += (uint64_t)sx) {
            const uint64_t x = px >> NEAREST_SHIFT;
            columns[i] = (uint32_t)(x > last_x ? last_x : x);
        }
    }
    uint64_t py = 0;
    uint64_t previous_y = 0;
    for (int32_t j = 0; j < dst_height; ++j, py += (uint64_t)sy) {
        uint64_t y = py >> NEAREST_SHIFT;
        if (y > last_y)
            y = last_y;
        uint32_t* out = dst + (size_t)j * (size_t)dst_width;
        /* A row that takes the same source row as the one before is a copy of it. */
        if (j > 0 && y == previous_y) {
            memcpy(out, out - dst_width, (size_t)dst_width * sizeof(uint32_t));
            continue;
        }
        previous_y = y;
        const uint32_t* row = src + y * (uint64_t)src_width;
        if (use_table) {
            for (int32_t i = 0; i < dst_width; ++i)
                out[i] = row[columns[i]];
            continue;
        }
        uint64_t px = 0;
        for (int32_t i = 0; i < dst_width; ++i, px += (uint64_t)sx) {
            uint64_t x = px >> NEAREST_SHIFT;
            if (x > last_x)
                x = last_x;
            out[i] = row[x];
        }
    }
    return QV_ERR_NONE;
}

/* End cell of block i (1-based) for a scale s: i * s truncated, minus one when it is whole,
 * so that a block ending exactly on a cell border does not take the next cell. The float
 * product can round past the last cell, so the end is held to it. */
static int32_t block_end(uint32_t i, float s, int32_t last)
{
    const float e = (float)i * s;
    int32_t end = (int32_t)e;
    if (e >= 1.0f && (float)end == e)
        --end;
    return end > last ? last : end;
}

qv_err downsample_2d_array_uint32(const uint32_t* src, uint32_t* dst, uint16_t src_width,
                                  uint16_t src_height, uint16_t dst_width, uint16_t dst_height,
                                  uint8_t mode)
{
    if (src_width < 2 || src_height < 2 || dst_width < 2 || dst_height < 2)
        return QV_ERR_ARGUMENT;
    const float sx = (float)src_width / (float)dst_width;
    const float sy = (float)src_height / (float)dst_height;
    int32_t r_prev = -1;
    for (uint32_t j = 1; j <= dst_height; ++j) {
        const int32_t r_end = block_end(j, sy, src_height - 1);
        uint32_t* out = dst + (size_t)(j - 1) * dst_width;
        int32_t c_prev = -1;
        for (uint32_t i = 1; i <= dst_width; ++i) {
            const int32_t c_end = block_end(i, sx, src_width - 1);
            uint32_t v;
            if (mode == 1) {
                int32_t best = 0;
                for (int32_t r = r_prev + 1; r <= r_end; ++r) {
                    const uint32_t* row = src + (size_t)r * src_width;
                    for (int32_t c = c_prev + 1; c <= c_end; ++c) {
                        if ((int32_t)row[c] > best)
                            best = (int32_t)row[c];
                    }
                }
                v = (uint32_t)best;
            } else {
                v = src[(size_t)r_end * src_width + (size_t)c_end];
            }
            out[i - 1] = v;
            c_prev = c_end;
        }
        r_prev = r_end;
    }
    return QV_ERR_NONE;
}
