/* Catmull-Rom bicubic resize of a float plane into u16 cells with 10 fractional bits.
 *
 * The plane is padded with linearly extrapolated borders (one cell before, two after), so
 * a ramp stays a ramp up to the edges. Each destination cell interpolates its 4 x 4 patch
 * along the rows and then down the column, in double precision from single-precision
 * samples. The row pass depends only on the work row and the destination column, so the
 * export runs it once per (needed row, column) and the column pass once per cell; every
 * cubic sees the same inputs as in the per-cell form, so the bytes are the same. The
 * sample-only parts of each cubic are shared between the fractions that use them. */

#include "oxa/maths/bicubic_u16p10.h"

#include <math.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "oxa/maths/border_extend.h"
#include "oxa/maths/fixed_point.h"
#include "oxa/maths/resample_isa.h"
#include "qv/qv_resize.h"

/* Inlined into the passes, so that each compiles it for its own instruction set. */
static inline float catmull_rom_cubic_inline(float p0, float p1, float p2, float p3, float t)
{
    const double a = p0, b = p1, c = p2, d = p3, x = t;
    return (float)(b + 0.5 * x * ((c - a) + x * ((2.0 * a - 5.0 * b + 4.0 * c - d) +
                                                  x * (3.0 * (b - c) + d - a))));
}

float catmull_rom_cubic(float p0, float p1, float p2, float p3, float t)
{
    return catmull_rom_cubic_inline(p0, p1, p2, p3, t);
}

static inline uint16_t to_u16p10(float v)
{
    return trunc_low16(v * 1024.0f);
}

uint16_t bicubic_patch_u16p10(const float* patch, float fx, float fy)
{
    float q[4];
    for (int l = 0; l < 4; ++l) {
        const float* row = patch + 4 * l;
        q[l] = catmull_rom_cubic(row[0], row[1], row[2], row[3], fx);
    }
    return to_u16p10(catmull_rom_cubic(q[0], q[1], q[2], q[3], fy));
}

/* Source position of destination index k: k / (n - 1) * (side - 1) in single precision,
 * its floor (taken in double) and the fraction rounded back to single. */
typedef struct cubic_tap {
    uint32_t i0;
    float f;
} cubic_tap;

static cubic_tap cubic_tap_at(uint32_t k, uint16_t n, uint16_t side)
{
    const float p = (float)k / (float)(n - 1) * (float)(side - 1);
    const double p0 = floor((double)p);
    cubic_tap t;
    t.i0 = (uint32_t)p0;
    t.f = (float)((double)p - p0);
    return t;
}

static int args_valid(const float* src, uint16_t h, uint16_t w, const uint16_t* dst, uint16_t ho,
                      uint16_t wo)
{
    /* The border extension reads two cells inward, the position divides by the side - 1. */
    return src != NULL && dst != NULL && h >= 2 && w >= 2 && ho >= 2 && wo >= 2;
}

qv_err bicubic_resize_32f_to_u16p10_reference(const float* src, uint16_t src_height,
                                              uint16_t src_width, uint16_t* dst,
                                              uint16_t dst_height, uint16_t dst_width)
{
    if (!args_valid(src, src_height, src_width, dst, dst_height, dst_width))
        return QV_ERR_ARGUMENT;
    const size_t stride = (size_t)src_width + 3;
    float* work = (float*)malloc(stride * ((size_t)src_height + 3) * sizeof(float));
    if (work == NULL)
        return QV_ERR_NO_MEMORY;
    pad_plane_float(src, work, src_width, src_height);
    for (uint32_t r = 0; r < dst_height; ++r) {
        const cubic_tap ty = cubic_tap_at(r, dst_height, src_height);
        for (uint32_t c = 0; c < dst_width; ++c) {
            const cubic_tap tx = cubic_tap_at(c, dst_width, src_width);
            float patch[16];
            for (uint32_t l = 0; l < 4; ++l) {
                const float* row = work + (ty.i0 + l) * stride + tx.i0;
                for (uint32_t k = 0; k < 4; ++k)
                    patch[4 * l + k] = row[k];
            }
            dst[(size_t)r * dst_width + c] = bicubic_patch_u16p10(patch, tx.f, ty.f);
        }
    }
    free(work);
    return QV_ERR_NONE;
}

/* The cubic as b + (0.5 t) (A + t (B + t C)): A, B, C depend only on the samples, so they
 * are formed once per sample set and serve every fraction that uses it. They are the same
 * doubles the one-shot form computes, so the results are the same floats. */
typedef struct cubic_coeffs {
    double* b;
    double* a;
    double* bb;
    double* c;
} cubic_coeffs;

static inline void cubic_coeffs_at(const cubic_coeffs* k, size_t i, float p0, float p1, float p2,
                                   float p3)
{
    const double a = p0, b = p1, c = p2, d = p3;
    k->b[i] = b;
    k->a[i] = c - a;
    k->bb[i] = 2.0 * a - 5.0 * b + 4.0 * c - d;
    k->c[i] = 3.0 * (b - c) + d - a;
}

static inline float cubic_from_coeffs(const cubic_coeffs* k, size_t i, double t, double half_t)
{
    return (float)(k->b[i] + half_t * (k->a[i] + t * (k->bb[i] + t * k->c[i])));
}

/* Row pass: for each needed work row, the coefficients at every source position, then the
 * cubic at every destination column from the coefficients of its left neighbour. */
