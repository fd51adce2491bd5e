/* Bilinear grid resizes: fixed point for integer grids, single precision for floats.
 *
 * Source and destination corners coincide: the step is (side - 1) / (new side - 1). The
 * integer routines advance positions by a constant fixed-point step and take the left
 * neighbour as (X - 1) >> F, so a position on a grid point gives the right-hand neighbour
 * the full weight and the last column reads no further than the last source column. The
 * sums round half up.
 *
 * Speed: many destination rows share a source row, so the column taps are tabulated once
 * per block of columns and the per-source-row work (the horizontal blend of the integer
 * routines, the column-weighted neighbours of the float one) is kept for the two rows in
 * use.
 * The integer sums are exact, so blending rows first gives the same bytes as the per-cell
 * formula; the float formula is evaluated term by term in its own order. What is left per
 * cell runs over contiguous arrays, which the compiler vectorises (AVX2 where the processor
 * has it). The per-cell forms stay as the reference. */

#include "oxa/maths/grid_bilinear.h"

#include <stddef.h>

#include "oxa/maths/grid_resize.h"
#include "oxa/maths/resample_isa.h"

#if RESAMPLE_HAVE_AVX2
#include <immintrin.h>
#endif

/* Destination columns handled per block: the tap tables and row caches live on the stack. */
enum { COLUMN_BLOCK = 256 };

/* Left neighbour and weights of a fixed-point position with `shift` fractional bits. */
typedef struct fixed_tap {
    uint32_t i0;
    uint32_t w0;
    uint32_t w1;
} fixed_tap;

static fixed_tap fixed_tap_at(uint32_t pos, uint32_t shift)
{
    fixed_tap t;
    t.i0 = pos > 0 ? (pos - 1) >> shift : 0;
    t.w1 = pos - (t.i0 << shift);
    t.w0 = ((t.i0 + 1) << shift) - pos;
    return t;
}

static int sides_fit(int32_t sw, int32_t sh, int32_t dw, int32_t dh, uint32_t shift)
{
    const int32_t max_side = INT32_MAX >> shift;
    return sw >= 2 && sh >= 2 && dw >= 2 && dh >= 2 && sw <= max_side && sh <= max_side;
}

/* The step in fixed point: ((side << F) - (1 << F)) / (new side - 1). */
static uint32_t fixed_step(int32_t side, int32_t new_side, uint32_t shift)
{
    return (uint32_t)(((side << shift) - (1 << shift)) / (new_side - 1));
}

/* ---- Reference: the per-cell formula ---- */

/* `acc_t` holds the weighted sum of four cells. The u32 grid sums in 64 bits: with 12-bit
 * weights a 32-bit sum holds only cells below 256. */
#define BILINEAR_FIXED_REFERENCE(name, cell_t, acc_t, SHIFT)                                    \
    qv_err name(const cell_t* src, int32_t src_width, int32_t src_height, cell_t* dst,         \
                int32_t dst_width, int32_t dst_height)                                          \
    {                                                                                           \
        if (!sides_fit(src_width, src_height, dst_width, dst_height, SHIFT))                    \
            return QV_ERR_ARGUMENT;                                                             \
        const uint32_t sx = fixed_step(src_width, dst_width, SHIFT);                            \
        const uint32_t sy = fixed_step(src_height, dst_height, SHIFT);                          \
        const acc_t half = (acc_t)1 << (2 * (SHIFT) - 1);                                       \
        uint32_t py = 0;                                                                        \
        for (int32_t j = 0; j < dst_height; ++j, py += sy) {                                    \
            const fixed_tap ty = fixed_tap_at(py, SHIFT);                                       \
            const cell_t* r0 = src + (size_t)ty.i0 * (size_t)src_width;                         \
            const cell_t* r1 = r0 + src_width;                                                  \
            cell_t* out = dst + (size_t)j * (size_t)dst_width;                                  \
            uint32_t px = 0;                                                                    \
            for (int32_t i = 0; i < dst_width; ++i, px += sx) {                                 \
                const fixed_tap tx = fixed_tap_at(px, SHIFT);                                   \
                const acc_t sum = (acc_t)r0[tx.i0] * ty.w0 * tx.w0 +                            \
                                  (acc_t)r0[tx.i0 + 1] * ty.w0 * tx.w1 +                        \
                                  (acc_t)r1[tx.i0] * ty.w1 * tx.w0 +                            \
                                  (acc_t)r1[tx.i0 + 1] * ty.w1 * tx.w1 + half;                  \
                out[i] = (cell_t)(sum >> (2 * (SHIFT)));                                        \
            }                                                                                   \
        }                                                                                       \
        return QV_ERR_NONE;                                                                     \
    }

