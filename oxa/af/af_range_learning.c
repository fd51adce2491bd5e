/* Range learning: which lens positions the sweeps visit while the focus values still respond,
 * kept as short lists of the lowest and the highest such positions, and the learnt lens table
 * whose ends follow them across restarts.
 *
 * Layout in block B (capacity C = the block's bin count): group g's lists fill its bin array
 * (bins_1 for g = 0, bins_2 for g = 1) as C u16 of the low list followed by C u16 of the high
 * list; its record (af_position_group, 32 bytes) lies in the header's four fields for g = 0 and
 * in the tail's fields 1 to 4 for g = 1. The low list keeps the C lowest positions of its group,
 * its edge being its highest entry (a lower position replaces it); the high list mirrors it. The
 * learnt low and high end figures (af_learned_bounds) lie in the middle record's first three
 * fields. */

#include <math.h>
#include <string.h>

#include "oxa/af/af_internal.h"

enum { GROUPS = 2, EDGE_NONE = 0x7F7F };
static const uint16_t group_limits[GROUPS] = {AF_QUIET_LEVEL, 10000};

/* The growth factor of a secondary end move: a move over d is at most ln(k d). */
#define END_MOVE_FACTOR 2.0f

af_position_group* af_group_record(const oxa_af_state* s, uint32_t g)
{
    return g == 0 ? (af_position_group*)(void*)s->b.header->fields : (af_position_group*)(void*)&s->b.tail->fields[1];
}

static uint16_t* low_list(const oxa_af_state* s, uint32_t g) { return (uint16_t*)(void*)(g == 0 ? s->b.bins_1 : s->b.bins_2); }

static uint16_t* high_list(const oxa_af_state* s, uint32_t g) { return low_list(s, g) + s->bins; }

af_learned_bounds* af_bounds_record(const oxa_af_state* s) { return (af_learned_bounds*)(void*)s->b.mid->fields; }

void af_range_defaults(oxa_af_state* s)
{
    for (uint32_t g = 0; g < GROUPS; ++g) {
        af_position_group* r = af_group_record(s, g);
        memset(r, 0, sizeof *r);
        r->low_top = EDGE_NONE;
        r->high_edge = EDGE_NONE;
    }
    memset(af_bounds_record(s), 0, sizeof(af_learned_bounds));
}

int af_range_valid(const oxa_af_state* s)
{
    const uint32_t cap = s->bins;
    for (uint32_t g = 0; g < GROUPS; ++g) {
        const af_position_group* r = af_group_record(s, g);
        if (r->low_count > cap || r->high_count > cap)
            return 0;
        if ((r->low_count != 0 && r->low_edge_index >= r->low_count) ||
            (r->high_count != 0 && r->high_edge_index >= r->high_count))
            return 0;
        const uint16_t* lists[2] = {low_list(s, g), high_list(s, g)};
        const uint16_t counts[2] = {r->low_count, r->high_count};
        for (int k = 0; k < 2; ++k)
            for (uint32_t i = 0; i < counts[k]; ++i)
                if (lists[k][i] >= s->lens_range)
                    return 0;
    }
    return 1;
}

void af_list_add(uint16_t value, uint16_t* list, uint16_t* count)
{
    for (uint32_t i = 0; i < *count; ++i)
        if (list[i] == value)
            return;
    list[(*count)++] = value;
}

int af_list_remove(uint16_t value, uint16_t* list, uint16_t* count)
{
    for (uint32_t i = 0; i < *count; ++i) {
        if (list[i] != value)
            continue;
        memmove(list + i, list + i + 1, (size_t)(*count - i - 1u) * sizeof *list);
        --*count;
        return 1;
    }
    return 0;
}

/* The edge of a list: its highest entry for a low list, its lowest for a high list. */
static void find_edge(const uint16_t* list, uint16_t count, int high, uint16_t* edge, uint16_t* index)
{
    uint16_t e = high ? EDGE_NONE : 0, at = 0;
    for (uint16_t i = 0; i < count; ++i)
        if (high ? list[i] < e : list[i] > e) {
            e = list[i];
            at = i;
        }
    *edge = e;
    *index = at;
}

uint16_t af_list_replace_edge(int32_t value, uint16_t* list, uint16_t count, uint16_t* edge, uint16_t* index,
                              int high)
{
    if (value >= 0 && *index < count) {
        int present = 0;
        for (uint16_t i = 0; i < count; ++i)
            present |= list[i] == (uint16_t)value && i != *index;
        if (!present) /* a value already listed elsewhere leaves the list as it is */
            list[*index] = (uint16_t)value;
    }
    find_edge(list, count, high, edge, index);
    return *edge;
}

