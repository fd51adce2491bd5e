/* Histograms of RGBS grids.
 *
 * Every 3A decision on brightness and colour starts from these: the raw cell colours, the colours
 * as the ISP will render them (white-balance gains, then the colour matrix), and the same
 * weighted by the metering grid. The float gains and matrix come from the driver's ISP settings;
 * every conversion to a bin is clamped, so that no value of theirs can index outside 256 bins. */

#include "oxa/histogram.h"

#include <math.h>
#include <string.h>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "oxa/maths/colour_conversion.h"
#include "oxa/maths/resample_isa.h"

enum { BINS = QV_OXA_HISTOGRAM_BINS_MAX };
enum { CELL_GR = 0, CELL_R = 1, CELL_B = 2, CELL_GB = 3, CELL_FIFTH = 4 };
/* Luminance weight of R' + G' + B' in 16 fraction bits (about a third). */
enum { LUMINANCE_WEIGHT = 21760 };

void oxa_histogram_reset(qv_oxa_histogram* h, uint32_t bins)
{
    if (h == NULL)
        return;
    if (bins > BINS)
        bins = BINS;
    for (uint32_t ch = 0; ch < QV_OXA_HISTOGRAM_CHANNELS; ++ch) {
        if (h->channels[ch] != NULL)
            memset(h->channels[ch], 0, bins * sizeof(uint32_t));
        h->totals[ch] = 0;
    }
    h->bins = bins;
}

#if RESAMPLE_HAVE_AVX2
/* Eight 5-byte cells in three loads that stay inside them (40 bytes): bytes 0-15, 15-30 and
 * 24-39. */
typedef struct {
    __m128i v0, v01, v2;
} cell_loads8;

/* The four colour bytes of each of eight cells, one cell per 32-bit lane. */
RESAMPLE_TARGET_AVX2 static inline __m256i cell_keys8(const uint8_t* c, cell_loads8* v)
{
    const __m128i keys_lo_a = _mm_setr_epi8(0, 1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13, -1, -1, -1, -1);
    const __m128i keys_lo_b = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 2, 3);
    const __m128i keys_hi_a = _mm_setr_epi8(5, 6, 7, 8, 10, 11, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i keys_hi_b = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 6, 7, 8, 9, 11, 12, 13, 14);
    v->v0 = _mm_loadu_si128((const __m128i*)c);
    v->v2 = _mm_loadu_si128((const __m128i*)(c + 24));
    v->v01 = _mm_alignr_epi8(_mm_loadu_si128((const __m128i*)(c + 16)), v->v0, 15);
    const __m128i lo = _mm_or_si128(_mm_shuffle_epi8(v->v0, keys_lo_a), _mm_shuffle_epi8(v->v01, keys_lo_b));
    const __m128i hi = _mm_or_si128(_mm_shuffle_epi8(v->v01, keys_hi_a), _mm_shuffle_epi8(v->v2, keys_hi_b));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}
#endif

#if RESAMPLE_HAVE_AVX2
/* Eight cells per step: their colour bytes gathered from three loads that stay inside the
 * eight cells (40 bytes), summed per cell, divided by 4. Returns the number of cells mapped, a
 * multiple of eight. */
RESAMPLE_TARGET_AVX2 static uint32_t luma_map_avx2(const uint8_t* cells, uint32_t n, uint8_t* out)
{
    const __m256i ones8 = _mm256_set1_epi8(1);
    const __m256i ones16 = _mm256_set1_epi16(1);
    const __m256i first_dwords = _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0);
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const uint8_t* c = cells + (size_t)i * QV_OXA_RGBS_CELL_BYTES;
        cell_loads8 v;
        const __m256i keys = cell_keys8(c, &v);
        const __m256i sums = _mm256_srli_epi32(_mm256_madd_epi16(_mm256_maddubs_epi16(keys, ones8), ones16), 2);
        const __m256i words = _mm256_packus_epi32(sums, sums);
        const __m256i bytes = _mm256_packus_epi16(words, words);
        const __m256i both = _mm256_permutevar8x32_epi32(bytes, first_dwords);
        _mm_storel_epi64((__m128i*)(out + i), _mm256_castsi256_si128(both));
    }
    return i;
}
#endif

int32_t oxa_grid_luma_map(const qv_oxa_rgbs_grid* grid, uint8_t* out)
{
    if (grid == NULL || out == NULL || grid->cells == NULL)
        return QV_ERR_ARGUMENT;
    const uint32_t n = (uint32_t)grid->width * grid->height;
    uint32_t i = 0;
#if RESAMPLE_HAVE_AVX2
    if (resample_use_avx2())
        i = luma_map_avx2(grid->cells, n, out);
#endif
    for (; i < n; ++i) {
        const uint8_t* c = grid->cells + (size_t)i * QV_OXA_RGBS_CELL_BYTES;
        out[i] = (uint8_t)((c[CELL_GR] + c[CELL_R] + c[CELL_B] + c[CELL_GB]) / 4);
    }
    return QV_ERR_NONE;
}

/* The quotients the HSV map divides by, worked out by the compiler: the same correctly rounded
 * divisions, without three of them per cell. */
#define Q255(i) (float)(i) / 255.0f
#define Q510(i) (float)(i) / 510.0f
#define Q4(Q, b) Q(b), Q(b + 1), Q(b + 2), Q(b + 3)
#define Q16(Q, b) Q4(Q, b), Q4(Q, b + 4), Q4(Q, b + 8), Q4(Q, b + 12)
#define Q64(Q, b) Q16(Q, b), Q16(Q, b + 16), Q16(Q, b + 32), Q16(Q, b + 48)
#define Q256(Q, b) Q64(Q, b), Q64(Q, b + 64), Q64(Q, b + 128), Q64(Q, b + 192)
static const float kOver255[256] = {Q256(Q255, 0)};
static const float kOver510[512] = {Q256(Q510, 0), Q256(Q510, 256)};

/* HSV of a batch of cells as rgb_to_hsv_inline gives it, without its branches: every candidate
 * hue is computed and the right one selected, so that the loop compiles to vector code (the
 * divisions by a zero range are selected away). Each lane does the same IEEE operations in the
 * same order, so the values are those of the scalar function. Inputs are at least zero, so a
 * range above zero has a maximum above zero. */
enum { HSV_BATCH = 64 };

#define HSV_LANES(name, target)                                                                         \
    target static void name(const float* restrict r, const float* restrict g, const float* restrict b, \
                            uint32_t n, float* restrict h, float* restrict s, float* restrict v)     \
    {                                                                                                  \
        for (uint32_t k = 0; k < n; ++k) {                                                            \
            const float rk = r[k], gk = g[k], bk = b[k];                                               \
            float mx = rk > gk ? rk : gk;                                                              \
            mx = bk > mx ? bk : mx;                                                                    \
            float mn = rk < gk ? rk : gk;                                                              \
            mn = bk < mn ? bk : mn;                                                                    \
            const float d = mx - mn;                                                                   \
            const float hr = (gk - bk) / d;                                                            \
            const float hb = (rk - gk) / d + 4.0f;                                                     \
            const float hg = (bk - rk) / d + 2.0f;                                                     \
            float hk = mx == rk ? hr : (mx != gk ? hb : hg);                                           \
            hk = hk < 0.0f ? hk + 6.0f : hk;                                                           \
            hk = hk * 0.16666667f;                                                                     \
            const float sk = d / mx;                                                                   \
            const int ranged = mx != mn;                                                               \
            h[k] = ranged ? hk : 0.0f;                                                                 \
            s[k] = ranged && mx > 0.0f ? sk : 0.0f;                                                    \
            v[k] = mx;                                                                                 \
        }                                                                                              \
    }

HSV_LANES(hsv_lanes_base, )
#if RESAMPLE_HAVE_AVX2
HSV_LANES(hsv_lanes_avx2, RESAMPLE_TARGET_AVX2)
#endif

static void hsv_lanes(const float* r, const float* g, const float* b, uint32_t n, float* h, float* s, float* v)
{
#if RESAMPLE_HAVE_AVX2
    if (resample_use_avx2()) {
        hsv_lanes_avx2(r, g, b, n, h, s, v);
        return;
    }
#endif
    hsv_lanes_base(r, g, b, n, h, s, v);
}

/* n consecutive cells into n HSV triples. */
static void hsv_of_cells(const uint8_t* cells, uint32_t n, float* out)
{
    float r[HSV_BATCH], g[HSV_BATCH], b[HSV_BATCH], h[HSV_BATCH], s[HSV_BATCH], v[HSV_BATCH];
    for (uint32_t start = 0; start < n; start += HSV_BATCH) {
        const uint32_t len = n - start < HSV_BATCH ? n - start : HSV_BATCH;
        const uint8_t* c = cells + (size_t)start * QV_OXA_RGBS_CELL_BYTES;
        for (uint32_t k = 0; k < len; ++k, c += QV_OXA_RGBS_CELL_BYTES) {
            r[k] = kOver255[c[CELL_R]];
            g[k] = kOver510[c[CELL_GR] + c[CELL_GB]];
            b[k] = kOver255[c[CELL_B]];
        }
        hsv_lanes(r, g, b, len, h, s, v);
        float* o = out + (size_t)start * 3;
        for (uint32_t k = 0; k < len; ++k, o += 3) {
            o[0] = h[k];
            o[1] = s[k];
            o[2] = v[k];
        }
    }
}