#define ROW_PASS(name, ATTR)                                                                    \
    ATTR static void name(const float* work, size_t stride, const unsigned char* needed,       \
                          size_t rows, const int32_t* x0, const float* fx, const cubic_coeffs* k, \
                          float* pass, size_t wo)                                               \
    {                                                                                           \
        const size_t positions = stride - 3;                                                    \
        for (size_t l = 0; l < rows; ++l) {                                                     \
            if (!needed[l])                                                                     \
                continue;                                                                       \
            const float* row = work + l * stride;                                               \
            for (size_t i = 0; i < positions; ++i)                                              \
                cubic_coeffs_at(k, i, row[i], row[i + 1], row[i + 2], row[i + 3]);              \
            float* out = pass + l * wo;                                                         \
            for (size_t c = 0; c < wo; ++c) {                                                   \
                const double t = fx[c];                                                         \
                out[c] = cubic_from_coeffs(k, (size_t)x0[c], t, 0.5 * t);                       \
            }                                                                                   \
        }                                                                                       \
    }

/* Column pass: the coefficients down the four row-pass results of a band of rows sharing
 * their top row, then the cubic for each destination row of the band. */
#define COLUMN_COEFFS(name, ATTR)                                                               \
    ATTR static void name(const float* q0, size_t wo, const cubic_coeffs* k)                    \
    {                                                                                           \
        const float* q1 = q0 + wo;                                                              \
        const float* q2 = q1 + wo;                                                              \
        const float* q3 = q2 + wo;                                                              \
        for (size_t c = 0; c < wo; ++c)                                                         \
            cubic_coeffs_at(k, c, q0[c], q1[c], q2[c], q3[c]);                                  \
    }

#define COLUMN_PASS(name, ATTR)                                                                 \
    ATTR static void name(const cubic_coeffs* k, size_t wo, float fy, uint16_t* out)            \
    {                                                                                           \
        const double t = fy;                                                                    \
        const double half_t = 0.5 * t;                                                          \
        for (size_t c = 0; c < wo; ++c)                                                         \
            out[c] = to_u16p10(cubic_from_coeffs(k, c, t, half_t));                             \
    }

ROW_PASS(row_pass, )
COLUMN_COEFFS(column_coeffs, )
COLUMN_PASS(column_pass, )
#if RESAMPLE_HAVE_AVX2
ROW_PASS(row_pass_avx2, RESAMPLE_TARGET_AVX2)
COLUMN_COEFFS(column_coeffs_avx2, RESAMPLE_TARGET_AVX2)
COLUMN_PASS(column_pass_avx2, RESAMPLE_TARGET_AVX2)
#else
#define row_pass_avx2 row_pass
#define column_coeffs_avx2 column_coeffs
#define column_pass_avx2 column_pass
#endif

qv_err bicubic_resize_32f_to_u16p10(const float* src, uint16_t src_height, uint16_t src_width,
                                    uint16_t* dst, uint16_t dst_height, uint16_t dst_width)
{
    if (!args_valid(src, src_height, src_width, dst, dst_height, dst_width))
        return QV_ERR_ARGUMENT;
    const size_t stride = (size_t)src_width + 3;
    const size_t rows = (size_t)src_height + 3;
    const size_t wo = dst_width;
    /* Coefficient sets: one per source position (row pass) or destination column. */
    const size_t sets = wo > stride ? wo : stride;
    /* One block: coefficients (4 x sets doubles), work plane, row-pass results (rows x wo),
     * column taps (x0 and fraction), row-needed marks; doubles first for alignment. */
    const size_t work_cells = stride * rows;
    const size_t pass_cells = rows * wo;
    const size_t bytes = 4 * sets * sizeof(double) + (work_cells + pass_cells) * sizeof(float) +
                         wo * (sizeof(int32_t) + sizeof(float)) + rows;
    unsigned char* block = (unsigned char*)malloc(bytes);
    if (block == NULL)
        return QV_ERR_NO_MEMORY;
    double* coeff_cells = (double*)block;
    const cubic_coeffs k = {coeff_cells, coeff_cells + sets, coeff_cells + 2 * sets,
                            coeff_cells + 3 * sets};
    float* work = (float*)(coeff_cells + 4 * sets);
    float* pass = work + work_cells;
    int32_t* x0 = (int32_t*)(pass + pass_cells);
    float* fx = (float*)(x0 + wo);
    unsigned char* needed = (unsigned char*)(fx + wo);
    const int avx2 = resample_use_avx2();

    pad_plane_float(src, work, src_width, src_height);
    for (uint32_t c = 0; c < wo; ++c) {
        const cubic_tap t = cubic_tap_at(c, dst_width, src_width);
        x0[c] = (int32_t)t.i0;
        fx[c] = t.f;
    }
    memset(needed, 0, rows);
    for (uint32_t r = 0; r < dst_height; ++r) {
        const uint32_t y0 = cubic_tap_at(r, dst_height, src_height).i0;
        memset(needed + y0, 1, 4);
    }
    if (avx2)
        row_pass_avx2(work, stride, needed, rows, x0, fx, &k, pass, wo);
    else
        row_pass(work, stride, needed, rows, x0, fx, &k, pass, wo);
    int64_t band = -1;
    for (uint32_t r = 0; r < dst_height; ++r) {
        const cubic_tap ty = cubic_tap_at(r, dst_height, src_height);
        if ((int64_t)ty.i0 != band) {
            if (avx2)
                column_coeffs_avx2(pass + (size_t)ty.i0 * wo, wo, &k);
            else
                column_coeffs(pass + (size_t)ty.i0 * wo, wo, &k);
            band = ty.i0;
        }
        uint16_t* out = dst + (size_t)r * wo;
        if (avx2)
            column_pass_avx2(&k, wo, ty.f, out);
        else
            column_pass(&k, wo, ty.f, out);
    }
    free(block);
    return QV_ERR_NONE;
}