static BILINEAR_FIXED_REFERENCE(bilinear_u32_reference, uint32_t, uint64_t, 12)
BILINEAR_FIXED_REFERENCE(resize_2d_array_uint16_reference, uint16_t, uint32_t, 8)
BILINEAR_FIXED_REFERENCE(resize_2d_array_uint8_reference, uint8_t, uint32_t, 8)

qv_err resize_2d_array_uint32_reference(const uint32_t* src, int32_t src_width,
                                        int32_t src_height, uint32_t* dst, int32_t dst_width,
                                        int32_t dst_height)
{
    if (src == NULL || dst == NULL)
        return QV_ERR_ARGUMENT;
    return bilinear_u32_reference(src, src_width, src_height, dst, dst_width, dst_height);
}

/* Column taps of the float resize: x = i * sx truncated (held to the last column, as a
 * float position can round past it), fraction and right neighbour. */
typedef struct float_tap {
    uint32_t x0;
    uint32_t x1;
    float f;
} float_tap;

static float_tap float_tap_at(uint32_t i, float s, uint32_t last)
{
    const float x = (float)i * s;
    float_tap t;
    t.x0 = (uint32_t)x;
    if (t.x0 > last)
        t.x0 = last;
    t.f = x - (float)t.x0;
    t.x1 = t.x0 < last ? t.x0 + 1 : t.x0;
    return t;
}

static int float_sides_valid(uint16_t sw, int32_t sh, uint16_t dw, int32_t dh)
{
    return sw >= 2 && sh >= 2 && dw >= 2 && dh >= 2;
}

qv_err resize_2d_array_float_reference(const float* src, uint16_t src_width, int32_t src_height,
                                       float* dst, uint16_t dst_width, int32_t dst_height)
{
    if (!float_sides_valid(src_width, src_height, dst_width, dst_height))
        return QV_ERR_ARGUMENT;
    const float sx = (float)(src_width - 1) / (float)(dst_width - 1);
    const float sy = (float)(src_height - 1) / (float)(dst_height - 1);
    for (int32_t j = 0; j < dst_height; ++j) {
        const float_tap ty = float_tap_at((uint32_t)j, sy, (uint32_t)src_height - 1);
        const float* r0 = src + (size_t)ty.x0 * src_width;
        const float* r1 = src + (size_t)ty.x1 * src_width;
        const float fy = ty.f;
        float* out = dst + (size_t)j * dst_width;
        for (uint32_t i = 0; i < dst_width; ++i) {
            const float_tap tx = float_tap_at(i, sx, (uint32_t)src_width - 1);
            const float fx = tx.f;
            out[i] = (1.0f - fx) * r0[tx.x0] * (1.0f - fy) + fx * r0[tx.x1] * (1.0f - fy) +
                     (1.0f - fx) * r1[tx.x0] * fy + fx * r1[tx.x1] * fy;
        }
    }
    return QV_ERR_NONE;
}

/* ---- Row-pass forms ---- */

/* Two cached per-source-row arrays for a block of columns; `row` is the source row each
 * holds (-1: none). */