int32_t oxa_grid_hsv_map(const qv_oxa_rgbs_grid* grid, float* out)
{
    if (grid == NULL || out == NULL || grid->cells == NULL)
        return QV_ERR_ARGUMENT;
    hsv_of_cells(grid->cells, (uint32_t)grid->width * grid->height, out);
    return QV_ERR_NONE;
}

int32_t oxa_grid_hsv_map_rect(const qv_oxa_rgbs_grid* grid, const oxa_grid_rect* rect, float* out)
{
    if (grid == NULL || rect == NULL || out == NULL || grid->cells == NULL)
        return QV_ERR_ARGUMENT;
    const int32_t x0 = rect->x0 < 0 ? 0 : rect->x0, y0 = rect->y0 < 0 ? 0 : rect->y0;
    const int32_t x1 = rect->x1 > grid->width ? grid->width : rect->x1;
    const int32_t y1 = rect->y1 > grid->height ? grid->height : rect->y1;
    if (x1 <= x0)
        return QV_ERR_NONE;
    /* The batches run on across the rows, so that a narrow rectangle's rows do not each end in
     * a short batch. */
    float r[HSV_BATCH], g[HSV_BATCH], b[HSV_BATCH], h[HSV_BATCH], s[HSV_BATCH], v[HSV_BATCH];
    uint32_t at[HSV_BATCH];
    uint32_t len = 0;
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x) {
            const uint32_t i = (uint32_t)y * grid->width + (uint32_t)x;
            const uint8_t* c = grid->cells + (size_t)i * QV_OXA_RGBS_CELL_BYTES;
            r[len] = kOver255[c[CELL_R]];
            g[len] = kOver510[c[CELL_GR] + c[CELL_GB]];
            b[len] = kOver255[c[CELL_B]];
            at[len++] = i;
            if (len == HSV_BATCH || (y == y1 - 1 && x == x1 - 1)) {
                hsv_lanes(r, g, b, len, h, s, v);
                for (uint32_t k = 0; k < len; ++k) {
                    float* o = out + (size_t)at[k] * 3;
                    o[0] = h[k];
                    o[1] = s[k];
                    o[2] = v[k];
                }
                len = 0;
            }
        }
    }
    return QV_ERR_NONE;
}

#if RESAMPLE_HAVE_AVX2
/* The quotients of eight consecutive cells, by the same correctly rounded divisions as the
 * tables. */
RESAMPLE_TARGET_AVX2 static void hsv_inputs8_avx2(const uint8_t* c, float* r, float* g, float* b)
{
    cell_loads8 v;
    const __m256i keys = cell_keys8(c, &v);
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256 over = _mm256_set1_ps(255.0f);
    const __m256i greens = _mm256_add_epi32(_mm256_and_si256(keys, byte), _mm256_srli_epi32(keys, 24));
    _mm256_storeu_ps(r, _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(keys, 8), byte)), over));
    _mm256_storeu_ps(g, _mm256_div_ps(_mm256_cvtepi32_ps(greens), _mm256_set1_ps(510.0f)));
    _mm256_storeu_ps(b, _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(keys, 16), byte)), over));
}
#endif

int32_t oxa_grid_hsv_planes_rect(const qv_oxa_rgbs_grid* grid, const oxa_grid_rect* rect, float* h, float* s,
                                 float* v)
{
    if (grid == NULL || rect == NULL || h == NULL || s == NULL || v == NULL || grid->cells == NULL)
        return QV_ERR_ARGUMENT;
    const int32_t x0 = rect->x0 < 0 ? 0 : rect->x0, y0 = rect->y0 < 0 ? 0 : rect->y0;
    const int32_t x1 = rect->x1 > grid->width ? grid->width : rect->x1;
    const int32_t y1 = rect->y1 > grid->height ? grid->height : rect->y1;
    if (x1 <= x0 || y1 <= y0)
        return QV_ERR_NONE;
    /* The planes hold the rectangle's cells one after the other, so that the batches run on
     * across its rows and write their results in place. */
    float r[HSV_BATCH], g[HSV_BATCH], b[HSV_BATCH];
    uint32_t len = 0;
    size_t done = 0;
#if RESAMPLE_HAVE_AVX2
    const int wide = resample_use_avx2();
#endif
    for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* c = grid->cells + ((size_t)y * grid->width + (size_t)x0) * QV_OXA_RGBS_CELL_BYTES;
        int32_t x = x0;
#if RESAMPLE_HAVE_AVX2
        for (; wide && x + 8 <= x1; x += 8, c += 8 * QV_OXA_RGBS_CELL_BYTES) {
            if (len + 8 > HSV_BATCH) {
                hsv_lanes(r, g, b, len, h + done, s + done, v + done);
                done += len;
                len = 0;
            }
            hsv_inputs8_avx2(c, r + len, g + len, b + len);
            len += 8;
        }
#endif
        for (; x < x1; ++x, c += QV_OXA_RGBS_CELL_BYTES) {
            if (len == HSV_BATCH) {
                hsv_lanes(r, g, b, len, h + done, s + done, v + done);
                done += len;
                len = 0;
            }
            r[len] = kOver255[c[CELL_R]];
            g[len] = kOver510[c[CELL_GR] + c[CELL_GB]];
            b[len] = kOver255[c[CELL_B]];
            ++len;
        }
    }
    if (len > 0)
        hsv_lanes(r, g, b, len, h + done, s + done, v + done);
    return QV_ERR_NONE;
}

/* Adds 0.5, truncates toward zero, clamps to 0..255; not-a-number gives 0. Written as two
 * selects so that a loop over many values compiles to vector code. */
static inline uint32_t round_bin(float v)
{
    const float t = v + 0.5f;
    float c = t >= 1.0f ? t : 0.0f;
    c = c >= 255.0f ? 255.0f : c;
    return (uint32_t)(int32_t)c;
}

/* Cells with the same four colour bytes fall into the same bins: a run of them becomes one head
 * with its length and weight sum, which keeps skies and walls cheap. Heads are taken in batches
 * of CHUNK: their processed colours are computed together (a loop of independent float lanes,
 * which the compiler vectorises), then counted. A head packs red, green (mean of the greens),
 * blue and the cell luma in its four bytes. */
enum { CHUNK = 256, SCAN_MIN = 64 };

static uint32_t cell_key(const uint8_t* c)
{
    uint32_t k;
    memcpy(&k, c, sizeof k);
    return k;
}

static uint32_t head_of(const uint8_t* cell, uint32_t luma)
{
    const uint32_t green = ((uint32_t)cell[CELL_GR] + cell[CELL_GB]) / 2;
    return (uint32_t)cell[CELL_R] | green << 8 | (uint32_t)cell[CELL_B] << 16 | luma << 24;
}

/* gain x value limited to 255 (a not-a-number product stays one), as a float. */
static inline float gained(float gain, int32_t value)
{
    const float v = gain * (float)value;
    return v > 255.0f ? 255.0f : v;
}

static inline uint32_t pack_colour(float r_sum, float g_sum, float b_sum)
{
    const uint32_t r = round_bin(r_sum);
    const uint32_t g = round_bin(g_sum);
    const uint32_t b = round_bin(b_sum);
    const uint32_t y = ((r + g + b) * LUMINANCE_WEIGHT) >> 16;
    return r | g << 8 | b << 16 | y << 24;
}

/* The processed colour of a batch of heads: R' = (m0 r + m1 g) + m2 b and so on, the products and the
 * order of the sums of the matrix rows on the gained values, rounded to bins; Y from the three
 * bins. Packed as R', G', B', Y bytes. The same code is compiled for AVX2 where the processor
 * has it (without FMA, and the build never contracts): both give the same bytes. */
#define PROCESS_FULL(name, target)                                                                              \
    target static void name(const uint32_t* restrict heads, const float* gains, const float* m,              \
                            uint32_t* restrict out)                                                         \
    {                                                                                                        \
        const float gr = gains[1], gg = gains[0], gb = gains[2];                                             \
        const float m0 = m[0], m1 = m[1], m2 = m[2], m3 = m[3], m4 = m[4], m5 = m[5], m6 = m[6], m7 = m[7],  \
                    m8 = m[8];                                                                               \
        for (uint32_t k = 0; k < CHUNK; ++k) {                                                               \
            const uint32_t h = heads[k];                                                                     \
            const float fr = gained(gr, (int32_t)(h & 0xFFu));                                               \
            const float fg = gained(gg, (int32_t)((h >> 8) & 0xFFu));                                        \
            const float fb = gained(gb, (int32_t)((h >> 16) & 0xFFu));                                       \
            out[k] = pack_colour(m0 * fr + m1 * fg + m2 * fb, m3 * fr + m4 * fg + m5 * fb,                  \
                                 m6 * fr + m7 * fg + m8 * fb);                                               \
        }                                                                                                    \
    }

/* The same on gained values already looked up per head. */
#define PROCESS_GAINED(name, target)                                                                            \
    target static void name(const float* restrict fr, const float* restrict fg, const float* restrict fb,    \
                            const float* m, uint32_t* restrict out)                                          \
    {                                                                                                        \
        const float m0 = m[0], m1 = m[1], m2 = m[2], m3 = m[3], m4 = m[4], m5 = m[5], m6 = m[6], m7 = m[7],  \
                    m8 = m[8];                                                                               \
        for (uint32_t k = 0; k < CHUNK; ++k)                                                                 \
            out[k] = pack_colour(m0 * fr[k] + m1 * fg[k] + m2 * fb[k], m3 * fr[k] + m4 * fg[k] + m5 * fb[k], \
                                 m6 * fr[k] + m7 * fg[k] + m8 * fb[k]);                                      \
    }