static uint32_t sample_weight(const oxa_af_state* s, uint16_t x)
{
    const int32_t n = s->a.position_values_3[x];
    return n < 0 ? 0u : (uint32_t)(n < AF_CHANGE_RING ? n : AF_CHANGE_RING);
}

/* Weighted mean of a list (weight: the position's samples, at most 20) and its extreme entry. */
void af_group_means(oxa_af_state* s, uint32_t g, int high)
{
    af_position_group* r = af_group_record(s, g);
    const uint16_t* list = high ? high_list(s, g) : low_list(s, g);
    const uint16_t count = high ? r->high_count : r->low_count;
    uint64_t sum = 0, weight = 0;
    uint16_t extreme = high ? 0 : EDGE_NONE;
    for (uint16_t i = 0; i < count; ++i) {
        const uint32_t w = sample_weight(s, list[i]);
        sum += (uint64_t)w * list[i];
        weight += w;
        if (high ? list[i] > extreme : list[i] < extreme)
            extreme = list[i];
    }
    const uint32_t mean = (uint32_t)(sum / (weight > 0 ? weight : 1u));
    const uint32_t total = weight > UINT32_MAX ? UINT32_MAX : (uint32_t)weight;
    if (high) {
        r->high_mean = mean;
        r->high_weight = total;
        r->high_bottom = extreme;
    } else {
        r->low_mean = mean;
        r->low_weight = total;
        r->low_top = extreme;
    }
}

static uint32_t group_of(uint16_t level)
{
    for (uint32_t g = 0; g < GROUPS; ++g)
        if (level <= group_limits[g])
            return g;
    return GROUPS;
}

/* Admits x to one list of group g: while the list has room, or in place of its edge when x lies
 * beyond it. */
static void admit(oxa_af_state* s, uint32_t g, uint16_t x, int high)
{
    af_position_group* r = af_group_record(s, g);
    uint16_t* list = high ? high_list(s, g) : low_list(s, g);
    uint16_t* count = high ? &r->high_count : &r->low_count;
    uint16_t* edge = high ? &r->high_edge : &r->low_edge;
    uint16_t* index = high ? &r->high_edge_index : &r->low_edge_index;
    if (*count < s->bins)
        af_list_add(x, list, count);
    else if (high ? x > *edge : x < *edge)
        (void)af_list_replace_edge(x, list, *count, edge, index, high);
    find_edge(list, *count, high, edge, index);
    af_group_means(s, g, high);
}

static int listed(const uint16_t* list, uint16_t count, uint16_t x)
{
    for (uint16_t i = 0; i < count; ++i)
        if (list[i] == x)
            return 1;
    return 0;
}

/* Refills a list that lost an entry: the next position of the group beyond the old edge. */
static void refill(oxa_af_state* s, uint32_t g, uint16_t old_edge, int high)
{
    af_position_group* r = af_group_record(s, g);
    uint16_t* list = high ? high_list(s, g) : low_list(s, g);
    uint16_t* count = high ? &r->high_count : &r->low_count;
    const int32_t step = high ? -1 : 1;
    for (int32_t x = (int32_t)old_edge + step; x >= 0 && (uint32_t)x < s->lens_range; x += step) {
        if (s->a.position_values_3[x] <= 0 || group_of(s->a.position_values_2[x]) != g ||
            listed(list, *count, (uint16_t)x))
            continue;
        af_list_add((uint16_t)x, list, count);
        break;
    }
}

void af_group_move(oxa_af_state* s, uint16_t old_level, int32_t x)
{
    const uint32_t g = group_of(old_level);
    if (g >= GROUPS)
        return;
    af_position_group* r = af_group_record(s, g);
    for (int high = 0; high < 2; ++high) {
        uint16_t* list = high ? high_list(s, g) : low_list(s, g);
        uint16_t* count = high ? &r->high_count : &r->low_count;
        uint16_t* edge = high ? &r->high_edge : &r->low_edge;
        uint16_t* index = high ? &r->high_edge_index : &r->low_edge_index;
        const int was_full = *count == s->bins;
        const uint16_t old_edge = *edge;
        if (af_list_remove((uint16_t)x, list, count) && was_full)
            refill(s, g, old_edge, high);
        find_edge(list, *count, high, edge, index);
        af_group_means(s, g, high);
    }
}