#define ROW_CACHE(elem_t, n_arrays)                                                             \
    struct {                                                                                    \
        int64_t row[2];                                                                         \
        uint32_t cell_bits[2]; /* OR of the cells read: below 256 when all are */              \
        elem_t v[2][n_arrays][COLUMN_BLOCK];                                                    \
        uint32_t narrow[2][COLUMN_BLOCK]; /* 64-bit rows of small cells, in 32 bits */          \
    }

/* Slot holding source row y, or the slot not holding `keep` to be refilled (*fill set). */
static int cache_slot(const int64_t* rows, int64_t y, int64_t keep, int* fill)
{
    *fill = 0;
    if (rows[0] == y)
        return 0;
    if (rows[1] == y)
        return 1;
    *fill = 1;
    return rows[0] == keep ? 1 : 0;
}

/* Vertical blend of two horizontally blended rows, in the cell's accumulator type. */
#define FIXED_VERTICAL_KERNEL(name, cell_t, acc_t, SHIFT, ATTR)                                 \
    ATTR static void name(const acc_t* h0, const acc_t* h1, uint32_t wy0, uint32_t wy1,         \
                          cell_t* out, size_t n)                                                \
    {                                                                                           \
        const acc_t half = (acc_t)1 << (2 * (SHIFT) - 1);                                       \
        for (size_t i = 0; i < n; ++i)                                                          \
            out[i] = (cell_t)((h0[i] * wy0 + h1[i] * wy1 + half) >> (2 * (SHIFT)));             \
    }

/* The u32 rows hold up to 44 bits. With 12-bit weights the sum splits into the high words
 * times the weights (below 2^26, already a multiple of 2^32 in the sum, so of 2^24 in the
 * result) and the low words times the weights (below 2^45): (hi << 8) + ((lo + half) >> 24)
 * is the same integer as the 64-bit sum shifted, with 32 x 32-bit multiplies only. */
#define U32_VERTICAL_KERNEL(name, ATTR)                                                         \
    ATTR static void name(const uint64_t* h0, const uint64_t* h1, uint32_t wy0, uint32_t wy1,   \
                          uint32_t* out, size_t n)                                              \
    {                                                                                           \
        const uint64_t half = (uint64_t)1 << 23;                                                \
        for (size_t i = 0; i < n; ++i) {                                                        \
            const uint32_t hi = (uint32_t)(h0[i] >> 32) * wy0 + (uint32_t)(h1[i] >> 32) * wy1;  \
            const uint64_t lo = (uint64_t)(uint32_t)h0[i] * wy0 + (uint64_t)(uint32_t)h1[i] * wy1; \
            out[i] = (hi << 8) + (uint32_t)((lo + half) >> 24);                                 \
        }                                                                                       \
    }

/* Rows whose cells are all below 256 keep every sum below 2^32 (the range the 32-bit form
 * was made for), so their blend needs no 64-bit arithmetic; the row pass leaves them in 32-bit
 * arrays, so that nothing is narrowed per cell here. */
#define U32_SMALL_VERTICAL_KERNEL(name, ATTR)                                                   \
    ATTR static void name(const uint32_t* h0, const uint32_t* h1, uint32_t wy0, uint32_t wy1,   \
                          uint32_t* out, size_t n)                                              \
    {                                                                                           \
        const uint32_t half = (uint32_t)1 << 23;                                                \
        for (size_t i = 0; i < n; ++i)                                                          \
            out[i] = (h0[i] * wy0 + h1[i] * wy1 + half) >> 24;                                  \
    }

