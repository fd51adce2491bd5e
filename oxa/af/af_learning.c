/* Lens-position learning: where searches end, kept in the persisted block A so that it
 * survives restarts.
 *
 * Block A's learning words: data_11 holds the weight sum and the weighted position sum (two
 * f32), data_16 the sample count (u32) and the lowest and highest learned positions (u16 each),
 * reserved_122[0] the learned position and reserved_122[1] the learning range's top of the last
 * rebuild; position_values_1 is the histogram of final positions. Per lens position the sweeps
 * keep how much the focus values still change there: position_records the last 20 change
 * levels, position_values_4 their sum, position_values_3 the sample count and
 * position_values_2 the mean level. */

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "oxa/af/af_internal.h"

float af_logistic_weight(int32_t p, int32_t a, int32_t b, float k)
{
    const float x = ((float)a + 0.64f * (float)b - (float)p) * k;
    const float w = 1.0f - 1.0f / (1.0f + expf(x));
    return w < 0.0f ? 0.0f : w;
}

void af_learning_read(const af_persist_a_header* h, af_learning* out)
{
    memcpy(&out->weight_sum, (const uint8_t*)&h->data_11, 4);
    memcpy(&out->weighted_position_sum, (const uint8_t*)&h->data_11 + 4, 4);
    memcpy(&out->sample_count, (const uint8_t*)&h->data_16, 4);
    memcpy(&out->lowest_position, (const uint8_t*)&h->data_16 + 4, 2);
    memcpy(&out->highest_position, (const uint8_t*)&h->data_16 + 6, 2);
    out->learned_position = h->reserved_122[0];
    out->range_top = h->reserved_122[1];
}

static void learning_write(af_persist_a_header* h, const af_learning* in)
{
    memcpy((uint8_t*)&h->data_11, &in->weight_sum, 4);
    memcpy((uint8_t*)&h->data_11 + 4, &in->weighted_position_sum, 4);
    memcpy((uint8_t*)&h->data_16, &in->sample_count, 4);
    memcpy((uint8_t*)&h->data_16 + 4, &in->lowest_position, 2);
    memcpy((uint8_t*)&h->data_16 + 6, &in->highest_position, 2);
    h->reserved_122[0] = in->learned_position;
    h->reserved_122[1] = in->range_top;
}

/* The learning range around the infinity position. */
static void learning_range(const oxa_af_state* s, int32_t* low, int32_t* top, float* k)
{
    /* The learnt table once there is one: its ends move with what is learnt. */
    const oxa_lens_table* table = af_persist_table_usable(s, &s->b.header->lens_table) ? &s->b.header->lens_table
                                                                                       : &s->lens_table;
    const int32_t* t = table->position;
    const int32_t margin = s->optics.calibration_values[0] != 0 ? s->optics.calibration_values[0] : 80;
    *top = t[1] + margin;
    *low = t[1] - margin > t[0] ? t[1] - margin : t[0];
    const int32_t span = *top - *low;
    *k = span != 0 ? 1.0f / (0.12f * (float)span) : 0.0f;
}

int32_t af_learn_lens_position(oxa_af_state* s, int32_t p)
{
    /* Positions outside the per-position arrays are not learned. */
    if (p < 0 || (uint32_t)p >= s->lens_range)
        return 0;
    af_learning l;
    af_learning_read(s->a.header, &l);
    if (s->a.position_values_1[p] < INT32_MAX)
        ++s->a.position_values_1[p];
    if (l.sample_count < UINT32_MAX)
        ++l.sample_count;
    if (l.sample_count == 1 || p < l.lowest_position)
        l.lowest_position = (uint16_t)p;
    if (p > l.highest_position)
        l.highest_position = (uint16_t)p;
    int32_t low, top;
    float k;
    learning_range(s, &low, &top, &k);
    const uint16_t before = l.learned_position;
    if (p <= top) {
        const float w = af_logistic_weight(p, low, top - low, k);
        l.weight_sum += w;
        l.weighted_position_sum += w * (float)p;
        if (l.weight_sum > 0.0f)
            l.learned_position = (uint16_t)(l.weighted_position_sum / l.weight_sum);
    }
    learning_write(s->a.header, &l);
    return l.learned_position != before;
}