PROCESS_FULL(process_full_base, )
PROCESS_GAINED(process_gained_base, )
#if RESAMPLE_HAVE_AVX2
/* The same written out for AVX2, eight heads at a time: each lane takes the operations of
 * gained(), the matrix sums in their order and pack_colour() (round_bin's two selects, then a
 * truncating conversion of a value already in 0..255), so the bytes are those of the loops
 * above. */
typedef struct colour_matrix8 {
    __m256 m[9];
} colour_matrix8;

RESAMPLE_TARGET_AVX2 static inline void matrix8_init(colour_matrix8* c, const float* m)
{
    for (int k = 0; k < 9; ++k)
        c->m[k] = _mm256_set1_ps(m[k]);
}

RESAMPLE_TARGET_AVX2 static inline __m256i round_bin8(__m256 v)
{
    const __m256 t = _mm256_add_ps(v, _mm256_set1_ps(0.5f));
    __m256 c = _mm256_and_ps(_mm256_cmp_ps(t, _mm256_set1_ps(1.0f), _CMP_GE_OQ), t);
    c = _mm256_blendv_ps(c, _mm256_set1_ps(255.0f), _mm256_cmp_ps(c, _mm256_set1_ps(255.0f), _CMP_GE_OQ));
    return _mm256_cvttps_epi32(c);
}

RESAMPLE_TARGET_AVX2 static inline __m256i pack_colour8(const colour_matrix8* c, __m256 fr, __m256 fg, __m256 fb)
{
    const __m256* m = c->m;
    const __m256 rs =
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(m[0], fr), _mm256_mul_ps(m[1], fg)), _mm256_mul_ps(m[2], fb));
    const __m256 gs =
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(m[3], fr), _mm256_mul_ps(m[4], fg)), _mm256_mul_ps(m[5], fb));
    const __m256 bs =
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(m[6], fr), _mm256_mul_ps(m[7], fg)), _mm256_mul_ps(m[8], fb));
    const __m256i r = round_bin8(rs), g = round_bin8(gs), b = round_bin8(bs);
    const __m256i y = _mm256_srli_epi32(
        _mm256_mullo_epi32(_mm256_add_epi32(_mm256_add_epi32(r, g), b), _mm256_set1_epi32(LUMINANCE_WEIGHT)), 16);
    return _mm256_or_si256(_mm256_or_si256(r, _mm256_slli_epi32(g, 8)),
                           _mm256_or_si256(_mm256_slli_epi32(b, 16), _mm256_slli_epi32(y, 24)));
}

/* Eight heads' colours, each times its gain and capped at 255. */
RESAMPLE_TARGET_AVX2 static inline void gained_colours8(const uint32_t* head, const __m256 gain[3], __m256 out[3])
{
    const __m256 top = _mm256_set1_ps(255.0f);
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i h = _mm256_loadu_si256((const __m256i*)head);
    const __m256 r = _mm256_cvtepi32_ps(_mm256_and_si256(h, byte));
    const __m256 g = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(h, 8), byte));
    const __m256 b = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(h, 16), byte));
    out[0] = _mm256_min_ps(top, _mm256_mul_ps(gain[0], r));
    out[1] = _mm256_min_ps(top, _mm256_mul_ps(gain[1], g));
    out[2] = _mm256_min_ps(top, _mm256_mul_ps(gain[2], b));
}

RESAMPLE_TARGET_AVX2 static void process_full_avx2(const uint32_t* restrict heads, const float* gains, const float* m,
                                                   uint32_t* restrict out)
{
    colour_matrix8 c;
    matrix8_init(&c, m);
    const __m256 gain[3] = {_mm256_set1_ps(gains[1]), _mm256_set1_ps(gains[0]), _mm256_set1_ps(gains[2])};
    for (uint32_t k = 0; k < CHUNK; k += 8) {
        __m256 f[3];
        gained_colours8(heads + k, gain, f);
        _mm256_storeu_si256((__m256i*)(out + k), pack_colour8(&c, f[0], f[1], f[2]));
    }
}

/* The region histograms' colours: the gained values truncated toward zero before the matrix. */
#define TOWARD_ZERO (_MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC)
RESAMPLE_TARGET_AVX2 static void process_truncated_avx2(const uint32_t* restrict heads, const float* gains,
                                                        const float* m, uint32_t* restrict out)
{
    colour_matrix8 c;
    matrix8_init(&c, m);
    const __m256 gain[3] = {_mm256_set1_ps(gains[1]), _mm256_set1_ps(gains[0]), _mm256_set1_ps(gains[2])};
    for (uint32_t k = 0; k < CHUNK; k += 8) {
        __m256 f[3];
        gained_colours8(heads + k, gain, f);
        _mm256_storeu_si256((__m256i*)(out + k),
                            pack_colour8(&c, _mm256_round_ps(f[0], TOWARD_ZERO), _mm256_round_ps(f[1], TOWARD_ZERO),
                                         _mm256_round_ps(f[2], TOWARD_ZERO)));
    }
}
#endif

/* All CHUNK heads, used or not: a loop of a fixed count is vectorised by every optimisation
 * level that vectorises at all. The batches keep their unused heads initialised. */
static void process_full(const uint32_t* heads, const float* gains, const float* m, uint32_t* out)
{
#if RESAMPLE_HAVE_AVX2
    if (resample_use_avx2()) {
        process_full_avx2(heads, gains, m, out);
        return;
    }
#endif
    process_full_base(heads, gains, m, out);
}

/* The region histograms take the gained values as integers before the matrix: truncf per byte
 * value, from tables looked up per head (AVX2 works it out per head), then the same sums. */
typedef struct truncated_gains {
    float r[256], g[256], b[256];
} truncated_gains;

/* truncf without a library call: below 2^23 in magnitude through an integer (the sign kept for
 * a zero), beyond that and for not-a-number the value itself. */
static float whole(float v)
{
    if (!(fabsf(v) < 8388608.0f))
        return v;
    return copysignf((float)(int32_t)v, v);
}

static void truncated_gains_init(truncated_gains* t, const float* gains)
{
    for (int32_t v = 0; v < 256; ++v) {
        t->r[v] = whole(gained(gains[1], v));
        t->g[v] = whole(gained(gains[0], v));
        t->b[v] = whole(gained(gains[2], v));
    }
}

/* gains: the white-balance gains the tables were made from. */
static void process_truncated(const uint32_t* restrict heads, const truncated_gains* t, const float* gains,
                              const float* m, uint32_t* restrict out)
{
    float fr[CHUNK], fg[CHUNK], fb[CHUNK];
#if RESAMPLE_HAVE_AVX2
    if (resample_use_avx2()) {
        process_truncated_avx2(heads, gains, m, out);
        return;
    }
#endif
    for (uint32_t k = 0; k < CHUNK; ++k) {
        const uint32_t h = heads[k];
        fr[k] = t->r[h & 0xFFu];
        fg[k] = t->g[(h >> 8) & 0xFFu];
        fb[k] = t->b[(h >> 16) & 0xFFu];
    }
    process_gained_base(fr, fg, fb, m, out);
}

static const uint8_t* weights_for(const oxa_weight_copy* weights, uint32_t width, uint32_t height)
{
    if (weights == NULL || weights->cells == NULL || weights->width != width || weights->height != height)
        return NULL;
    return weights->cells;
}

static void sum_channels(qv_oxa_histogram* h, uint32_t into)
{
    for (uint32_t k = 0; k < BINS; ++k)
        h->channels[into][k] = h->channels[0][k] + h->channels[1][k] + h->channels[2][k];
}

/* The processed and weighted sets share their bins: each bin counts cells in the high half and
 * weights in the low half of one 64-bit word, one addition for both. Flushed into the 32-bit
 * bins at least every 2^24 cells, before a half could carry into the other (weights are at
 * most 255). */
enum { PACKED_CHANNELS = 5, PACKED_LUMA = 4 };
#define PACKED_FLUSH_CELLS (1u << 24)

typedef struct frame_counts {
    uint64_t packed[PACKED_CHANNELS][BINS]; /* R', G', B', Y, luma */
    uint32_t heads[CHUNK + 1];              /* the last one takes the writes of cells that open no run */
    uint64_t runs[CHUNK];                   /* cells in the high half, weight in the low half */
    uint32_t colours[CHUNK];
} frame_counts;

/* The first flush of a frame sets the bins, so that they need no clearing before. */
static void frame_flush(frame_counts* fc, uint32_t** pc, uint32_t** wc, uint32_t** rc, int first)
{
    static const uint32_t into[PACKED_CHANNELS] = {0, 1, 2, 3, 5};
    for (uint32_t ch = 0; ch < PACKED_CHANNELS; ++ch) {
        uint32_t* restrict counts = ch == PACKED_LUMA ? rc[5] : pc[into[ch]];
        uint32_t* restrict weights = wc[into[ch]];
        const uint64_t* restrict packed = fc->packed[ch];
        if (first) {
            for (uint32_t k = 0; k < BINS; ++k) {
                counts[k] = (uint32_t)(packed[k] >> 32);
                weights[k] = (uint32_t)packed[k];
            }
        } else {
            for (uint32_t k = 0; k < BINS; ++k) {
                counts[k] += (uint32_t)(packed[k] >> 32);
                weights[k] += (uint32_t)packed[k];
            }
        }
    }
    memset(fc->packed, 0, sizeof fc->packed);
}