FIXED_VERTICAL_KERNEL(vertical_u8, uint8_t, uint32_t, 8, )
FIXED_VERTICAL_KERNEL(vertical_u16, uint16_t, uint32_t, 8, )
U32_VERTICAL_KERNEL(vertical_u32, )
U32_SMALL_VERTICAL_KERNEL(vertical_u32_small, )
#if RESAMPLE_HAVE_AVX2
FIXED_VERTICAL_KERNEL(vertical_u8_avx2, uint8_t, uint32_t, 8, RESAMPLE_TARGET_AVX2)
FIXED_VERTICAL_KERNEL(vertical_u16_avx2, uint16_t, uint32_t, 8, RESAMPLE_TARGET_AVX2)
U32_VERTICAL_KERNEL(vertical_u32_avx2, RESAMPLE_TARGET_AVX2)
U32_SMALL_VERTICAL_KERNEL(vertical_u32_small_avx2, RESAMPLE_TARGET_AVX2)
#else
#define vertical_u8_avx2 vertical_u8
#define vertical_u16_avx2 vertical_u16
#define vertical_u32_avx2 vertical_u32
#define vertical_u32_small_avx2 vertical_u32_small
#endif

/* Kernels of the u8 and u16 rows: every blend fits 32 bits. */
#define vertical_u8_small vertical_u8
#define vertical_u8_small_avx2 vertical_u8_avx2
#define vertical_u16_small vertical_u16
#define vertical_u16_small_avx2 vertical_u16_avx2

/* Horizontal blend of one source row at the block's columns; returns the OR of the cells
 * read. The neighbours are gathered first, so the blend runs over contiguous arrays. A 64-bit
 * row of small cells is also left in `narrow`, for the 32-bit vertical kernel. */
#define GATHER_PLAIN(r, x0, window, left, right, n)                                             \
    for (size_t i = 0; i < n; ++i) {                                                            \
        left[i] = r[x0[i]];                                                                     \
        right[i] = r[x0[i] + 1];                                                                \
    }

#define FIXED_ROW_KERNEL(name, cell_t, acc_t, ATTR, GATHER)                                     \
    ATTR static uint32_t name(const cell_t* r, const uint32_t* x0, const uint32_t* wx0,         \
                              const uint32_t* wx1, const uint8_t* window, acc_t* v,             \
                              uint32_t* narrow, size_t n)                                       \
    {                                                                                           \
        uint32_t left[COLUMN_BLOCK], right[COLUMN_BLOCK];                                       \
        uint32_t bits = 0;                                                                      \
        (void)window;                                                                           \
        GATHER(r, x0, window, left, right, n)                                                   \
        for (size_t i = 0; i < n; ++i)                                                          \
            bits |= left[i] | right[i];                                                         \
        if (bits < 256 && sizeof(acc_t) > sizeof(uint32_t)) {                                   \
            /* Cells below 256 blend below 2^20: 32-bit products suffice. */                    \
            for (size_t i = 0; i < n; ++i) {                                                    \
                narrow[i] = left[i] * wx0[i] + right[i] * wx1[i];                               \
                v[i] = (acc_t)narrow[i];                                                        \
            }                                                                                   \
        } else if (bits < 256) {                                                                \
            for (size_t i = 0; i < n; ++i)                                                      \
                v[i] = (acc_t)(left[i] * wx0[i] + right[i] * wx1[i]);                           \
        } else {                                                                                \
            for (size_t i = 0; i < n; ++i)                                                      \
                v[i] = (acc_t)left[i] * wx0[i] + (acc_t)right[i] * wx1[i];                      \
        }                                                                                       \
        return bits;                                                                            \
    }

FIXED_ROW_KERNEL(vertical_u8_row, uint8_t, uint32_t, , GATHER_PLAIN)
FIXED_ROW_KERNEL(vertical_u16_row, uint16_t, uint32_t, , GATHER_PLAIN)
FIXED_ROW_KERNEL(vertical_u32_row, uint32_t, uint64_t, , GATHER_PLAIN)
#if RESAMPLE_HAVE_AVX2
/* The u32 neighbours of eight columns within eight source cells (`window` set: an
 * enlargement) come from one load by a permute; the others are gathered. */