void af_update_position_groups(oxa_af_state* s, int32_t x, uint16_t old_level)
{
    if (x < 0 || (uint32_t)x >= s->lens_range || s->bins == 0)
        return;
    const uint32_t g = group_of(s->a.position_values_2[x]);
    if (g >= GROUPS)
        return;
    if (old_level > group_limits[g] || (g == 1 && old_level >= 1 && old_level <= group_limits[0]))
        af_group_move(s, old_level, x);
    admit(s, g, (uint16_t)x, 0);
    admit(s, g, (uint16_t)x, 1);
}

/* ---- the learnt table and its end figures ---- */

/* The end figures of group g: the list's mean once the list is full, its extreme entry before
 * (while a list is not full it holds every position of the group). */
static int group_figures(const oxa_af_state* s, uint32_t g, int32_t* low, int32_t* high)
{
    const af_position_group* r = af_group_record(s, g);
    if (r->low_count == 0 || r->high_count == 0)
        return 0;
    *low = r->low_count >= s->bins ? (int32_t)r->low_mean : r->low_top;
    *high = r->high_count >= s->bins ? (int32_t)r->high_mean : r->high_bottom;
    return 1;
}

/* A bounded step from `from` towards `to`: at most ln(k d), never more than d, at least the
 * minimum step. */
static int32_t end_step(int32_t from, int32_t to, int32_t min_step)
{
    const int32_t d = to > from ? to - from : from - to;
    if (d == 0)
        return from;
    int32_t m = (int32_t)logf(END_MOVE_FACTOR * (float)d);
    if (m < min_step)
        m = min_step;
    if (m > d)
        m = d;
    return to > from ? from + m : from - m;
}

/* Entries 2..8 stretched with entry 1 from its old place against the old entry 9. */
static void replace_inner(int32_t* t, int32_t old_1, int32_t old_9)
{
    for (int i = 2; i <= 8; ++i)
        t[i] = af_extrapolate(t[i], old_9, old_1, t[1]);
}

uint32_t af_adjust_learned_table(oxa_af_state* s)
{
    oxa_lens_table table = s->b.header->lens_table;
    if (!af_persist_table_usable(s, &table))
        return 0;
    int32_t* t = table.position;
    const int32_t limit = (int32_t)s->lens_range - 1;
    const int32_t margin = s->optics.lens_offset > 0 ? s->optics.lens_offset : 0;
    /* The upper reach is measured on the tuned table: measured on the learnt one it grows with
     * every move of the close end, and sweeps that overshoot that end would carry it outwards
     * by up to a step on every search. */
    const int32_t* r = af_lens_table_usable(&s->optics.context_table) ? s->optics.context_table.position
                                                                       : s->lens_table_ref.position;
    const int32_t upper = (int32_t)(1.25f * (float)((r[8] > r[9] ? r[8] : r[9]) - r[0]));
    const int32_t lower = (int32_t)(0.75f * (float)((t[7] < t[9] ? t[7] : t[9]) - t[0]));
    int32_t lo = 0, hi = 0;
    const int learnt = group_figures(s, 1, &lo, &hi);
    uint32_t bits = 0;
    const int32_t old_1 = t[1], old_9 = t[9];
    if (learnt && t[9] < hi) {
        t[9] = hi < limit ? hi : limit;
        bits |= 4u;
    }
    if (learnt && t[0] > lo) {
        t[0] = lo;
        bits |= 1u;
    }
    if (bits == 0 && t[9] - t[1] < lower) {
        /* Too narrow a travel between infinity and close focus: widen one end. */
        if (t[1] + lower <= limit) {
            const int32_t v = t[1] + lower;
            bits |= v != t[9] ? 4u : 0u;
            t[9] = v;
        } else {
            int32_t v = t[9] - lower;
            v = v > margin + t[0] ? v : margin + t[0];
            bits |= v != t[1] ? 2u : 0u;
            t[1] = v;
        }
    }
    /* With enough samples the ends follow the learnt figures a bounded step at a time. */
    uint32_t noisy[2];
    memcpy(noisy, s->a.learning_1 + 4, 4);
    memcpy(noisy + 1, s->a.learning_2 + 4, 4);
    const int32_t min_step = (int32_t)(0.005f * (float)(t[9] - t[1]));
    if (learnt && ((uint64_t)noisy[0] + noisy[1]) / 100u >= 1u) {
        if (lo < t[1] && lo > t[0]) {
            const int32_t v = end_step(t[1], lo, min_step);
            if (v != t[1] && v < t[3]) {
                t[1] = v;
                bits |= 2u;
            }
        }
        if (hi < t[9] && (bits & 4u) == 0) {
            int32_t v = end_step(t[9], hi, min_step);
            if (v - t[1] < lower)
                v = t[1] + lower < t[9] ? t[1] + lower : t[9];
            if (v != t[9] && v > t[8]) {
                t[9] = v;
                bits |= 4u;
            }
        }
    }
    if (t[9] > t[0] + upper)
        t[9] = t[0] + upper;
    if (t[9] == old_9)
        bits &= ~4u;
    if (t[1] != old_1)
        replace_inner(t, old_1, old_9);
    if (t[9] != old_9)
        t[8] = af_extrapolate(t[8], t[1], old_9, t[9]);
    if (t[8] > t[9])
        t[8] = t[9];
    if (bits == 0 || !af_persist_table_usable(s, &table))
        return 0;
    s->b.header->lens_table = table;
    return bits;
}