static void frame_count_heads(frame_counts* fc, uint32_t n, const float* gains, const float* m, uint32_t** rc)
{
    process_full(fc->heads, gains, m, fc->colours);
    uint32_t* restrict r0 = rc[0];
    uint32_t* restrict r1 = rc[1];
    uint32_t* restrict r2 = rc[2];
    uint64_t* restrict p0 = fc->packed[0];
    uint64_t* restrict p1 = fc->packed[1];
    uint64_t* restrict p2 = fc->packed[2];
    uint64_t* restrict p3 = fc->packed[3];
    uint64_t* restrict pl = fc->packed[PACKED_LUMA];
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t h = fc->heads[k];
        const uint32_t p = fc->colours[k];
        const uint64_t both = fc->runs[k];
        const uint32_t run = (uint32_t)(both >> 32);
        r0[h & 0xFFu] += run;
        r1[(h >> 8) & 0xFFu] += run;
        r2[(h >> 16) & 0xFFu] += run;
        pl[h >> 24] += both;
        p0[p & 0xFFu] += both;
        p1[(p >> 8) & 0xFFu] += both;
        p2[(p >> 16) & 0xFFu] += both;
        p3[p >> 24] += both;
    }
}

/* The runs of cells [start, end) into the batch, without a branch per cell: every cell writes
 * its head (to the dummy slot unless it opens a run) and its run's sum so far. The open run is
 * slot *open with key *key; on return it is still open. Returns the weight sum of the cells. */
static inline uint32_t frame_scan(frame_counts* fc, const uint8_t* cells, const uint8_t* luma, const uint8_t* w,
                                  uint32_t start, uint32_t end, uint32_t* open, uint32_t* key, uint64_t* acc,
                                  uint64_t* fifth)
{
    uint32_t o = *open, k = *key, weights = 0;
    uint64_t a = *acc, f = 0;
    uint32_t* restrict heads = fc->heads;
    uint64_t* restrict runs = fc->runs;
    for (uint32_t i = start; i < end; ++i) {
        const uint8_t* cell = cells + (size_t)i * QV_OXA_RGBS_CELL_BYTES;
        const uint32_t ck = cell_key(cell);
        const uint32_t wi = w != NULL ? w[i] : 1;
        const uint32_t opens = ck != k;
        o += opens;
        heads[opens ? o : CHUNK] = head_of(cell, luma[i]);
        a = (opens ? 0 : a) + ((uint64_t)1 << 32 | wi);
        runs[o] = a;
        k = ck;
        f += cell[CELL_FIFTH];
        weights += wi;
    }
    *open = o;
    *key = k;
    *acc = a;
    *fifth += f;
    return weights;
}

#if RESAMPLE_HAVE_AVX2
/* The lanes of the set bits of a byte, lowest first, then 8s: where the runs open in a block of
 * eight cells. */