RESAMPLE_TARGET_AVX2 static void u32_neighbours_avx2(const uint32_t* r, const uint32_t* x0,
                                                     const uint8_t* window, uint32_t* left,
                                                     uint32_t* right, size_t n)
{
    const __m256i one = _mm256_set1_epi32(1);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i i0 = _mm256_loadu_si256((const __m256i*)(x0 + i));
        __m256i l, rt;
        if (window[i / 8]) {
            const __m256i at = _mm256_sub_epi32(i0, _mm256_set1_epi32((int32_t)x0[i]));
            const __m256i cells = _mm256_loadu_si256((const __m256i*)(r + x0[i]));
            l = _mm256_permutevar8x32_epi32(cells, at);
            rt = _mm256_permutevar8x32_epi32(cells, _mm256_add_epi32(at, one));
        } else {
            l = _mm256_i32gather_epi32((const int*)r, i0, 4);
            rt = _mm256_i32gather_epi32((const int*)(r + 1), i0, 4);
        }
        _mm256_storeu_si256((__m256i*)(left + i), l);
        _mm256_storeu_si256((__m256i*)(right + i), rt);
    }
    for (; i < n; ++i) {
        left[i] = r[x0[i]];
        right[i] = r[x0[i] + 1];
    }
}
#define GATHER_U32_AVX2(r, x0, window, left, right, n) u32_neighbours_avx2(r, x0, window, left, right, n);

FIXED_ROW_KERNEL(vertical_u8_row_avx2, uint8_t, uint32_t, RESAMPLE_TARGET_AVX2, GATHER_PLAIN)
FIXED_ROW_KERNEL(vertical_u16_row_avx2, uint16_t, uint32_t, RESAMPLE_TARGET_AVX2, GATHER_PLAIN)
FIXED_ROW_KERNEL(vertical_u32_row_avx2, uint32_t, uint64_t, RESAMPLE_TARGET_AVX2, GATHER_U32_AVX2)
#else
#define vertical_u8_row_avx2 vertical_u8_row
#define vertical_u16_row_avx2 vertical_u16_row
#define vertical_u32_row_avx2 vertical_u32_row
#endif

