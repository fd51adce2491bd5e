/* Catmull-Rom bicubic enlargement of NVM shading tables.
 *
 * Each source cell owns the 16 coefficients of the bicubic polynomial over its 4 x 4
 * neighbourhood (borders extended linearly), computed once and then evaluated for every
 * destination cell that falls into it, so an enlargement by f costs one coefficient set
 * per source cell and one polynomial per destination cell. Results are clamped to
 * [-255, 65535]: shading gains may undershoot zero slightly near steep borders, and that
 * undershoot is kept for the caller's gain conversion. */

#include "oxa/maths/bicubic.h"

#include <stdlib.h>

#include "oxa/maths/border_extend.h"
#include "qv/qv_log.h"

enum { PATCH = 4, COEFFS = 16 };

/* Catmull-Rom basis: rows are the powers 0 .. 3 of the fraction, columns the samples. */
static const float k_basis[PATCH][PATCH] = {
    {0.0f, 1.0f, 0.0f, 0.0f},
    {-0.5f, 0.0f, 0.5f, 0.0f},
    {1.0f, -2.5f, 2.0f, -0.5f},
    {-0.5f, 1.5f, -1.5f, 0.5f},
};

static const float k_min_value = -255.0f;
static const float k_max_value = 65535.0f;

/* c[4j + i] = sum over patch rows l and columns k of M[i][k] * M[j][l] * P[l][k], the terms
 * taken row by row, column by column; zero basis products are skipped. */
static void patch_coefficients(const float* work, size_t stride, float* c)
{
    for (int j = 0; j < PATCH; ++j) {
        for (int i = 0; i < PATCH; ++i) {
            float sum = 0.0f;
            for (int l = 0; l < PATCH; ++l) {
                if (k_basis[j][l] == 0.0f)
                    continue;
                for (int k = 0; k < PATCH; ++k) {
                    if (k_basis[i][k] == 0.0f)
                        continue;
                    sum += (k_basis[i][k] * k_basis[j][l]) * work[(size_t)l * stride + (size_t)k];
                }
            }
            c[4 * j + i] = sum;
        }
    }
}

static float evaluate(const float* c, float fx, float fy)
{
    const float fx2 = fx * fx;
    const float fx3 = fx2 * fx;
    float fyj = 1.0f;
    float v = 0.0f;
    for (int j = 0; j < PATCH; ++j) {
        const float* cj = c + 4 * j;
        v += fyj * (cj[0] + cj[1] * fx + cj[2] * fx2 + cj[3] * fx3);
        fyj *= fy;
    }
    if (!(v >= k_min_value)) /* also a NaN */
        return k_min_value;
    return v > k_max_value ? k_max_value : v;
}

/* Fills the destination from the padded work plane. Each source cell serves a band of
 * destination rows and, within it, a run of columns: the first not yet written, then every
 * further one whose source position still falls into the cell. */
static void resize_plane(const float* work, float* c, float* dst, uint16_t w, uint16_t h,
                         uint16_t wo, uint16_t ho, float sx, float sy)
{
    const size_t stride = (size_t)w + 3;
    uint32_t r_next = 0;
    for (uint32_t cy = 0; cy < h; ++cy) {
        const uint32_t r_begin = r_next;
        uint32_t r_end = r_begin;
        if (r_end < ho) {
            do
                ++r_end;
            while (r_end < ho && (uint32_t)((float)r_end * sy) == cy);
        }
        uint32_t c_next = 0;
        for (uint32_t cx = 0; cx < w; ++cx) {
            const uint32_t c_begin = c_next;
            uint32_t c_end = c_begin;
            if (c_end < wo) {
                do
                    ++c_end;
                while (c_end < wo && (uint32_t)((float)c_end * sx) == cx);
            }
            if (r_begin < r_end && c_begin < c_end) {
                patch_coefficients(work + (size_t)cy * stride + cx, stride, c);
                for (uint32_t r = r_begin; r < r_end; ++r) {
                    const float py = (float)r * sy;
                    const float fy = py - (float)(uint32_t)py;
                    float* out = dst + (size_t)r * wo;
                    for (uint32_t col = c_begin; col < c_end; ++col) {
                        const float px = (float)col * sx;
                        const float fx = px - (float)(uint32_t)px;
                        out[col] = evaluate(c, fx, fy);
                    }
                }
            }
            c_next = c_end;
        }
        r_next = r_end;
    }
}

typedef void (*pad_fn)(const void* src, float* work, uint16_t w, uint16_t h);

static void pad_u8(const void* src, float* work, uint16_t w, uint16_t h)
{
    pad_plane_u8((const uint8_t*)src, work, w, h);
}

static void pad_u16(const void* src, float* work, uint16_t w, uint16_t h)
{
    pad_plane_u16((const uint16_t*)src, work, w, h);
}

static qv_err resize_planes(const void* const* src, float* const* dst, uint16_t w, uint16_t h,
                            uint16_t wo, uint16_t ho, uint16_t count, pad_fn pad)
{
    if (w > wo || h > ho) {
        qv_log(QV_LOG_ERROR, "Not upscaling");
        return QV_ERR_ARGUMENT;
    }
    /* The padding reads two cells inward and the scale divides by the side minus 1. */
    if (w < 2 || h < 2)
        return QV_ERR_ARGUMENT;
    float* c = (float*)calloc(COEFFS, sizeof(float));
    float* work = (float*)calloc(((size_t)w + 3) * ((size_t)h + 3), sizeof(float));
    if (c == NULL || work == NULL) {
        free(c);
        free(work);
        qv_log(QV_LOG_ERROR, "QV_ALLOC failed");
        return QV_ERR_NO_MEMORY;
    }
    const float sx = (float)(w - 1) / (float)(wo - 1);
    const float sy = (float)(h - 1) / (float)(ho - 1);
    for (uint32_t p = 0; p < count; ++p) {
        pad(src[p], work, w, h);
        resize_plane(work, c, dst[p], w, h, wo, ho, sx, sy);
    }
    free(c);
    free(work);
    return QV_ERR_NONE;
}

qv_err bicubic_resize_u8(const uint8_t* const* src, float* const* dst, uint16_t width,
                         uint16_t height, uint16_t dst_width, uint16_t dst_height, uint16_t count)
{
    return resize_planes((const void* const*)src, dst, width, height, dst_width, dst_height,
                         count, pad_u8);
}

qv_err bicubic_resize_u16(const uint16_t* const* src, float* const* dst, uint16_t width,
                          uint16_t height, uint16_t dst_width, uint16_t dst_height,
                          uint16_t count)
{
    return resize_planes((const void* const*)src, dst, width, height, dst_width, dst_height,
                         count, pad_u16);
}