static const uint8_t kOpenLanes[256][8] = {
    {8, 8, 8, 8, 8, 8, 8, 8}, {0, 8, 8, 8, 8, 8, 8, 8}, {1, 8, 8, 8, 8, 8, 8, 8}, {0, 1, 8, 8, 8, 8, 8, 8},
    {2, 8, 8, 8, 8, 8, 8, 8}, {0, 2, 8, 8, 8, 8, 8, 8}, {1, 2, 8, 8, 8, 8, 8, 8}, {0, 1, 2, 8, 8, 8, 8, 8},
    {3, 8, 8, 8, 8, 8, 8, 8}, {0, 3, 8, 8, 8, 8, 8, 8}, {1, 3, 8, 8, 8, 8, 8, 8}, {0, 1, 3, 8, 8, 8, 8, 8},
    {2, 3, 8, 8, 8, 8, 8, 8}, {0, 2, 3, 8, 8, 8, 8, 8}, {1, 2, 3, 8, 8, 8, 8, 8}, {0, 1, 2, 3, 8, 8, 8, 8},
    {4, 8, 8, 8, 8, 8, 8, 8}, {0, 4, 8, 8, 8, 8, 8, 8}, {1, 4, 8, 8, 8, 8, 8, 8}, {0, 1, 4, 8, 8, 8, 8, 8},
    {2, 4, 8, 8, 8, 8, 8, 8}, {0, 2, 4, 8, 8, 8, 8, 8}, {1, 2, 4, 8, 8, 8, 8, 8}, {0, 1, 2, 4, 8, 8, 8, 8},
    {3, 4, 8, 8, 8, 8, 8, 8}, {0, 3, 4, 8, 8, 8, 8, 8}, {1, 3, 4, 8, 8, 8, 8, 8}, {0, 1, 3, 4, 8, 8, 8, 8},
    {2, 3, 4, 8, 8, 8, 8, 8}, {0, 2, 3, 4, 8, 8, 8, 8}, {1, 2, 3, 4, 8, 8, 8, 8}, {0, 1, 2, 3, 4, 8, 8, 8},
    {5, 8, 8, 8, 8, 8, 8, 8}, {0, 5, 8, 8, 8, 8, 8, 8}, {1, 5, 8, 8, 8, 8, 8, 8}, {0, 1, 5, 8, 8, 8, 8, 8},
    {2, 5, 8, 8, 8, 8, 8, 8}, {0, 2, 5, 8, 8, 8, 8, 8}, {1, 2, 5, 8, 8, 8, 8, 8}, {0, 1, 2, 5, 8, 8, 8, 8},
    {3, 5, 8, 8, 8, 8, 8, 8}, {0, 3, 5, 8, 8, 8, 8, 8}, {1, 3, 5, 8, 8, 8, 8, 8}, {0, 1, 3, 5, 8, 8, 8, 8},
    {2, 3, 5, 8, 8, 8, 8, 8}, {0, 2, 3, 5, 8, 8, 8, 8}, {1, 2, 3, 5, 8, 8, 8, 8}, {0, 1, 2, 3, 5, 8, 8, 8},
    {4, 5, 8, 8, 8, 8, 8, 8}, {0, 4, 5, 8, 8, 8, 8, 8}, {1, 4, 5, 8, 8, 8, 8, 8}, {0, 1, 4, 5, 8, 8, 8, 8},
    {2, 4, 5, 8, 8, 8, 8, 8}, {0, 2, 4, 5, 8, 8, 8, 8}, {1, 2, 4, 5, 8, 8, 8, 8}, {0, 1, 2, 4, 5, 8, 8, 8},
    {3, 4, 5, 8, 8, 8, 8, 8}, {0, 3, 4, 5, 8, 8, 8, 8}, {1, 3, 4, 5, 8, 8, 8, 8}, {0, 1, 3, 4, 5, 8, 8, 8},
    {2, 3, 4, 5, 8, 8, 8, 8}, {0, 2, 3, 4, 5, 8, 8, 8}, {1, 2, 3, 4, 5, 8, 8, 8}, {0, 1, 2, 3, 4, 5, 8, 8},
    {6, 8, 8, 8, 8, 8, 8, 8}, {0, 6, 8, 8, 8, 8, 8, 8}, {1, 6, 8, 8, 8, 8, 8, 8}, {0, 1, 6, 8, 8, 8, 8, 8},
    {2, 6, 8, 8, 8, 8, 8, 8}, {0, 2, 6, 8, 8, 8, 8, 8}, {1, 2, 6, 8, 8, 8, 8, 8}, {0, 1, 2, 6, 8, 8, 8, 8},
    {3, 6, 8, 8, 8, 8, 8, 8}, {0, 3, 6, 8, 8, 8, 8, 8}, {1, 3, 6, 8, 8, 8, 8, 8}, {0, 1, 3, 6, 8, 8, 8, 8},
    {2, 3, 6, 8, 8, 8, 8, 8}, {0, 2, 3, 6, 8, 8, 8, 8}, {1, 2, 3, 6, 8, 8, 8, 8}, {0, 1, 2, 3, 6, 8, 8, 8},
    {4, 6, 8, 8, 8, 8, 8, 8}, {0, 4, 6, 8, 8, 8, 8, 8}, {1, 4, 6, 8, 8, 8, 8, 8}, {0, 1, 4, 6, 8, 8, 8, 8},
    {2, 4, 6, 8, 8, 8, 8, 8}, {0, 2, 4, 6, 8, 8, 8, 8}, {1, 2, 4, 6, 8, 8, 8, 8}, {0, 1, 2, 4, 6, 8, 8, 8},
    {3, 4, 6, 8, 8, 8, 8, 8}, {0, 3, 4, 6, 8, 8, 8, 8}, {1, 3, 4, 6, 8, 8, 8, 8}, {0, 1, 3, 4, 6, 8, 8, 8},
    {2, 3, 4, 6, 8, 8, 8, 8}, {0, 2, 3, 4, 6, 8, 8, 8}, {1, 2, 3, 4, 6, 8, 8, 8}, {0, 1, 2, 3, 4, 6, 8, 8},
    {5, 6, 8, 8, 8, 8, 8, 8}, {0, 5, 6, 8, 8, 8, 8, 8}, {1, 5, 6, 8, 8, 8, 8, 8}, {0, 1, 5, 6, 8, 8, 8, 8},
    {2, 5, 6, 8, 8, 8, 8, 8}, {0, 2, 5, 6, 8, 8, 8, 8}, {1, 2, 5, 6, 8, 8, 8, 8}, {0, 1, 2, 5, 6, 8, 8, 8},
    {3, 5, 6, 8, 8, 8, 8, 8}, {0, 3, 5, 6, 8, 8, 8, 8}, {1, 3, 5, 6, 8, 8, 8, 8}, {0, 1, 3, 5, 6, 8, 8, 8},
    {2, 3, 5, 6, 8, 8, 8, 8}, {0, 2, 3, 5, 6, 8, 8, 8}, {1, 2, 3, 5, 6, 8, 8, 8}, {0, 1, 2, 3, 5, 6, 8, 8},
    {4, 5, 6, 8, 8, 8, 8, 8}, {0, 4, 5, 6, 8, 8, 8, 8}, {1, 4, 5, 6, 8, 8, 8, 8}, {0, 1, 4, 5, 6, 8, 8, 8},
    {2, 4, 5, 6, 8, 8, 8, 8}, {0, 2, 4, 5, 6, 8, 8, 8}, {1, 2, 4, 5, 6, 8, 8, 8}, {0, 1, 2, 4, 5, 6, 8, 8},
    {3, 4, 5, 6, 8, 8, 8, 8}, {0, 3, 4, 5, 6, 8, 8, 8}, {1, 3, 4, 5, 6, 8, 8, 8}, {0, 1, 3, 4, 5, 6, 8, 8},
    {2, 3, 4, 5, 6, 8, 8, 8}, {0, 2, 3, 4, 5, 6, 8, 8}, {1, 2, 3, 4, 5, 6, 8, 8}, {0, 1, 2, 3, 4, 5, 6, 8},
    {7, 8, 8, 8, 8, 8, 8, 8}, {0, 7, 8, 8, 8, 8, 8, 8}, {1, 7, 8, 8, 8, 8, 8, 8}, {0, 1, 7, 8, 8, 8, 8, 8},
    {2, 7, 8, 8, 8, 8, 8, 8}, {0, 2, 7, 8, 8, 8, 8, 8}, {1, 2, 7, 8, 8, 8, 8, 8}, {0, 1, 2, 7, 8, 8, 8, 8},
    {3, 7, 8, 8, 8, 8, 8, 8}, {0, 3, 7, 8, 8, 8, 8, 8}, {1, 3, 7, 8, 8, 8, 8, 8}, {0, 1, 3, 7, 8, 8, 8, 8},
    {2, 3, 7, 8, 8, 8, 8, 8}, {0, 2, 3, 7, 8, 8, 8, 8}, {1, 2, 3, 7, 8, 8, 8, 8}, {0, 1, 2, 3, 7, 8, 8, 8},
    {4, 7, 8, 8, 8, 8, 8, 8}, {0, 4, 7, 8, 8, 8, 8, 8}, {1, 4, 7, 8, 8, 8, 8, 8}, {0, 1, 4, 7, 8, 8, 8, 8},
    {2, 4, 7, 8, 8, 8, 8, 8}, {0, 2, 4, 7, 8, 8, 8, 8}, {1, 2, 4, 7, 8, 8, 8, 8}, {0, 1, 2, 4, 7, 8, 8, 8},
    {3, 4, 7, 8, 8, 8, 8, 8}, {0, 3, 4, 7, 8, 8, 8, 8}, {1, 3, 4, 7, 8, 8, 8, 8}, {0, 1, 3, 4, 7, 8, 8, 8},
    {2, 3, 4, 7, 8, 8, 8, 8}, {0, 2, 3, 4, 7, 8, 8, 8}, {1, 2, 3, 4, 7, 8, 8, 8}, {0, 1, 2, 3, 4, 7, 8, 8},
    {5, 7, 8, 8, 8, 8, 8, 8}, {0, 5, 7, 8, 8, 8, 8, 8}, {1, 5, 7, 8, 8, 8, 8, 8}, {0, 1, 5, 7, 8, 8, 8, 8},
    {2, 5, 7, 8, 8, 8, 8, 8}, {0, 2, 5, 7, 8, 8, 8, 8}, {1, 2, 5, 7, 8, 8, 8, 8}, {0, 1, 2, 5, 7, 8, 8, 8},
    {3, 5, 7, 8, 8, 8, 8, 8}, {0, 3, 5, 7, 8, 8, 8, 8}, {1, 3, 5, 7, 8, 8, 8, 8}, {0, 1, 3, 5, 7, 8, 8, 8},
    {2, 3, 5, 7, 8, 8, 8, 8}, {0, 2, 3, 5, 7, 8, 8, 8}, {1, 2, 3, 5, 7, 8, 8, 8}, {0, 1, 2, 3, 5, 7, 8, 8},
    {4, 5, 7, 8, 8, 8, 8, 8}, {0, 4, 5, 7, 8, 8, 8, 8}, {1, 4, 5, 7, 8, 8, 8, 8}, {0, 1, 4, 5, 7, 8, 8, 8},
    {2, 4, 5, 7, 8, 8, 8, 8}, {0, 2, 4, 5, 7, 8, 8, 8}, {1, 2, 4, 5, 7, 8, 8, 8}, {0, 1, 2, 4, 5, 7, 8, 8},
    {3, 4, 5, 7, 8, 8, 8, 8}, {0, 3, 4, 5, 7, 8, 8, 8}, {1, 3, 4, 5, 7, 8, 8, 8}, {0, 1, 3, 4, 5, 7, 8, 8},
    {2, 3, 4, 5, 7, 8, 8, 8}, {0, 2, 3, 4, 5, 7, 8, 8}, {1, 2, 3, 4, 5, 7, 8, 8}, {0, 1, 2, 3, 4, 5, 7, 8},
    {6, 7, 8, 8, 8, 8, 8, 8}, {0, 6, 7, 8, 8, 8, 8, 8}, {1, 6, 7, 8, 8, 8, 8, 8}, {0, 1, 6, 7, 8, 8, 8, 8},
    {2, 6, 7, 8, 8, 8, 8, 8}, {0, 2, 6, 7, 8, 8, 8, 8}, {1, 2, 6, 7, 8, 8, 8, 8}, {0, 1, 2, 6, 7, 8, 8, 8},
    {3, 6, 7, 8, 8, 8, 8, 8}, {0, 3, 6, 7, 8, 8, 8, 8}, {1, 3, 6, 7, 8, 8, 8, 8}, {0, 1, 3, 6, 7, 8, 8, 8},
    {2, 3, 6, 7, 8, 8, 8, 8}, {0, 2, 3, 6, 7, 8, 8, 8}, {1, 2, 3, 6, 7, 8, 8, 8}, {0, 1, 2, 3, 6, 7, 8, 8},
    {4, 6, 7, 8, 8, 8, 8, 8}, {0, 4, 6, 7, 8, 8, 8, 8}, {1, 4, 6, 7, 8, 8, 8, 8}, {0, 1, 4, 6, 7, 8, 8, 8},
    {2, 4, 6, 7, 8, 8, 8, 8}, {0, 2, 4, 6, 7, 8, 8, 8}, {1, 2, 4, 6, 7, 8, 8, 8}, {0, 1, 2, 4, 6, 7, 8, 8},
    {3, 4, 6, 7, 8, 8, 8, 8}, {0, 3, 4, 6, 7, 8, 8, 8}, {1, 3, 4, 6, 7, 8, 8, 8}, {0, 1, 3, 4, 6, 7, 8, 8},
    {2, 3, 4, 6, 7, 8, 8, 8}, {0, 2, 3, 4, 6, 7, 8, 8}, {1, 2, 3, 4, 6, 7, 8, 8}, {0, 1, 2, 3, 4, 6, 7, 8},
    {5, 6, 7, 8, 8, 8, 8, 8}, {0, 5, 6, 7, 8, 8, 8, 8}, {1, 5, 6, 7, 8, 8, 8, 8}, {0, 1, 5, 6, 7, 8, 8, 8},
    {2, 5, 6, 7, 8, 8, 8, 8}, {0, 2, 5, 6, 7, 8, 8, 8}, {1, 2, 5, 6, 7, 8, 8, 8}, {0, 1, 2, 5, 6, 7, 8, 8},
    {3, 5, 6, 7, 8, 8, 8, 8}, {0, 3, 5, 6, 7, 8, 8, 8}, {1, 3, 5, 6, 7, 8, 8, 8}, {0, 1, 3, 5, 6, 7, 8, 8},
    {2, 3, 5, 6, 7, 8, 8, 8}, {0, 2, 3, 5, 6, 7, 8, 8}, {1, 2, 3, 5, 6, 7, 8, 8}, {0, 1, 2, 3, 5, 6, 7, 8},
    {4, 5, 6, 7, 8, 8, 8, 8}, {0, 4, 5, 6, 7, 8, 8, 8}, {1, 4, 5, 6, 7, 8, 8, 8}, {0, 1, 4, 5, 6, 7, 8, 8},
    {2, 4, 5, 6, 7, 8, 8, 8}, {0, 2, 4, 5, 6, 7, 8, 8}, {1, 2, 4, 5, 6, 7, 8, 8}, {0, 1, 2, 4, 5, 6, 7, 8},
    {3, 4, 5, 6, 7, 8, 8, 8}, {0, 3, 4, 5, 6, 7, 8, 8}, {1, 3, 4, 5, 6, 7, 8, 8}, {0, 1, 3, 4, 5, 6, 7, 8},
    {2, 3, 4, 5, 6, 7, 8, 8}, {0, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}, {0, 1, 2, 3, 4, 5, 6, 7},
};

/* The runs that open in a block of eight cells whose opening lanes are `opens` (a bit per
 * lane), with their weights wv: lanes[k] is where the k-th run opens, cells[k] and weights[k]
 * its cells and weight sum in the block (those of the k-th lane up to the next opening one);
 * before[...] holds, in every lane, the cells and weight of the lanes before the first
 * opening, which join the run already open. Lanes from the count on hold 8 and nothing. */
