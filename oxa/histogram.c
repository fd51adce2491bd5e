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
/* Four cells per step: their sixteen colour bytes gathered into one register (the last cell's
 * from a second load, so that nothing past the fourth cell is read), summed in pairs, the pairs
 * summed, divided by 4. Sums of at most 1020 fit the 16-bit lanes. Returns the number of cells
 * mapped, a multiple of four. */
RESAMPLE_TARGET_AVX2 static uint32_t luma_map_avx2(const uint8_t* cells, uint32_t n, uint8_t* out)
{
    const __m128i first = _mm_setr_epi8(0, 1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13, -1, -1, -1, -1);
    const __m128i last = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 11, 12, 13, 14);
    const __m128i ones = _mm_set1_epi8(1);
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const uint8_t* c = cells + (size_t)i * QV_OXA_RGBS_CELL_BYTES;
        const __m128i a = _mm_loadu_si128((const __m128i*)c);
        const __m128i b = _mm_loadu_si128((const __m128i*)(c + 4));
        const __m128i bytes = _mm_or_si128(_mm_shuffle_epi8(a, first), _mm_shuffle_epi8(b, last));
        const __m128i pairs = _mm_maddubs_epi16(bytes, ones);
        const __m128i sums = _mm_srli_epi16(_mm_hadd_epi16(pairs, pairs), 2);
        const uint32_t four = (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(sums, sums));
        memcpy(out + i, &four, sizeof four);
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
#if RESAMPLE_HAVE_AVX2
        if (resample_use_avx2())
            hsv_lanes_avx2(r, g, b, len, h, s, v);
        else
#endif
            hsv_lanes_base(r, g, b, len, h, s, v);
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
    for (int32_t y = y0; y < y1; ++y) {
        const size_t i = (size_t)y * grid->width + x0;
        hsv_of_cells(grid->cells + i * QV_OXA_RGBS_CELL_BYTES, (uint32_t)(x1 - x0), out + i * 3);
    }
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
enum { CHUNK = 256, LUMA_BLOCK = 32, SCAN_MIN = 64 };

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
PROCESS_FULL(process_full_avx2, RESAMPLE_TARGET_AVX2)
PROCESS_GAINED(process_gained_avx2, RESAMPLE_TARGET_AVX2)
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
 * value in tables, looked up per head, then the same sums. */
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

#if RESAMPLE_HAVE_AVX2
/* The same tables eight values at a time: min(255, p) keeps a not-a-number product as gained()
 * does, and rounding toward zero is truncf, which whole() gives for every value. */