/* A final position is learnt only from a search whose peak many windows bear out: more than
 * N/2 ended the last sweep with their peak near the lens, or more than N/4 found it where the
 * first sweep had put it. */
int af_search_end_learnable(const oxa_af_state* s)
{
    return s->track.counts[AF_COUNT_PEAK_NEAR] > s->grid.half ||
           s->track.counts[AF_COUNT_PEAK_AGREES] > s->grid.quarter;
}

void af_learn_search_end(oxa_af_state* s, int32_t p)
{
    const int32_t changed = af_search_end_learnable(s) ? af_learn_lens_position(s, p) : 0;
    const uint32_t moved = af_adjust_learned_table(s);
    if ((moved & 3u) != 0 || changed)
        af_learning_rebuild(s);
    (void)af_update_learned_bounds(s);
}

/* The inside and beyond counts again from the per-position samples, for the new range top. */
static void recount_kinds(oxa_af_state* s, int32_t top)
{
    uint32_t inside[2] = {0, 0}, beyond[2] = {0, 0};
    for (uint32_t x = 0; x < s->lens_range; ++x) {
        const int32_t n = s->a.position_values_3[x];
        if (n <= 0)
            continue;
        uint32_t* c = (int32_t)x > top ? beyond : inside;
        uint32_t* member = &c[s->a.position_values_2[x] > AF_QUIET_LEVEL ? 1 : 0];
        *member = *member > UINT32_MAX - (uint32_t)n ? UINT32_MAX : *member + (uint32_t)n;
    }
    memcpy(s->a.learning_1, inside, sizeof inside);
    memcpy(s->a.learning_2, beyond, sizeof beyond);
}

void af_learning_rebuild(oxa_af_state* s)
{
    af_learning l;
    af_learning_read(s->a.header, &l);
    int32_t low, top;
    float k;
    learning_range(s, &low, &top, &k);
    /* A new range top moves the samples between it and the old one across. */
    if (top != l.range_top)
        recount_kinds(s, top);
    l.weight_sum = 0.0f;
    l.weighted_position_sum = 0.0f;
    l.learned_position = 0;
    const int32_t last = top < (int32_t)s->lens_range - 1 ? top : (int32_t)s->lens_range - 1;
    for (int32_t p = last; p >= l.lowest_position && p >= 0; --p) {
        const int32_t count = s->a.position_values_1[p];
        if (count <= 0)
            continue;
        const float w = af_logistic_weight(p, low, top - low, k) * (float)count;
        l.weight_sum += w;
        l.weighted_position_sum += w * (float)p;
    }
    if (l.weight_sum > 0.0f)
        l.learned_position = (uint16_t)(l.weighted_position_sum / l.weight_sum);
    l.range_top = (uint16_t)(top < 0 ? 0 : top > UINT16_MAX ? UINT16_MAX : top);
    learning_write(s->a.header, &l);
}

int af_learning_valid(const oxa_af_state* s)
{
    af_learning l;
    af_learning_read(s->a.header, &l);
    return isfinite(l.weight_sum) && isfinite(l.weighted_position_sum) && l.weight_sum >= 0.0f &&
           l.learned_position < s->lens_range && l.lowest_position < s->lens_range &&
           l.highest_position < s->lens_range;
}

/* One position's sample: the ring slot it overwrites leaves the running sum before the new
 * value enters, so the sum holds exactly the ring's valid entries. */
static void position_sample(oxa_af_state* s, int32_t x, uint8_t c)
{
    if (x < 0 || (uint32_t)x >= s->lens_range)
        return;
    uint8_t* ring = s->a.position_records + (size_t)x * AF_CHANGE_RING;
    uint32_t samples = (uint32_t)s->a.position_values_3[x];
    int64_t sum = s->a.position_values_4[x];
    const uint32_t slot = samples % AF_CHANGE_RING;
    if (samples >= AF_CHANGE_RING)
        sum -= ring[slot];
    ring[slot] = c;
    sum += c;
    s->a.position_values_4[x] = (int32_t)(sum < 0 ? 0 : sum);
    const uint32_t valid = samples + 1 < AF_CHANGE_RING ? samples + 1 : AF_CHANGE_RING;
    s->a.position_values_2[x] = (uint16_t)(sum / valid);
    if (samples < INT32_MAX)
        s->a.position_values_3[x] = (int32_t)(samples + 1);
}