typedef struct block_runs {
    __m256i lanes, cells, weights;
    uint32_t count, cells_before, weight_before;
} block_runs;

RESAMPLE_TARGET_AVX2 static inline void block_runs_of(uint32_t opens, __m256i wv, block_runs* b)
{
    const __m256i lane_ids = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i next = _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 7);
    /* Weights of the lanes before each lane, and in all. */
    __m256i inclusive = _mm256_add_epi32(wv, _mm256_slli_si256(wv, 4));
    inclusive = _mm256_add_epi32(inclusive, _mm256_slli_si256(inclusive, 8));
    inclusive = _mm256_add_epi32(inclusive, _mm256_and_si256(_mm256_permutevar8x32_epi32(inclusive, _mm256_set1_epi32(3)),
                                                             _mm256_setr_epi32(0, 0, 0, 0, -1, -1, -1, -1)));
    const __m256i exclusive = _mm256_sub_epi32(inclusive, wv);
    const __m256i total = _mm256_permutevar8x32_epi32(inclusive, _mm256_set1_epi32(7));
    const uint32_t n = (uint32_t)__builtin_popcount(opens);
    const __m256i lanes = _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)kOpenLanes[opens]));
    const __m256i valid = _mm256_cmpgt_epi32(_mm256_set1_epi32((int32_t)n), lane_ids);
    const __m256i at = _mm256_blendv_epi8(total, _mm256_permutevar8x32_epi32(exclusive, lanes), valid);
    const __m256i upto = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(at, next), total, 0x80);
    const __m256i lanes_next = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(lanes, next), _mm256_set1_epi32(8), 0x80);
    b->lanes = lanes;
    b->cells = _mm256_sub_epi32(lanes_next, lanes);
    b->weights = _mm256_sub_epi32(upto, at);
    b->count = n;
    b->cells_before = (uint32_t)_mm256_cvtsi256_si32(lanes);
    b->weight_before = (uint32_t)_mm256_cvtsi256_si32(at);
}

/* Lane i of v. */
RESAMPLE_TARGET_AVX2 static inline uint32_t lane_of(__m256i v, uint32_t i)
{
    return (uint32_t)_mm256_cvtsi256_si32(_mm256_permutevar8x32_epi32(v, _mm256_set1_epi32((int32_t)i)));
}
#endif

#if RESAMPLE_HAVE_AVX2
/* The same eight cells at a time. Their keys are gathered from three loads that stay inside
 * the eight cells (40 bytes); a block whose cells all open runs, or all join the open one, is
 * taken whole, a mixed one cell by cell as above. */
RESAMPLE_TARGET_AVX2 static uint32_t frame_scan_avx2(frame_counts* fc, const uint8_t* cells, const uint8_t* luma,
                                                    const uint8_t* w, uint32_t start, uint32_t end,
                                                    uint32_t* open, uint32_t* key, uint64_t* acc,
                                                    uint64_t* fifth)
{
    const __m128i fifth_a = _mm_setr_epi8(4, 9, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i fifth_b = _mm_setr_epi8(-1, -1, -1, 4, 9, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i fifth_c = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 10, 15, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i previous_lane = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i third = _mm256_set1_epi32(0xFF0000);
    const __m256i one_cell = _mm256_set1_epi64x((int64_t)1 << 32);
    const __m128i zero = _mm_setzero_si128();
    uint32_t o = *open, k = *key, weights = 0;
    uint64_t a = *acc, f = 0;
    uint32_t* heads = fc->heads;
    uint64_t* runs = fc->runs;
    uint32_t i = start;
    for (; i + 8 <= end; i += 8) {
        const uint8_t* c = cells + (size_t)i * QV_OXA_RGBS_CELL_BYTES;
        cell_loads8 v;
        const __m256i keys = cell_keys8(c, &v);
        const __m256i previous =
            _mm256_blend_epi32(_mm256_permutevar8x32_epi32(keys, previous_lane), _mm256_set1_epi32((int32_t)k), 1);
        const uint32_t same =
            (uint32_t)_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(keys, previous)));
        const __m128i fifths = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v.v0, fifth_a), _mm_shuffle_epi8(v.v01, fifth_b)),
                                            _mm_shuffle_epi8(v.v2, fifth_c));
        f += (uint64_t)_mm_cvtsi128_si32(_mm_sad_epu8(fifths, zero));
        __m128i w8 = w != NULL ? _mm_loadl_epi64((const __m128i*)(w + i)) : _mm_set1_epi8(1);
        if (w == NULL)
            w8 = _mm_unpacklo_epi64(w8, zero);
        const uint32_t wsum = (uint32_t)_mm_cvtsi128_si32(_mm_sad_epu8(w8, zero));
        weights += wsum;
        k = (uint32_t)_mm256_extract_epi32(keys, 7);
        if (same == 0xFFu) {
            a += ((uint64_t)8 << 32) + wsum;
            runs[o] = a;
            continue;
        }
        const __m256i green = _mm256_srli_epi32(
            _mm256_add_epi32(_mm256_and_si256(keys, byte), _mm256_srli_epi32(keys, 24)), 1);
        const __m256i l = _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)(luma + i)));
        const __m256i h = _mm256_or_si256(
            _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(keys, 8), byte), _mm256_slli_epi32(green, 8)),
            _mm256_or_si256(_mm256_and_si256(keys, third), _mm256_slli_epi32(l, 24)));
        const __m256i wv = _mm256_cvtepu8_epi32(w8);
        if (same == 0) {
            _mm256_storeu_si256((__m256i*)(heads + o + 1), h);
            const __m256i r0 = _mm256_or_si256(_mm256_cvtepu32_epi64(_mm256_castsi256_si128(wv)), one_cell);
            const __m256i r1 = _mm256_or_si256(_mm256_cvtepu32_epi64(_mm256_extracti128_si256(wv, 1)), one_cell);
            _mm256_storeu_si256((__m256i*)(runs + o + 1), r0);
            _mm256_storeu_si256((__m256i*)(runs + o + 5), r1);
            o += 8;
            a = ((uint64_t)1 << 32) | (uint32_t)_mm256_extract_epi32(wv, 7);
            continue;
        }
        /* Mixed: the opening lanes' heads and runs packed to the front, without a branch per
         * lane; the lanes beyond them write slots that later ones overwrite. */
        block_runs b;
        block_runs_of(~same & 0xFFu, wv, &b);
        a += ((uint64_t)b.cells_before << 32) + b.weight_before;
        runs[o] = a;
        _mm256_storeu_si256((__m256i*)(heads + o + 1), _mm256_permutevar8x32_epi32(h, b.lanes));
        const __m256i pairs_lo = _mm256_unpacklo_epi32(b.weights, b.cells);
        const __m256i pairs_hi = _mm256_unpackhi_epi32(b.weights, b.cells);
        _mm256_storeu_si256((__m256i*)(runs + o + 1), _mm256_permute2x128_si256(pairs_lo, pairs_hi, 0x20));
        _mm256_storeu_si256((__m256i*)(runs + o + 5), _mm256_permute2x128_si256(pairs_lo, pairs_hi, 0x31));
        o += b.count;
        a = ((uint64_t)lane_of(b.cells, b.count - 1) << 32) | lane_of(b.weights, b.count - 1);
    }
    *open = o;
    *key = k;
    *acc = a;
    *fifth += f;
    return weights + frame_scan(fc, cells, luma, w, i, end, open, key, acc, fifth);
}
#endif

