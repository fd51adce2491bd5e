/*
 * Keeps a ring of 32-bit samples for each channel and reduces it to one value per channel: a mean,
 * a mean without the smallest and largest sample, or a median. A create call lays out one block
 * sized for the mode and then seeds it; the output functions read the running sums, extremes or
 * ring from it, and history_free ends its life. The u32 and float kinds share the layout, and
 * is_float decides which output functions accept a handle.
 */
#include "oxa/maths/history_filter.h"

#include <math.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "oxa/maths/small_maths.h"

/* Both history_alloc and history_arrays_present ask this, so the arrays laid out and the arrays
   demanded stay the same set. */
static int mode_has_extremes(uint32_t mode)
{
    return mode == OXA_HISTORY_TRIMMED_MEAN || mode == OXA_HISTORY_WINDOWED_TRIMMED_MEAN;
}

/* One zero-filled block: header, timestamps, then the 32-bit arrays. */
static oxa_history* history_alloc(uint32_t mode, uint32_t length, uint32_t channels,
                                  uint32_t is_float)
{
    /* Histories of floats have no median form, so history_output_float needs no median branch. */
    if (length == 0 || channels == 0 || mode > OXA_HISTORY_MEDIAN ||
        (is_float && mode == OXA_HISTORY_MEDIAN))
        return NULL;
    /* Widened before multiplying, since two 32-bit counts can overflow a 32-bit product. */
    const uint64_t cells = (uint64_t)channels * length;
    /* The block is below 28 bytes per cell plus the header: bound it before summing. */
    if (cells > (SIZE_MAX - sizeof(oxa_history)) / 32u)
        return NULL;
    const uint64_t stamps = mode == OXA_HISTORY_WINDOWED_TRIMMED_MEAN ? length : 0;
    const uint64_t extremes = mode_has_extremes(mode) ? 2u * (uint64_t)channels : 0;
    const uint64_t sort = mode == OXA_HISTORY_MEDIAN ? cells : 0;
    const uint64_t words = cells + channels + extremes + sort;
    /* For a windowed trimmed mean with length 5 and 3 channels: 5 stamps take 40 bytes, and 15
       cells, 3 sums and 6 extremes make 24 words or 96 bytes, so 136 bytes follow the header. */
    const size_t bytes = sizeof(oxa_history) + (size_t)stamps * 8u + (size_t)words * 4u;
    /* Zero filling also leaves the pointers of arrays the mode does not use null, which
       history_clear tests for. */
    unsigned char* block = (unsigned char*)calloc(1, bytes);
    if (block == NULL)
        return NULL;
    oxa_history* h = (oxa_history*)(void*)block;
    h->mode = mode;
    h->length = length;
    h->channels = channels;
    h->is_float = is_float ? 1u : 0u;
    unsigned char* p = block + sizeof(oxa_history);
    /* The 8-byte stamps go ahead of the 32-bit arrays, as an odd number of words before them would
       break their alignment. */
    if (stamps) {
        h->timestamps = (uint64_t*)(void*)p;
        p += (size_t)stamps * 8u;
    }
    /* The float and u32 members share storage; both kinds use 32-bit cells. */
    h->samples = (uint32_t*)(void*)p;
    p += (size_t)cells * 4u;
    h->sums = (uint32_t*)(void*)p;
    p += (size_t)channels * 4u;
    if (extremes) {
        h->minima = (uint32_t*)(void*)p;
        p += (size_t)channels * 4u;
        h->maxima = (uint32_t*)(void*)p;
        p += (size_t)channels * 4u;
    }
    if (sort)
        h->sort_buffer = (uint32_t*)(void*)p;
    return h;
}

/* Checks only what the mode needs; the conditions must follow the layout made by history_alloc. */
static int history_arrays_present(const oxa_history* h)
{
    if (h->samples == NULL || h->sums == NULL)
        return 0;
    if (mode_has_extremes(h->mode) && (h->minima == NULL || h->maxima == NULL))
        return 0;
    if (h->mode == OXA_HISTORY_MEDIAN && h->sort_buffer == NULL)
        return 0;
    if (h->mode == OXA_HISTORY_WINDOWED_TRIMMED_MEAN && h->timestamps == NULL)
        return 0;
    return 1;
}

/* Empties the history but keeps its mode, length, channels and kind. With count at 0 the output
   functions return without writing. */
static void history_clear(oxa_history* h)
{
    const size_t cells = (size_t)h->channels * h->length;
    h->index = 0;
    h->count = 0;
    h->full = 0;
    h->valid = 0;
    /* Clearing through the u32 members serves both kinds, because zero bits are also 0.0f. */
    memset(h->samples, 0, cells * 4u);
    memset(h->sums, 0, (size_t)h->channels * 4u);
    if (h->minima != NULL)
        memset(h->minima, 0, (size_t)h->channels * 4u);
    if (h->maxima != NULL)
        memset(h->maxima, 0, (size_t)h->channels * 4u);
    if (h->sort_buffer != NULL)
        memset(h->sort_buffer, 0, cells * 4u);
    if (h->timestamps != NULL)
        memset(h->timestamps, 0, (size_t)h->length * 8u);
}

/* Slot of the newest stored sample (only meaningful once something is stored). Modes 0 and
 * 3 fill from `index` onwards while warming up; modes 1 and 2 write at `index` and move it
 * on, and a mode-2 `index` may still equal L. */