RESAMPLE_TARGET_AVX2 static void truncated_gains_avx2(truncated_gains* t, const float* gains)
{
    const float g[3] = {gains[1], gains[0], gains[2]};
    float* const out[3] = {t->r, t->g, t->b};
    const __m256 top = _mm256_set1_ps(255.0f);
    const __m256 eight = _mm256_set1_ps(8.0f);
    for (int c = 0; c < 3; ++c) {
        const __m256 gain = _mm256_set1_ps(g[c]);
        __m256 v = _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);
        for (int32_t k = 0; k < 256; k += 8, v = _mm256_add_ps(v, eight)) {
            const __m256 p = _mm256_min_ps(top, _mm256_mul_ps(gain, v));
            _mm256_storeu_ps(out[c] + k, _mm256_round_ps(p, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
        }
    }
}
#endif

static void truncated_gains_init(truncated_gains* t, const float* gains)
{
#if RESAMPLE_HAVE_AVX2
    if (resample_use_avx2()) {
        truncated_gains_avx2(t, gains);
        return;
    }
#endif
    for (int32_t v = 0; v < 256; ++v) {
        t->r[v] = whole(gained(gains[1], v));
        t->g[v] = whole(gained(gains[0], v));
        t->b[v] = whole(gained(gains[2], v));
    }
}

static void process_truncated(const uint32_t* restrict heads, const truncated_gains* t, const float* m,
                              uint32_t* restrict out)
{
    float fr[CHUNK], fg[CHUNK], fb[CHUNK];
    for (uint32_t k = 0; k < CHUNK; ++k) {
        const uint32_t h = heads[k];
        fr[k] = t->r[h & 0xFFu];
        fg[k] = t->g[(h >> 8) & 0xFFu];
        fb[k] = t->b[(h >> 16) & 0xFFu];
    }
#if RESAMPLE_HAVE_AVX2
    if (resample_use_avx2()) {
        process_gained_avx2(fr, fg, fb, m, out);
        return;
    }
#endif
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
/* The same eight cells at a time. Their keys are gathered from three loads that stay inside
 * the eight cells (40 bytes); a block whose cells all open runs, or all join the open one, is
 * taken whole, a mixed one cell by cell as above. */
RESAMPLE_TARGET_AVX2 static uint32_t frame_scan_avx2(frame_counts* fc, const uint8_t* cells, const uint8_t* luma,
                                                    const uint8_t* w, uint32_t start, uint32_t end,
                                                    uint32_t* open, uint32_t* key, uint64_t* acc,
                                                    uint64_t* fifth)
{
    const __m128i keys_lo_a = _mm_setr_epi8(0, 1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13, -1, -1, -1, -1);
    const __m128i keys_lo_b = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 2, 3);
    const __m128i keys_hi_a = _mm_setr_epi8(5, 6, 7, 8, 10, 11, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i keys_hi_b = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 6, 7, 8, 9, 11, 12, 13, 14);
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
        const __m128i v0 = _mm_loadu_si128((const __m128i*)c);
        const __m128i v1 = _mm_loadu_si128((const __m128i*)(c + 16));
        const __m128i v2 = _mm_loadu_si128((const __m128i*)(c + 24));
        const __m128i v01 = _mm_alignr_epi8(v1, v0, 15); /* bytes 15 to 30 */
        const __m128i lo = _mm_or_si128(_mm_shuffle_epi8(v0, keys_lo_a), _mm_shuffle_epi8(v01, keys_lo_b));
        const __m128i hi = _mm_or_si128(_mm_shuffle_epi8(v01, keys_hi_a), _mm_shuffle_epi8(v2, keys_hi_b));
        const __m256i keys = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
        const __m256i previous =
            _mm256_blend_epi32(_mm256_permutevar8x32_epi32(keys, previous_lane), _mm256_set1_epi32((int32_t)k), 1);
        const uint32_t same =
            (uint32_t)_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(keys, previous)));
        const __m128i fifths = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v0, fifth_a), _mm_shuffle_epi8(v01, fifth_b)),
                                            _mm_shuffle_epi8(v2, fifth_c));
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
        uint32_t hv[8], wl[8];
        _mm256_storeu_si256((__m256i*)hv, h);
        _mm256_storeu_si256((__m256i*)wl, wv);
        for (uint32_t j = 0; j < 8; ++j) {
            const uint32_t opens = ((same >> j) & 1u) ^ 1u;
            o += opens;
            heads[opens ? o : CHUNK] = hv[j];
            a = (opens ? 0 : a) + ((uint64_t)1 << 32 | wl[j]);
            runs[o] = a;
        }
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
 * (R' + 2 G' + B') / 4 in channel 5. Cells are added one by one; one with the colour bytes of
 * the cell before joins its head. */
typedef struct region_counts {
    qv_oxa_histogram* h;
    truncated_gains gains;
    const float* matrix;
    uint32_t colour[3][BINS];
    uint32_t heads[CHUNK];
    uint32_t weights[CHUNK];
    uint32_t colours[CHUNK];
    uint32_t n;
} region_counts;

static void region_begin(region_counts* rc, qv_oxa_histogram* h, const float* gains, const float* matrix)
{
    oxa_histogram_reset(h, BINS);
    rc->h = h;
    truncated_gains_init(&rc->gains, gains);
    rc->matrix = matrix;
    memset(rc->colour, 0, sizeof rc->colour);
    memset(rc->heads, 0, sizeof rc->heads);
    rc->n = 0;
}

static void region_count_heads(region_counts* rc)
{
    const uint32_t n = rc->n;
    process_truncated(rc->heads, &rc->gains, rc->matrix, rc->colours);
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
    rc->n = 0;
}

static void region_push(region_counts* rc, const uint8_t* cell, uint32_t weight)
{
    if (rc->n == CHUNK)
        region_count_heads(rc);
    rc->heads[rc->n] = head_of(cell, 0);
    rc->weights[rc->n++] = weight;
}

/* The run being added to, kept apart from the counts so that it stays in registers. */
typedef struct open_run {
    const uint8_t* head;
    uint32_t key;
    uint32_t weight;
} open_run;

static inline void run_add(region_counts* rc, open_run* run, const uint8_t* cell, uint32_t w)
{
    const uint32_t key = cell_key(cell);
    if (run->head != NULL && key == run->key) {
        run->weight += w;
        return;
    }
    if (run->head != NULL)
        region_push(rc, run->head, run->weight);
    run->head = cell;
    run->key = key;
    run->weight = w;
}

static void region_end(region_counts* rc, const open_run* run)
{
    if (run->head != NULL)
        region_push(rc, run->head, run->weight);
    region_count_heads(rc);
    qv_oxa_histogram* h = rc->h;
    for (uint32_t k = 0; k < BINS; ++k)
        h->channels[4][k] = rc->colour[0][k] + rc->colour[1][k] + rc->colour[2][k];
    h->totals[4] = 3 * h->totals[3];
    h->totals[5] = h->totals[3];
}

static int32_t clip(int32_t v, int32_t hi)
{
    return v < 0 ? 0 : (v > hi ? hi : v);
}

void oxa_histogram_rect(const qv_oxa_rgbs_grid* grid, const oxa_roi_mask* gate, const oxa_grid_rect* rect,
                        const float* gains, const float* matrix, const oxa_weight_copy* weights,
                        qv_oxa_histogram* histogram)
{
    region_counts rc;
    region_begin(&rc, histogram, gains, matrix);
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
    const uint8_t* cells = grid->cells;
    const size_t width = grid->width;
    const size_t gate_width = g != NULL ? gate->width : 0;
    open_run run = {NULL, 0, 0};
    for (int32_t y = clip(rect->y0, grid->height); y < y1; ++y) {
        const uint8_t* gate_row = g != NULL ? g + (size_t)y * gate_width : NULL;
        const size_t row = (size_t)y * width;
        for (int32_t x = x0; x < x1; ++x) {
            if (gate_row != NULL && gate_row[x] == 0)
                continue;
            run_add(&rc, &run, cells + (row + x) * QV_OXA_RGBS_CELL_BYTES, w != NULL ? w[row + x] : 1);
        }
    }
    region_end(&rc, &run);
}

void oxa_histogram_luma_range(const qv_oxa_rgbs_grid* grid, const uint8_t* luma, uint8_t low, uint8_t high,
                              const float* gains, const float* matrix, qv_oxa_histogram* histogram)
{
    region_counts rc;
    region_begin(&rc, histogram, gains, matrix);
    const uint32_t n = (uint32_t)grid->width * grid->height;
    const uint8_t* cells = grid->cells;
    open_run run = {NULL, 0, 0};
    uint32_t i = 0;
    /* Blocks of cells none of which is in the range are passed over whole; the test of a block
     * is a loop without branches, which the compiler vectorises. */
    for (; i + LUMA_BLOCK <= n; i += LUMA_BLOCK) {
        uint32_t any = 0;
        for (uint32_t k = 0; k < LUMA_BLOCK; ++k)
            any |= (uint32_t)(luma[i + k] >= low) & (uint32_t)(luma[i + k] <= high);
        if (any == 0)
            continue;
        for (uint32_t k = i; k < i + LUMA_BLOCK; ++k)
            if (luma[k] >= low && luma[k] <= high)
                run_add(&rc, &run, cells + (size_t)k * QV_OXA_RGBS_CELL_BYTES, 1);
    }
    for (; i < n; ++i)
        if (luma[i] >= low && luma[i] <= high)
            run_add(&rc, &run, cells + (size_t)i * QV_OXA_RGBS_CELL_BYTES, 1);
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