void oxa_histograms_from_rgbs(const qv_oxa_rgbs_grid* grid, const uint8_t* luma, const float* gains,
                              const float* matrix, const oxa_weight_copy* weights, qv_oxa_histogram* raw,
                              qv_oxa_histogram* processed, qv_oxa_histogram* weighted,
                              oxa_statistics_frame* frame)
{
    const uint32_t n = (uint32_t)grid->width * grid->height;
    uint32_t** rc = raw->channels;
    uint32_t** pc = processed->channels;
    uint32_t** wc = weighted->channels;
    /* The flush sets the processed and weighted bins and the raw luma; the raw colours are
     * counted into. */
    if (n == 0) {
        oxa_histogram_reset(processed, BINS);
        oxa_histogram_reset(weighted, BINS);
        oxa_histogram_reset(raw, BINS);
    } else {
        for (uint32_t ch = 0; ch < QV_OXA_HISTOGRAM_CHANNELS; ++ch) {
            if (ch != 3 && ch != 5 && rc[ch] != NULL)
                memset(rc[ch], 0, BINS * sizeof(uint32_t));
            raw->totals[ch] = 0;
            processed->totals[ch] = 0;
            weighted->totals[ch] = 0;
        }
        raw->bins = BINS;
        processed->bins = BINS;
        weighted->bins = BINS;
    }
    const uint8_t* w = weights_for(weights, grid->width, grid->height);
    uint64_t fifth = 0;
    uint32_t weight_total = 0;
    frame_counts fc;
    memset(fc.packed, 0, sizeof fc.packed);
    memset(fc.heads, 0, sizeof fc.heads);
    const uint8_t* cells = grid->cells;
    /* Slot 0 opens with the first cell's run, empty: a first cell of the same key joins it.
     * The open run goes on past a flush of the packed bins with its first cell's head. */
    uint32_t key = n > 0 ? cell_key(cells) : 0;
    uint32_t head = n > 0 ? head_of(cells, luma[0]) : 0;
    uint64_t acc = 0;
    for (uint32_t start = 0; start < n; start += PACKED_FLUSH_CELLS) {
        const uint32_t end = n - start > PACKED_FLUSH_CELLS ? start + PACKED_FLUSH_CELLS : n;
        uint32_t open = 0;
        fc.heads[0] = head;
        fc.runs[0] = 0;
        acc = 0;
        for (uint32_t i = start; i < end;) {
            /* Each cell opens at most one run: the batch has room for this many. It is
             * counted a little before it is full, so that the scans stay long. */
            if (open >= CHUNK - 1 - SCAN_MIN) {
                frame_count_heads(&fc, open, gains, matrix, rc);
                fc.heads[0] = fc.heads[open];
                fc.runs[0] = fc.runs[open];
                open = 0;
            }
            const uint32_t room = CHUNK - 1 - open;
            const uint32_t stop = end - i > room ? i + room : end;
#if RESAMPLE_HAVE_AVX2
            if (resample_use_avx2())
                weight_total += frame_scan_avx2(&fc, cells, luma, w, i, stop, &open, &key, &acc, &fifth);
            else
#endif
                weight_total += frame_scan(&fc, cells, luma, w, i, stop, &open, &key, &acc, &fifth);
            i = stop;
        }
        head = fc.heads[open];
        frame_count_heads(&fc, open + 1, gains, matrix, rc);
        frame_flush(&fc, pc, wc, rc, start == 0);
    }
    for (uint32_t k = 0; k < BINS; ++k)
        rc[3][k] = rc[0][k] + rc[1][k] + rc[2][k];
    /* Both sets count every cell once at its luma. */
    memcpy(pc[5], rc[5], BINS * sizeof(uint32_t));
    sum_channels(processed, 4);
    sum_channels(weighted, 4);
    for (uint32_t ch = 0; ch < 3; ++ch) {
        raw->totals[ch] = n;
        processed->totals[ch] = n;
        weighted->totals[ch] = weight_total;
    }
    raw->totals[3] = 3 * n;
    raw->totals[5] = n;
    processed->totals[3] = n;
    processed->totals[4] = 3 * n;
    processed->totals[5] = n;
    weighted->totals[3] = weight_total;
    weighted->totals[4] = 3 * weight_total;
    weighted->totals[5] = weight_total;
    frame->raw = raw;
    frame->processed = processed;
    frame->weighted = weighted;
    frame->raw_bins = BINS;
    frame->processed_bins = BINS;
    frame->weighted_bins = BINS;
    frame->mean_fifth = (uint16_t)(fifth / (n > 0 ? n : 1));
}

/* A region histogram in the making: Y in channel 3, R' + G' + B' in channel 4 (kept apart per
 * colour until the end, so that a grey cell's three additions do not wait on each other) and
 * (R' + 2 G' + B') / 4 in channel 5. Cells are added in order; one with the colour bytes of the
 * cell added before joins its run. */
typedef struct region_counts {
    qv_oxa_histogram* h;
    truncated_gains gains; /* made only for the baseline kernels */
    float raw_gains[4];
    const float* matrix;
    uint32_t colour[3][BINS];
    uint32_t heads[CHUNK + 1]; /* the last one takes the writes of cells that open no run */
    uint32_t weights[CHUNK];
    uint32_t colours[CHUNK];
} region_counts;

/* The open run, kept apart from the counts so that it stays in registers: its slot in the
 * batch, its key and its weight so far. The first run opens on the region's first cell with no
 * weight; one that gets none counts nothing. */
typedef struct open_run {
    uint32_t slot;
    uint32_t key;
    uint32_t weight;
} open_run;

static void region_begin(region_counts* rc, open_run* run, qv_oxa_histogram* h, const float* gains,
                         const float* matrix, const uint8_t* first)
{
    oxa_histogram_reset(h, BINS);
    rc->h = h;
    memcpy(rc->raw_gains, gains, sizeof rc->raw_gains);
#if RESAMPLE_HAVE_AVX2
    if (!resample_use_avx2())
#endif
        truncated_gains_init(&rc->gains, gains);
    rc->matrix = matrix;
    memset(rc->colour, 0, sizeof rc->colour);
    memset(rc->heads, 0, sizeof rc->heads);
    run->slot = 0;
    run->key = first != NULL ? cell_key(first) : 0;
    run->weight = 0;
    rc->heads[0] = first != NULL ? head_of(first, 0) : 0;
    rc->weights[0] = 0;
}

static void region_count_heads(region_counts* rc, uint32_t n)
{
    process_truncated(rc->heads, &rc->gains, rc->raw_gains, rc->matrix, rc->colours);
    uint32_t* restrict y = rc->h->channels[3];
    uint32_t* restrict mix = rc->h->channels[5];
    uint32_t* restrict cr = rc->colour[0];
    uint32_t* restrict cg = rc->colour[1];
    uint32_t* restrict cb = rc->colour[2];
    uint32_t total = 0;
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t w = rc->weights[k];
        const uint32_t p = rc->colours[k];
        const uint32_t r = p & 0xFFu, g = (p >> 8) & 0xFFu, b = (p >> 16) & 0xFFu;
        y[p >> 24] += w;
        cr[r] += w;
        cg[g] += w;
        cb[b] += w;
        mix[(r + 2 * g + b) / 4] += w;
        total += w;
    }
    rc->h->totals[3] += total;
}

/* Counts the finished runs of the batch; the open one moves to the first slot. */
static void region_shift(region_counts* rc, open_run* run)
{
    region_count_heads(rc, run->slot);
    rc->heads[0] = rc->heads[run->slot];
    rc->weights[0] = rc->weights[run->slot];
    run->slot = 0;
}

/* One cell, without a branch on its key. */
static inline void region_add(region_counts* rc, open_run* run, const uint8_t* cell, uint32_t w)
{
    if (run->slot == CHUNK - 1)
        region_shift(rc, run);
    const uint32_t key = cell_key(cell);
    const uint32_t opens = key != run->key;
    run->slot += opens;
    rc->heads[opens ? run->slot : CHUNK] = head_of(cell, 0);
    run->weight = (opens ? 0 : run->weight) + w;
    rc->weights[run->slot] = run->weight;
    run->key = key;
}

static void region_end(region_counts* rc, const open_run* run)
{
    region_count_heads(rc, run->slot + 1);
    qv_oxa_histogram* h = rc->h;
    for (uint32_t k = 0; k < BINS; ++k)
        h->channels[4][k] = rc->colour[0][k] + rc->colour[1][k] + rc->colour[2][k];
    h->totals[4] = 3 * h->totals[3];
    h->totals[5] = h->totals[3];
}

#if RESAMPLE_HAVE_AVX2
/* Eight consecutive cells, those of `in` (a bit per cell) added: keys gathered as for the frame
 * sets; eight that all join the open run or all open runs are taken whole. w8: their eight
 * weights, null for weight 1. */
RESAMPLE_TARGET_AVX2 static inline void region_add8_avx2(region_counts* rc, open_run* run, const uint8_t* c,
                                                         uint32_t in, const uint8_t* w8)
{
    if (in == 0)
        return;
    if (in != 0xFFu) {
        for (uint32_t j = 0; j < 8; ++j)
            if ((in >> j) & 1u)
                region_add(rc, run, c + (size_t)j * QV_OXA_RGBS_CELL_BYTES, w8 != NULL ? w8[j] : 1);
        return;
    }
    if (run->slot >= CHUNK - 1 - 8)
        region_shift(rc, run);
    cell_loads8 v;
    const __m256i keys = cell_keys8(c, &v);
    const __m256i previous = _mm256_blend_epi32(
        _mm256_permutevar8x32_epi32(keys, _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6)),
        _mm256_set1_epi32((int32_t)run->key), 1);
    const uint32_t same = (uint32_t)_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(keys, previous)));
    const __m128i wb = w8 != NULL ? _mm_loadl_epi64((const __m128i*)w8) : _mm_set_epi64x(0, 0x0101010101010101LL);
    run->key = (uint32_t)_mm256_extract_epi32(keys, 7);
    if (same == 0xFFu) {
        run->weight += (uint32_t)_mm_cvtsi128_si32(_mm_sad_epu8(wb, _mm_setzero_si128()));
        rc->weights[run->slot] = run->weight;
        return;
    }
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i green =
        _mm256_srli_epi32(_mm256_add_epi32(_mm256_and_si256(keys, byte), _mm256_srli_epi32(keys, 24)), 1);
    const __m256i h = _mm256_or_si256(
        _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(keys, 8), byte), _mm256_slli_epi32(green, 8)),
        _mm256_and_si256(keys, _mm256_set1_epi32(0xFF0000)));
    const __m256i wv = _mm256_cvtepu8_epi32(wb);
    uint32_t o = run->slot;
    if (same == 0) {
        _mm256_storeu_si256((__m256i*)(rc->heads + o + 1), h);
        _mm256_storeu_si256((__m256i*)(rc->weights + o + 1), wv);
        run->slot = o + 8;
        run->weight = (uint32_t)_mm256_extract_epi32(wv, 7);
        return;
    }
    /* Mixed: as for the frame sets. */
    block_runs b;
    block_runs_of(~same & 0xFFu, wv, &b);
    rc->weights[o] = run->weight + b.weight_before;
    _mm256_storeu_si256((__m256i*)(rc->heads + o + 1), _mm256_permutevar8x32_epi32(h, b.lanes));
    _mm256_storeu_si256((__m256i*)(rc->weights + o + 1), b.weights);
    run->slot = o + b.count;
    run->weight = lane_of(b.weights, b.count - 1);
}