#define BILINEAR_FIXED_ROWS(name, cell_t, acc_t, SHIFT, KERNEL)                                 \
    static qv_err name(const cell_t* src, int32_t src_width, int32_t src_height, cell_t* dst,  \
                       int32_t dst_width, int32_t dst_height)                                   \
    {                                                                                           \
        if (!sides_fit(src_width, src_height, dst_width, dst_height, SHIFT))                    \
            return QV_ERR_ARGUMENT;                                                             \
        const uint32_t sx = fixed_step(src_width, dst_width, SHIFT);                            \
        const uint32_t sy = fixed_step(src_height, dst_height, SHIFT);                          \
        const int avx2 = resample_use_avx2();                                                   \
        uint32_t x0[COLUMN_BLOCK], wx0[COLUMN_BLOCK], wx1[COLUMN_BLOCK];                        \
        uint8_t window[COLUMN_BLOCK / 8];                                                       \
        ROW_CACHE(acc_t, 1) cache;                                                              \
        for (int32_t c0 = 0; c0 < dst_width; c0 += COLUMN_BLOCK) {                              \
            const size_t n = (size_t)(dst_width - c0 < COLUMN_BLOCK ? dst_width - c0            \
                                                                    : COLUMN_BLOCK);            \
            uint32_t px = (uint32_t)c0 * sx;                                                    \
            for (size_t i = 0; i < n; ++i, px += sx) {                                          \
                const fixed_tap t = fixed_tap_at(px, SHIFT);                                    \
                x0[i] = t.i0;                                                                   \
                wx0[i] = t.w0;                                                                  \
                wx1[i] = t.w1;                                                                  \
            }                                                                                   \
            /* The taps never decrease: eight columns read from their first left neighbour to \
             * their last right one. */                                                         \
            for (size_t b = 0; b + 8 <= n; b += 8)                                              \
                window[b / 8] = (uint8_t)(x0[b + 7] + 1 - x0[b] < 8 &&                          \
                                          (int64_t)x0[b] + 8 <= (int64_t)src_width);            \
            cache.row[0] = cache.row[1] = -1;                                                   \
            uint32_t py = 0;                                                                    \
            for (int32_t j = 0; j < dst_height; ++j, py += sy) {                                \
                const fixed_tap ty = fixed_tap_at(py, SHIFT);                                   \
                const acc_t* h[2];                                                              \
                const uint32_t* h32[2];                                                         \
                int small = 1;                                                                  \
                for (int k = 0; k < 2; ++k) {                                                   \
                    const int64_t y = (int64_t)ty.i0 + k;                                       \
                    int fill;                                                                   \
                    const int s = cache_slot(cache.row, y, (int64_t)ty.i0 + 1 - k, &fill);      \
                    if (fill) {                                                                 \
                        const cell_t* r = src + (size_t)y * (size_t)src_width;                  \
                        acc_t* v = cache.v[s][0];                                               \
                        uint32_t* nv = cache.narrow[s];                                         \
                        cache.cell_bits[s] = avx2 ? KERNEL##_row_avx2(r, x0, wx0, wx1, window, v, nv, n) \
                                                  : KERNEL##_row(r, x0, wx0, wx1, window, v, nv, n); \
                        cache.row[s] = y;                                                       \
                    }                                                                           \
                    h[k] = cache.v[s][0];                                                       \
                    /* 32-bit rows are their own narrow form. */                                \
                    h32[k] = sizeof(acc_t) > sizeof(uint32_t) ? cache.narrow[s]                 \
                                                              : (const uint32_t*)(const void*)h[k]; \
                    small &= cache.cell_bits[s] < 256;                                           \
                }                                                                               \
                cell_t* out = dst + (size_t)j * (size_t)dst_width + (size_t)c0;                 \
                if (small && avx2)                                                              \
                    KERNEL##_small_avx2(h32[0], h32[1], ty.w0, ty.w1, out, n);                  \
                else if (small)                                                                 \
                    KERNEL##_small(h32[0], h32[1], ty.w0, ty.w1, out, n);                       \
                else if (avx2)                                                                  \
                    KERNEL##_avx2(h[0], h[1], ty.w0, ty.w1, out, n);                            \
                else                                                                            \
                    KERNEL(h[0], h[1], ty.w0, ty.w1, out, n);                                   \
            }                                                                                   \
        }                                                                                       \
        return QV_ERR_NONE;                                                                     \
    }

BILINEAR_FIXED_ROWS(bilinear_u8_rows, uint8_t, uint32_t, 8, vertical_u8)
BILINEAR_FIXED_ROWS(bilinear_u16_rows, uint16_t, uint32_t, 8, vertical_u16)
BILINEAR_FIXED_ROWS(bilinear_u32_rows, uint32_t, uint64_t, 12, vertical_u32)

qv_err resize_2d_array_uint8(const uint8_t* src, int32_t src_width, int32_t src_height,
                             uint8_t* dst, int32_t dst_width, int32_t dst_height)
{
    return bilinear_u8_rows(src, src_width, src_height, dst, dst_width, dst_height);
}

qv_err resize_2d_array_uint16(const uint16_t* src, int32_t src_width, int32_t src_height,
                              uint16_t* dst, int32_t dst_width, int32_t dst_height)
{
    return bilinear_u16_rows(src, src_width, src_height, dst, dst_width, dst_height);
}

qv_err resize_2d_array_uint32(const uint32_t* src, int32_t src_width, int32_t src_height,
                              uint32_t* dst, int32_t dst_width, int32_t dst_height)
{
    if (src == NULL || dst == NULL)
        return QV_ERR_ARGUMENT;
    return bilinear_u32_rows(src, src_width, src_height, dst, dst_width, dst_height);
}

/* Per source row of the float resize: the first products of the formula's terms for the
 * left and right neighbours, (1 - fx) * left and fx * right, formed as the formula forms
 * them, so the cells need only the row weights. */