static uint32_t history_newest_slot(const oxa_history* h)
{
    /* 64-bit so that index + count + L cannot wrap before the modulo. With L = 4, index 1 and
       count 2 in mode 0, slots 1 and 2 are filled and (1 + 2 + 3) % 4 gives 2. */
    const uint64_t L = h->length;
    if (h->mode == OXA_HISTORY_MEAN || h->mode == OXA_HISTORY_MEDIAN)
        return (uint32_t)(((uint64_t)h->index + h->count + L - 1u) % L);
    return (uint32_t)(((uint64_t)h->index + L - 1u) % L);
}

void history_free(oxa_history* history)
{
    free(history);
}

/* Parameters for one pass of the shared include; they are undefined after it so that the float
   pass can set its own. */
#define HK_T uint32_t
#define HK_FN(name) name##_u32
#define HK_SAMPLES(h) ((h)->samples)
#define HK_SUMS(h) ((h)->sums)
#define HK_MIN(h) ((h)->minima)
#define HK_MAX(h) ((h)->maxima)
#define HK_IS_FLOAT 0
#include "oxa/maths/history_filter_kind.inc"
#undef HK_T
#undef HK_FN
#undef HK_SAMPLES
#undef HK_SUMS
#undef HK_MIN
#undef HK_MAX
#undef HK_IS_FLOAT

#define HK_T float
#define HK_FN(name) name##_float
#define HK_SAMPLES(h) ((h)->samples_float)
#define HK_SUMS(h) ((h)->values)
#define HK_MIN(h) ((h)->minima_float)
#define HK_MAX(h) ((h)->maxima_float)
#define HK_IS_FLOAT 1
#include "oxa/maths/history_filter_kind.inc"
#undef HK_T
#undef HK_FN
#undef HK_SAMPLES
#undef HK_SUMS
#undef HK_MIN
#undef HK_MAX
#undef HK_IS_FLOAT

/* Returns null when the shape is refused or memory runs out; otherwise the caller owns the result
   and releases it with history_free. */
oxa_history* history_create_u32(uint32_t mode, uint32_t length, const uint32_t* initial,
                                uint32_t channels)
{
    oxa_history* h = history_alloc(mode, length, channels, 0);
    if (h != NULL)
        seed_u32(h, initial);
    return h;
}

oxa_history* history_create_float(uint32_t mode, uint32_t length, const float* initial,
                                  uint32_t channels)
{
    oxa_history* h = history_alloc(mode, length, channels, 1);
    if (h != NULL)
        seed_float(h, initial);
    return h;
}

/* Leaves out untouched for a null pointer, a float history or an empty one. */
void history_output_u32(const oxa_history* h, uint32_t* out)
{
    if (h == NULL || out == NULL || h->is_float || h->count == 0)
        return;
    const uint32_t L = h->length;
    for (uint32_t c = 0; c < h->channels; ++c) {
        if (h->mode == OXA_HISTORY_MEDIAN) {
            out[c] = median_select(h->samples, h->sort_buffer, c * L, L, L / 2u);
        } else if (h->mode == OXA_HISTORY_MEAN || h->count < 3) {
            /* Sums are divided as signed values, truncating toward zero: a stored sum of -6 over 4
               samples gives -1. Below 3 samples, removing both extremes would leave nothing to
               divide by. */
            out[c] = (uint32_t)((int32_t)h->sums[c] / (int32_t)h->count);
        } else {
            /* Samples 10, 20 and 90 sum to 120; less 10 and 90 that leaves 20 over one sample. */
            uint32_t trimmed = h->sums[c] - h->minima[c] - h->maxima[c];
            out[c] = (uint32_t)((int32_t)trimmed / (int32_t)(h->count - 2u));
        }
    }
}

void history_output_float(const oxa_history* h, float* out)
{
    if (h == NULL || out == NULL || !h->is_float || h->count == 0)
        return;
    for (uint32_t c = 0; c < h->channels; ++c) {
        if (h->mode == OXA_HISTORY_MEAN || h->count < 3)
            out[c] = h->values[c] / (float)h->count;
        else
            out[c] = (h->values[c] - h->minima_float[c] - h->maxima_float[c]) /
                     (float)(h->count - 2u);
    }
}

/* Averages the distance of the stored samples from one reference value per channel, whatever the
   mode, so extremes count here too. */
void history_mean_abs_deviation_float(const oxa_history* h, const float* reference, float* out)
{
    if (h == NULL || reference == NULL || out == NULL || !h->is_float || h->count == 0)
        return;
    const uint32_t L = h->length;
    /* From the newest stored sample: in a warming-up mode-0 history the slots before `index`
     * hold nothing yet. */
    const uint32_t newest = history_newest_slot(h);
    const uint32_t n = h->count < L ? h->count : L;
    for (uint32_t c = 0; c < h->channels; ++c) {
        const float* ring = h->samples_float + (size_t)c * L;
        float sum = 0.0f;
        uint32_t slot = newest;
        /* Walks back from the newest slot, wrapping below 0: with L = 4, newest 1 and n = 3 it
           reads slots 1, 0 and 3. */
        for (uint32_t k = 0; k < n; ++k) {
            sum += fabsf(ring[slot] - reference[c]);
            slot = slot == 0 ? L - 1 : slot - 1;
        }
        out[c] = sum / (float)n;
    }
}