RESAMPLE_TARGET_AVX2 static void rect_rows_avx2(region_counts* rc, open_run* run, const uint8_t* cells,
                                                size_t width, const uint8_t* g, size_t gate_width,
                                                const uint8_t* w, int32_t x0, int32_t x1, int32_t y0, int32_t y1)
{
    for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* gate_row = g != NULL ? g + (size_t)y * gate_width : NULL;
        const size_t row = (size_t)y * width;
        int32_t x = x0;
        for (; x + 8 <= x1; x += 8) {
            uint32_t in = 0xFFu;
            if (gate_row != NULL)
                in = ~(uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadl_epi64((const __m128i*)(gate_row + x)),
                                                                 _mm_setzero_si128())) &
                     0xFFu;
            region_add8_avx2(rc, run, cells + (row + x) * QV_OXA_RGBS_CELL_BYTES, in, w != NULL ? w + row + x : NULL);
        }
        for (; x < x1; ++x)
            if (gate_row == NULL || gate_row[x] != 0)
                region_add(rc, run, cells + (row + x) * QV_OXA_RGBS_CELL_BYTES, w != NULL ? w[row + x] : 1);
    }
}

RESAMPLE_TARGET_AVX2 static uint32_t luma_range_avx2(region_counts* rc, open_run* run, const uint8_t* cells,
                                                     const uint8_t* luma, uint32_t n, uint8_t low, uint8_t high)
{
    const __m128i lo = _mm_set1_epi8((char)low), hi = _mm_set1_epi8((char)high);
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i l = _mm_loadl_epi64((const __m128i*)(luma + i));
        const __m128i inside =
            _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(l, lo), l), _mm_cmpeq_epi8(_mm_min_epu8(l, hi), l));
        region_add8_avx2(rc, run, cells + (size_t)i * QV_OXA_RGBS_CELL_BYTES,
                         (uint32_t)_mm_movemask_epi8(inside) & 0xFFu, NULL);
    }
    return i;
}
#endif

static int32_t clip(int32_t v, int32_t hi)
{
    return v < 0 ? 0 : (v > hi ? hi : v);
}

void oxa_histogram_rect(const qv_oxa_rgbs_grid* grid, const oxa_roi_mask* gate, const oxa_grid_rect* rect,
                        const float* gains, const float* matrix, const oxa_weight_copy* weights,
                        qv_oxa_histogram* histogram)
{
    int32_t x1 = clip(rect->x1, grid->width);
    int32_t y1 = clip(rect->y1, grid->height);
    const uint8_t* g = NULL;
    if (gate != NULL && gate->cells != NULL) {
        g = gate->cells;
        x1 = clip(x1, gate->width);
        y1 = clip(y1, gate->height);
    }
    const uint8_t* w = weights_for(weights, grid->width, grid->height);
    const int32_t x0 = clip(rect->x0, grid->width);
    const int32_t y0 = clip(rect->y0, grid->height);
    const uint8_t* cells = grid->cells;
    const size_t width = grid->width;
    const size_t gate_width = g != NULL ? gate->width : 0;
    region_counts rc;
    open_run run;
    const uint8_t* first = x0 < x1 && y0 < y1 ? cells + ((size_t)y0 * width + x0) * QV_OXA_RGBS_CELL_BYTES : NULL;
    region_begin(&rc, &run, histogram, gains, matrix, first);
#if RESAMPLE_HAVE_AVX2
    if (resample_use_avx2()) {
        rect_rows_avx2(&rc, &run, cells, width, g, gate_width, w, x0, x1, y0, y1);
        region_end(&rc, &run);
        return;
    }
#endif
    for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* gate_row = g != NULL ? g + (size_t)y * gate_width : NULL;
        const size_t row = (size_t)y * width;
        for (int32_t x = x0; x < x1; ++x) {
            if (gate_row != NULL && gate_row[x] == 0)
                continue;
            region_add(&rc, &run, cells + (row + x) * QV_OXA_RGBS_CELL_BYTES, w != NULL ? w[row + x] : 1);
        }
    }
    region_end(&rc, &run);
}

void oxa_histogram_luma_range(const qv_oxa_rgbs_grid* grid, const uint8_t* luma, uint8_t low, uint8_t high,
                              const float* gains, const float* matrix, qv_oxa_histogram* histogram)
{
    const uint32_t n = (uint32_t)grid->width * grid->height;
    const uint8_t* cells = grid->cells;
    region_counts rc;
    open_run run;
    region_begin(&rc, &run, histogram, gains, matrix, n > 0 ? cells : NULL);
    uint32_t i = 0;
#if RESAMPLE_HAVE_AVX2
    if (resample_use_avx2())
        i = luma_range_avx2(&rc, &run, cells, luma, n, low, high);
#endif
    for (; i < n; ++i)
        if (luma[i] >= low && luma[i] <= high)
            region_add(&rc, &run, cells + (size_t)i * QV_OXA_RGBS_CELL_BYTES, 1);
    region_end(&rc, &run);
}

void oxa_histogram_region_split(const uint8_t* cells, uint32_t width, uint32_t height, const uint32_t* labels,
                                const oxa_weight_copy* weights, const float* gains, const float* matrix,
                                qv_oxa_histogram* region, qv_oxa_histogram* rest)
{
    oxa_histogram_reset(region, BINS);
    oxa_histogram_reset(rest, BINS);
    const uint8_t* w = weights_for(weights, width, height);
    uint32_t region_weight = 0;
    uint32_t rest_weight = 0;
    uint32_t heads[CHUNK] = {0}, colours[CHUNK];
    const uint32_t n = width * height;
    for (uint32_t start = 0; start < n; start += CHUNK) {
        const uint32_t len = n - start < CHUNK ? n - start : CHUNK;
        /* The reduced cells hold Gr, R, B, Gb: the processed colour reads the same offsets. */
        for (uint32_t k = 0; k < len; ++k)
            heads[k] = head_of(cells + (size_t)(start + k) * 4, 0);
        process_full(heads, gains, matrix, colours);
        for (uint32_t k = 0; k < len; ++k) {
            const uint32_t i = start + k;
            const uint32_t wi = w != NULL ? w[i] : 1;
            const uint32_t p = colours[k];
            qv_oxa_histogram* h = labels[i] == OXA_DSD_REGION ? region : rest;
            h->channels[0][p & 0xFFu] += wi;
            h->channels[1][(p >> 8) & 0xFFu] += wi;
            h->channels[2][(p >> 16) & 0xFFu] += wi;
            h->channels[3][p >> 24] += wi;
            if (labels[i] == OXA_DSD_REGION)
                region_weight += wi;
            else
                rest_weight += wi;
        }
    }
    for (uint32_t ch = 0; ch < 4; ++ch) {
        region->totals[ch] = region_weight;
        rest->totals[ch] = rest_weight;
    }
}

void hsv_minmax_rect(const float* hsv, uint16_t width, const oxa_grid_rect* rect, float* minimum, float* maximum)
{
    for (int k = 0; k < 3; ++k) {
        minimum[k] = INFINITY;
        maximum[k] = -INFINITY;
    }
    for (int32_t y = rect->y0; y < rect->y1; ++y) {
        for (int32_t x = rect->x0; x < rect->x1; ++x) {
            const float* v = hsv + ((size_t)y * width + x) * 3;
            for (int k = 0; k < 3; ++k) {
                if (v[k] < minimum[k])
                    minimum[k] = v[k];
                if (v[k] > maximum[k])
                    maximum[k] = v[k];
            }
        }
    }
}

static uint64_t target_of(uint32_t total, float fraction)
{
    const float t = (float)total * fraction;
    if (!(t > 0.0f))
        return 0;
    return t >= 4294967296.0f ? UINT32_MAX : (uint64_t)t;
}

void oxa_histogram_percentiles(const oxa_percentile_list* list, const uint32_t* bins, uint32_t total,
                               uint32_t bin_count, uint32_t* positions, float* mean)
{
    if (bins == NULL)
        return;
    if (bin_count > BINS)
        bin_count = BINS;
    if (list != NULL && positions != NULL) {
        memset(positions, 0xFF, OXA_PERCENTILES_MAX * sizeof(uint32_t));
        const uint32_t count = list->count < OXA_PERCENTILES_MAX ? list->count : OXA_PERCENTILES_MAX;
        /* The running counts once, then for each fraction the first bin from 1 whose running
         * count reaches the target: the counts never fall, so a binary search finds it. */
        uint64_t running[BINS];
        uint64_t sum = 0;
        for (uint32_t k = 0; k < bin_count; ++k) {
            sum += bins[k];
            running[k] = sum;
        }
        for (uint32_t j = 0; j < count && bin_count > 1; ++j) {
            const uint64_t target = target_of(total, list->fractions[j]);
            uint32_t lo = 1, hi = bin_count;
            while (lo < hi) {
                const uint32_t mid = lo + (hi - lo) / 2;
                if (running[mid] >= target)
                    hi = mid;
                else
                    lo = mid + 1;
            }
            if (lo < bin_count)
                positions[j] = lo;
        }
    }
    if (mean != NULL) {
        uint64_t weighted = 0;
        uint64_t counts = 0;
        for (uint32_t k = 0; k < bin_count; ++k) {
            weighted += (uint64_t)k * bins[k];
            counts += bins[k];
        }
        if (counts > 0)
            *mean = (float)weighted / (float)counts;
    }
}