#define FLOAT_ROW_TERMS(name, ATTR)                                                             \
    ATTR static void name(const float* row, const int32_t* x0, const int32_t* x1,              \
                          const float* fx, const float* gx, float* left, float* right,          \
                          size_t n)                                                             \
    {                                                                                           \
        for (size_t i = 0; i < n; ++i) {                                                        \
            left[i] = gx[i] * row[x0[i]];                                                       \
            right[i] = fx[i] * row[x1[i]];                                                      \
        }                                                                                       \
    }

/* out = l0 * (1 - fy) + r0 * (1 - fy) + l1 * fy + r1 * fy, summed in this order. */
#define FLOAT_KERNEL(name, ATTR)                                                                \
    ATTR static void name(const float* l0, const float* r0, const float* l1, const float* r1,  \
                          float fy, float* out, size_t n)                                       \
    {                                                                                           \
        const float gy = 1.0f - fy;                                                             \
        for (size_t i = 0; i < n; ++i)                                                          \
            out[i] = l0[i] * gy + r0[i] * gy + l1[i] * fy + r1[i] * fy;                         \
    }

/* The same for two destination rows between the same source rows: each term is loaded once. */
#define FLOAT_KERNEL2(name, ATTR)                                                               \
    ATTR static void name(const float* l0, const float* r0, const float* l1, const float* r1,  \
                          float fa, float fb, float* restrict oa, float* restrict ob, size_t n) \
    {                                                                                           \
        const float ga = 1.0f - fa, gb = 1.0f - fb;                                             \
        for (size_t i = 0; i < n; ++i) {                                                        \
            const float a = l0[i], b = r0[i], c = l1[i], d = r1[i];                             \
            oa[i] = a * ga + b * ga + c * fa + d * fa;                                          \
            ob[i] = a * gb + b * gb + c * fb + d * fb;                                          \
        }                                                                                       \
    }

FLOAT_ROW_TERMS(float_row_terms, )
FLOAT_KERNEL(float_kernel, )
FLOAT_KERNEL2(float_kernel2, )
#if RESAMPLE_HAVE_AVX2
/* The compiler leaves the neighbours' loads of the row terms scalar. Eight columns whose
 * neighbours lie within eight source cells (`window` set: an enlargement) take them from one
 * load by a permute; the others are gathered. The products are the same. */
RESAMPLE_TARGET_AVX2 static void float_row_terms_avx2(const float* row, const int32_t* x0, const int32_t* x1,
                                                      const float* fx, const float* gx, const uint8_t* window,
                                                      float* left, float* right, size_t n)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i i0 = _mm256_loadu_si256((const __m256i*)(x0 + i));
        const __m256i i1 = _mm256_loadu_si256((const __m256i*)(x1 + i));
        __m256 l, r;
        if (window[i / 8]) {
            const __m256i base = _mm256_set1_epi32(x0[i]);
            const __m256 cells = _mm256_loadu_ps(row + x0[i]);
            l = _mm256_permutevar8x32_ps(cells, _mm256_sub_epi32(i0, base));
            r = _mm256_permutevar8x32_ps(cells, _mm256_sub_epi32(i1, base));
        } else {
            l = _mm256_i32gather_ps(row, i0, 4);
            r = _mm256_i32gather_ps(row, i1, 4);
        }
        _mm256_storeu_ps(left + i, _mm256_mul_ps(_mm256_loadu_ps(gx + i), l));
        _mm256_storeu_ps(right + i, _mm256_mul_ps(_mm256_loadu_ps(fx + i), r));
    }
    for (; i < n; ++i) {
        left[i] = gx[i] * row[x0[i]];
        right[i] = fx[i] * row[x1[i]];
    }
}
FLOAT_KERNEL(float_kernel_avx2, RESAMPLE_TARGET_AVX2)
FLOAT_KERNEL2(float_kernel2_avx2, RESAMPLE_TARGET_AVX2)
#else
#define float_row_terms_avx2(row, x0, x1, fx, gx, window, left, right, n) \
    float_row_terms(row, x0, x1, fx, gx, left, right, n)