/* Walks the final-position histogram from `start` in `step` over noisy positions until `need`
 * samples are summed or, with a previous width w, w samples lie beyond previous - w/2; the
 * mean position and the stop. 1 when the walk ran out of positions first. */
static int bound_walk(const oxa_af_state* s, int32_t start, int32_t step, uint32_t need, uint16_t previous,
                      uint16_t width, uint16_t* mean, uint16_t* end)
{
    uint64_t sum = 0, weighted = 0, near = 0;
    const int32_t from_previous = step > 0 ? (int32_t)previous - width / 2 : (int32_t)previous + width / 2;
    int32_t x = start;
    int pending = 1;
    for (; x >= 0 && (uint32_t)x < s->lens_range; x += step) {
        if (s->a.position_values_2[x] <= AF_QUIET_LEVEL || s->a.position_values_1[x] <= 0)
            continue;
        const uint32_t c = (uint32_t)s->a.position_values_1[x];
        sum += c;
        weighted += (uint64_t)c * (uint32_t)x;
        if (width != 0 && (step > 0 ? x >= from_previous : x <= from_previous))
            near += c;
        if (sum >= need || (width != 0 && near >= width)) {
            pending = 0;
            break;
        }
    }
    if (sum != 0) {
        *mean = (uint16_t)(weighted / sum);
        *end = (uint16_t)(x < 0 ? 0 : (uint32_t)x >= s->lens_range ? s->lens_range - 1 : (uint32_t)x);
    }
    return pending;
}

uint32_t af_update_learned_bounds(oxa_af_state* s)
{
    af_learned_bounds* b = af_bounds_record(s);
    af_learning l;
    af_learning_read(s->a.header, &l);
    uint32_t inside[2], beyond[2];
    memcpy(inside, s->a.learning_1, sizeof inside);
    memcpy(beyond, s->a.learning_2, sizeof beyond);
    const uint32_t g1 = (uint32_t)(0.01 * (double)inside[1]), g2 = (uint32_t)(0.01 * (double)beyond[1]);
    uint32_t pending = 0;
    if (g1 > (b->low_level > 1 ? b->low_level : 1u) && g1 != b->low_level) {
        uint16_t mean = b->low, end = b->low_end;
        if (bound_walk(s, l.lowest_position, 1, g1, b->low, b->low_width, &mean, &end))
            pending |= 1u;
        b->low_start = l.lowest_position;
        b->low_width = (uint16_t)(end > b->low_start ? end - b->low_start : 0);
        b->low = mean;
        b->low_end = end;
        b->low_level = (uint16_t)(g1 > UINT16_MAX ? UINT16_MAX : g1);
    }
    if (g2 > (b->high_level > 1 ? b->high_level : 1u) && g2 != b->high_level) {
        uint16_t mean = b->high, end = b->high_end;
        if (bound_walk(s, l.highest_position, -1, g2, b->high, b->high_width, &mean, &end))
            pending |= 2u;
        b->high_start = l.highest_position;
        b->high_width = (uint16_t)(b->high_start > end ? b->high_start - end : 0);
        b->high = mean;
        b->high_end = end;
        b->high_level = (uint16_t)(g2 > UINT16_MAX ? UINT16_MAX : g2);
    }
    return pending;
}
