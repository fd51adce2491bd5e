/* Scene classes: each configuration of the AF grid the statistics bring keeps its own figures,
 * so that focus values measured on one grid geometry are not judged by another's.
 *
 * The key is the first four u16 of the AF grid record (width, height and the two block words);
 * a class stores those 8 bytes in its 24-byte key slot, the rest stays 0 (the record's plane
 * addresses never enter the persisted data). Per class, block B keeps the weight offset
 * (sharpness_factor), the value divisor (limit), the threshold base copy and the window-area
 * product (sample_count); block A the weight and value histograms (class_histogram_1 and _2),
 * their sample counts (class_values_1 and _2) and lowest bins (class_counts_1 and _2). */

#include <math.h>
#include <string.h>

#include "oxa/af/af_internal.h"
#include "oxa/statistics_store.h"

enum { KEY_BYTES = 8, KEY_SLOT = 24 };

#define WEIGHT_BIN_WIDTH 0.012464f

static uint32_t stored_classes(const af_persist_a_header* h) { return (uint32_t)(h->data_1 & 0xFFFFu); }

static uint32_t value_divisor(uint32_t base)
{
    /* A base below 8 would give a divisor of 0. */
    const uint32_t d = (uint32_t)(0.125 * (double)base);
    return d < 1u ? 1u : d;
}

static void seed_class(oxa_af_state* s, uint32_t c)
{
    af_persist_b_tail* tail = s->b.tail;
    const uint32_t base = s->tuning.threshold_base;
    tail->threshold_base[c] = base > INT32_MAX ? INT32_MAX : (int32_t)base;
    tail->limit[c] = (int32_t)value_divisor(base);
    tail->sharpness_factor[c] = AF_EXPECTED_RATIO;
    const uint64_t area = (uint64_t)s->grid.cell_width * s->grid.cell_height * s->grid.columns;
    tail->sample_count[c] = (uint16_t)(area > 0xFFFFu ? 0xFFFFu : area);
}

int16_t af_find_class(struct oxa_statistics_slot* stats, oxa_af_state* s)
{
    af_persist_a_view* a = &s->a;
    const af_persist_b_tail* tail = s->b.tail;
    const uint32_t n = stored_classes(a->header);
    const qv_oxa_af_grid* g = stats != NULL ? stats->inputs[0].af_grid : NULL;
    if (g == NULL)
        return n != 0 ? 0 : -1; /* no figures to read before a class exists */

    uint8_t key[KEY_BYTES];
    memcpy(key, g, KEY_BYTES);
    for (uint32_t c = 0; c < n; ++c) {
        if (memcmp(a->class_keys + (size_t)c * KEY_SLOT, key, KEY_BYTES) == 0) {
            /* Block B restored to its defaults beside a kept block A: the class starts again. */
            if (!(tail->sharpness_factor[c] > 0.0f))
                seed_class(s, c);
            return (int16_t)c;
        }
    }
    if (n >= AF_LIGHT_CLASSES)
        return AF_LIGHT_CLASSES - 1;

    uint8_t* slot = a->class_keys + (size_t)n * KEY_SLOT;
    memset(slot, 0, KEY_SLOT);
    memcpy(slot, key, KEY_BYTES);
    a->class_counts_1[n] = AF_CLASS_BINS;
    a->class_counts_2[n] = AF_CLASS_BINS;
    seed_class(s, n);
    a->header->data_1 = (a->header->data_1 & ~(uint64_t)0xFFFFu) | (n + 1u);
    return (int16_t)n;
}

static uint32_t clamp_bin(float x)
{
    if (!(x > 0.0f)) /* also NaN */
        return 0;
    return x >= (float)(AF_CLASS_BINS - 1) ? AF_CLASS_BINS - 1 : (uint32_t)x;
}

static void add_sample(uint32_t* histogram, uint32_t* samples, uint16_t* low_bin, uint32_t bin)
{
    ++histogram[bin];
    ++*samples;
    if (bin < *low_bin)
        *low_bin = (uint16_t)bin;
}

void af_learn_window_samples(oxa_af_state* s)
{
    if (s->light_class < 0)
        return;
    const uint32_t c = (uint32_t)s->light_class % AF_LIGHT_CLASSES;
    af_persist_a_view* a = &s->a;
    const float offset = s->b.tail->sharpness_factor[c];
    /* A restored divisor below 1 is read as 1. */
    const uint32_t divisor = s->b.tail->limit[c] < 1 ? 1u : (uint32_t)s->b.tail->limit[c];
    const uint32_t* excluded = s->windows.masks[AF_MASK_MARKED];
    const uint32_t* fv1 = s->values.fv1;
    const uint32_t floor = (uint32_t)s->tuning.thresholds[2];
    uint32_t* wh = a->class_histogram_1 + (size_t)c * AF_CLASS_BINS;
    uint32_t* vh = a->class_histogram_2 + (size_t)c * AF_CLASS_BINS;
    for (uint32_t w = 0; w < s->grid.window_count; ++w) {
        if (!af_bit_test(excluded, w) && fv1[w] > floor) {
            const float x = (s->eval.confidence[w] + offset - AF_EXPECTED_RATIO) / WEIGHT_BIN_WIDTH;
            add_sample(wh, &a->class_values_1[c], &a->class_counts_1[c], clamp_bin(x));
        }
        if (fv1[w] > 0) {
            const uint32_t bin = fv1[w] / divisor;
            add_sample(vh, &a->class_values_2[c], &a->class_counts_2[c],
                       bin > AF_CLASS_BINS - 1 ? AF_CLASS_BINS - 1 : bin);
        }
    }
}