#define float_kernel_avx2 float_kernel
#define float_kernel2_avx2 float_kernel2
#endif

qv_err resize_2d_array_float(const float* src, uint16_t src_width, int32_t src_height, float* dst,
                             uint16_t dst_width, int32_t dst_height)
{
    if (!float_sides_valid(src_width, src_height, dst_width, dst_height))
        return QV_ERR_ARGUMENT;
    const float sx = (float)(src_width - 1) / (float)(dst_width - 1);
    const float sy = (float)(src_height - 1) / (float)(dst_height - 1);
    const int avx2 = resample_use_avx2();
    int32_t x0[COLUMN_BLOCK], x1[COLUMN_BLOCK];
    float fx[COLUMN_BLOCK], gx[COLUMN_BLOCK];
    uint8_t window[COLUMN_BLOCK / 8];
    ROW_CACHE(float, 2) cache;
    for (uint32_t c0 = 0; c0 < dst_width; c0 += COLUMN_BLOCK) {
        const size_t n = dst_width - c0 < COLUMN_BLOCK ? dst_width - c0 : COLUMN_BLOCK;
        for (size_t i = 0; i < n; ++i) {
            const float_tap t = float_tap_at(c0 + (uint32_t)i, sx, (uint32_t)src_width - 1);
            x0[i] = (int32_t)t.x0;
            x1[i] = (int32_t)t.x1;
            fx[i] = t.f;
            gx[i] = 1.0f - t.f;
        }
        /* The taps never decrease: eight columns reach from their first left neighbour to
         * their last right one. */
        for (size_t b = 0; b + 8 <= n; b += 8)
            window[b / 8] = (uint8_t)(x1[b + 7] - x0[b] < 8 && x0[b] + 8 <= (int32_t)src_width);
        cache.row[0] = cache.row[1] = -1;
        for (int32_t j = 0; j < dst_height; ++j) {
            const float_tap ty = float_tap_at((uint32_t)j, sy, (uint32_t)src_height - 1);
            const float* g[2][2];
            const int64_t rows[2] = {ty.x0, ty.x1};
            for (int k = 0; k < 2; ++k) {
                int fill;
                const int s = cache_slot(cache.row, rows[k], rows[1 - k], &fill);
                if (fill) {
                    const float* r = src + (size_t)rows[k] * src_width;
                    if (avx2)
                        float_row_terms_avx2(r, x0, x1, fx, gx, window, cache.v[s][0], cache.v[s][1], n);
                    else
                        float_row_terms(r, x0, x1, fx, gx, cache.v[s][0], cache.v[s][1], n);
                    cache.row[s] = rows[k];
                }
                g[k][0] = cache.v[s][0];
                g[k][1] = cache.v[s][1];
            }
            float* out = dst + (size_t)j * dst_width + c0;
            /* The next row between the same source rows is blended with this one. */
            if (j + 1 < dst_height) {
                const float_tap next = float_tap_at((uint32_t)j + 1, sy, (uint32_t)src_height - 1);
                if (next.x0 == ty.x0 && next.x1 == ty.x1) {
                    if (avx2)
                        float_kernel2_avx2(g[0][0], g[0][1], g[1][0], g[1][1], ty.f, next.f, out, out + dst_width, n);
                    else
                        float_kernel2(g[0][0], g[0][1], g[1][0], g[1][1], ty.f, next.f, out, out + dst_width, n);
                    ++j;
                    continue;
                }
            }
            if (avx2)
                float_kernel_avx2(g[0][0], g[0][1], g[1][0], g[1][1], ty.f, out, n);
            else
                float_kernel(g[0][0], g[0][1], g[1][0], g[1][1], ty.f, out, n);
        }
    }
    return QV_ERR_NONE;
}