/* Quiet [0] and noisy [1] sample counts of the positions inside the learning range (block A's
 * learning_1) and beyond it (learning_2): a position that changes kind takes its earlier samples
 * along, so each member holds exactly the samples of its kind. */
void af_count_position_kind(oxa_af_state* s, int32_t x, uint16_t old_level)
{
    if (x < 0 || (uint32_t)x >= s->lens_range)
        return;
    int32_t low, top;
    float k;
    learning_range(s, &low, &top, &k);
    af_learning l;
    af_learning_read(s->a.header, &l);
    const int32_t range_top = top > l.range_top ? top : l.range_top;
    uint8_t* field = x > range_top ? s->a.learning_2 : s->a.learning_1;
    uint32_t counts[2];
    memcpy(counts, field, sizeof counts);
    const int noisy = s->a.position_values_2[x] > AF_QUIET_LEVEL;
    const uint32_t samples = (uint32_t)s->a.position_values_3[x];
    const uint32_t earlier = samples > 0 ? samples - 1 : 0;
    const int was_noisy = old_level > AF_QUIET_LEVEL;
    const int to = noisy ? 1 : 0, from = 1 - to;
    if (counts[to] < UINT32_MAX)
        ++counts[to];
    if (earlier != 0 && was_noisy != noisy) {
        const uint32_t moved = earlier < counts[from] ? earlier : counts[from];
        counts[from] -= moved;
        counts[to] = counts[to] > UINT32_MAX - moved ? UINT32_MAX : counts[to] + moved;
    }
    memcpy(field, counts, sizeof counts);
}

static uint16_t level_at(const oxa_af_state* s, int32_t x)
{
    return x >= 0 && (uint32_t)x < s->lens_range ? s->a.position_values_2[x] : 0;
}

void af_learn_position_sample(oxa_af_state* s, int32_t p)
{
    const uint32_t n = s->grid.window_count;
    uint32_t c = 0;
    for (uint32_t w = 0; w < n; ++w) {
        if (!af_bit_test(s->windows.masks[AF_MASK_CANDIDATE], w))
            continue;
        const uint32_t v = s->values.fv1[w], before = s->changes.fv1_prev[w];
        if (v < 1)
            continue;
        const uint32_t m = v > before ? v : before;
        const uint64_t diff = v > before ? v - before : before - v;
        uint64_t ci = diff * 100u / m;
        if (ci < 1)
            ci = 1;
        if (ci > c)
            c = ci > UINT32_MAX ? UINT32_MAX : (uint32_t)ci;
    }
    const uint8_t level = (uint8_t)(c > 255u ? 255u : c);
    const int32_t q = s->prev_lens_position;
    const uint16_t level_p = level_at(s, p), level_q = level_at(s, q);
    position_sample(s, p, level);
    position_sample(s, q, level);
    af_count_position_kind(s, p, level_p);
    af_count_position_kind(s, q, level_q);
    af_update_position_groups(s, p, level_p);
    if (q != p)
        af_update_position_groups(s, q, level_q);
}

int32_t af_extrapolate(int32_t a, int32_t b, int32_t c, int32_t d)
{
    const int64_t span = llabs((int64_t)c - b);
    if (span == 0) /* no reference interval to scale by */
        return a;
    const double x = (double)((int64_t)d - c) * (double)llabs((int64_t)a - b) / (double)span;
    const double r = x < 0.0 ? -floor(-x + 0.5) : floor(x + 0.5);
    const double v = (double)a + r;
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int32_t)v;
}

uint32_t af_histogram_bin_at(const uint32_t* histogram, const uint32_t* counts, const uint16_t* start_bins,
                             float fraction, uint32_t cls)
{
    const uint32_t* h = histogram + (size_t)cls * AF_CLASS_BINS;
    const uint32_t need = (uint32_t)((float)counts[cls] * fraction);
    uint64_t sum = 0;
    uint32_t bin = start_bins[cls] < AF_CLASS_BINS ? start_bins[cls] : AF_CLASS_BINS - 1;
    for (; bin < AF_CLASS_BINS - 1; ++bin) {
        sum += h[bin];
        if (sum >= 1 && sum > need)
            break;
    }
    return bin;
}
