/* The sweep statistics of the windows and the scene kind.
 *
 * Every frame of a sweep folds each window's focus value into its statistics: extremes of the
 * search and of the pass, the largest rise and fall, whether the window rises, falls or stays,
 * and its trend while the sweep accumulates. Tallies count the windows by the size of their
 * rise, fall and swing against their own maximum, and the drop chain takes out of the search
 * the windows that can no longer carry it. The scene kind sums up the window classes of the
 * frame: 0 when all windows are of the lowest classes, rising to 5 when the top classes
 * dominate. */

#include <stdlib.h>

#include "oxa/af/af_internal.h"

static int32_t clamp64(int64_t x) { return x > INT32_MAX ? INT32_MAX : x < INT32_MIN ? INT32_MIN : (int32_t)x; }
static int32_t max_i32(int32_t a, int32_t b) { return a > b ? a : b; }
static int32_t min_i32(int32_t a, int32_t b) { return a < b ? a : b; }

int32_t af_tally_window_changes(oxa_af_state* s, uint32_t w)
{
    /* Without a second set the first stands in. */
    const int second = s->values.fv2 != NULL;
    const int64_t v = second ? s->values.fv2[w] : s->values.fv1[w];
    const int64_t before = second ? s->changes.fv2_prev[w] : s->changes.fv1_prev[w];
    const int64_t c = v > before ? v - before : before - v;
    uint32_t* k = s->search.change_counts;
    /* Below the ladder's floor a change is noise. */
    if ((int64_t)s->values.fv1[w] <= s->tuning.thresholds[0] || !(c > v / 48))
        return 0;
    ++k[0];
    if (!(c > v / 32))
        return 0;
    ++k[2];
    if (!(c > v / 18))
        return 0;
    ++k[1];
    if (c > v / 12)
        ++k[4];
    return 0;
}

static void drop(oxa_af_state* s, uint32_t w) { af_window_drop(s, (uint8_t)(w / 32u), (uint8_t)(w % 32u)); }

/* The lens position k frames back, from the position ring. */
static int32_t lens_back(const oxa_af_state* s, int32_t k, uint32_t w)
{
    const int32_t t = s->frame_count;
    const uint32_t row = t >= k ? (uint32_t)((t - k) % AF_HISTORY_ROWS) : 0u;
    return (int32_t)s->values.lens_history[row * s->grid.window_count + w];
}

void af_window_update_marked(oxa_af_state* s, int32_t p, uint32_t w)
{
    af_sweep_stats* st = &s->sweep;
    const int32_t f = (int32_t)s->values.fv1[w];
    const int32_t state = s->peak.window_state[w], before = st->prev_window_state[w];
    const int second = s->values.fv2 != NULL;

    /* Trend: a window that only rose or only fell for four accumulating frames. */
    if (st->window_trend[w] >= 4 || st->window_trend[w] <= -4) {
        drop(s, w);
        return;
    }

    /* Level: after a turn, a falling window that never rose by a share of the level it started
     * from has no peak on this side. The bar is strict in the first frames of the pass. */
    if (s->search.sweep == 2 && state == -1) {
        int32_t divisor = 68;
        if (s->trigger == 3)
            divisor = 24;
        else if (s->assist_seen)
            divisor = 12;
        else if (s->trigger == 1 || s->trigger == 2)
            divisor = 18;
        const float falloff = af_atan_falloff(st->verify_frames, 0.5f, 0.3f);
        const float bar = (float)st->fv_start[w] * falloff / (float)divisor;
        const int rose = (float)st->fv_rise_max[w] > bar ||
                         (second && (float)st->fv2_rise_max[w] > (float)s->eval.reference_2[w] * falloff / (float)divisor) ||
                         st->fv_rise_max[w] > st->fv_sweep_max[w] / 7;
        if (!rose) {
            drop(s, w);
            return;
        }
    }

    /* Consistency, while the lens keeps its direction: a turn after a rise too small to be a
     * peak is noise on the curve. */
    if (s->windows.direction == s->search.previous_direction && state == -1 && before == 1 &&
        st->fv_rise_max[w] <= f / 96) {
        ++st->turned_count;
        if (!second && af_bit_test(s->windows.masks[AF_MASK_HOLD], w)) {
            af_bit_clear(s->windows.masks[AF_MASK_HOLD], w);
            return;
        }
        drop(s, w);
        return;
    }

    /* Top: in the verification sweep, high in the range, a marked window still at its maximum
     * that rises too steeply for the travel is a highlight, not a peak. A lens that did not move
     * gives no travel to judge by: the window stays. */
    if (s->results->status == QV_OXA_AF_STATUS_VERIFY && !s->windows.peak_seen && !second &&
        p > s->lens_table.position[6] && af_bit_test(s->windows.masks[AF_MASK_MARKED], w) &&
        f == st->fv_sweep_max[w]) {
        const int64_t travel = llabs((int64_t)p - lens_back(s, 2, w));
        if (travel == 0)
            return;
        const float span = (float)llabs((int64_t)s->lens_table.position[9] - s->lens_table.position[1]);
        const float q = 0.8f * span / (float)travel * (float)((int64_t)st->fv_rise[w] + st->fv_prev_rise[w]);
        if ((float)f > q)
            drop(s, w);
    }
}

static void count_share(uint32_t* tally, int32_t x, int32_t m, const int32_t* divisors, int k)
{
    for (int i = 0; i < k; ++i) {
        if (!(x > m / divisors[i]))
            return;
        ++tally[i];
    }
}

void af_window_update(oxa_af_state* s, int32_t p, uint32_t w)
{
    af_sweep_stats* st = &s->sweep;
    const int32_t f = (int32_t)s->values.fv1[w];
    const int second = s->values.fv2 != NULL;
    int32_t* state = &s->peak.window_state[w];
    st->prev_window_state[w] = *state;

    const int64_t d = (int64_t)f - st->fv_prev[w];
    st->fv_prev_rise[w] = st->fv_rise[w];
    st->fv_prev_fall[w] = st->fv_fall[w];
    st->fv_rise[w] = d > 0 ? clamp64(d) : 0;
    st->fv_fall[w] = d < 0 ? clamp64(-d) : 0;
    if (second) {
        const int32_t f2 = (int32_t)s->values.fv2[w];
        const int64_t d2 = (int64_t)f2 - st->fv2_prev[w];
        st->fv2_prev_rise[w] = st->fv2_rise[w];
        st->fv2_rise[w] = d2 > 0 ? clamp64(d2) : 0;
        st->fv2_fall[w] = d2 < 0 ? clamp64(-d2) : 0;
        st->fv2_min[w] = min_i32(st->fv2_min[w], f2);
        st->fv2_max[w] = max_i32(st->fv2_max[w], f2);
        st->fv2_sweep_max[w] = max_i32(st->fv2_sweep_max[w], f2);
        if (st->fv2_rise[w] > 0)
            st->fv2_rise_max[w] = max_i32(st->fv2_rise_max[w], clamp64((int64_t)f2 - st->fv2_min[w]));
    }
    st->fv_max[w] = max_i32(st->fv_max[w], f);
    st->fv_min[w] = min_i32(st->fv_min[w], f);
    st->fv_sweep_max[w] = max_i32(st->fv_sweep_max[w], f);
    const int32_t m = st->fv_sweep_max[w];
    const int32_t rise = st->fv_rise[w], fall = st->fv_fall[w];

    /* The smoothed value: the mean of this frame's and the previous frame's. */
    const int32_t smooth = clamp64(((int64_t)f + st->fv_prev[w]) / 2);
    if (smooth > st->fv_floor[w] && fall > 0)
        st->fv_floor[w] = smooth;
    if (f >= st->fv_floor[w] && smooth < st->fv_floor[w] && st->above_floor_frames[w] < UINT8_MAX)
        ++st->above_floor_frames[w];
    if (rise >= 1 && (int64_t)m - st->fv_floor[w] >= 1)
        st->peak_to_floor[w] = clamp64((int64_t)m - st->fv_floor[w]);
    if (rise > 0)
        st->fv_rise_max[w] = max_i32(st->fv_rise_max[w], clamp64((int64_t)f - st->fv_min[w]));
    if (fall > 0)
        st->fall_max[w] = max_i32(st->fall_max[w], clamp64((int64_t)m - f));
    st->fv_sweep_rise[w] = max_i32(0, clamp64((int64_t)m - st->fv_start[w]));
    st->fv_gain[w] = st->fv_sweep_rise[w];
    st->fv_level[w] = m;
    st->rise_level[w] = m > 0 ? clamp64((int64_t)st->fv_rise_max[w] * 100 / m) : 0;

    /* Rising, falling or flat; the settle flag is clear while the lens is settled. */
    const int32_t* t = s->lens_table.position;
    const int d_now = s->windows.direction;
    const int64_t below = (int64_t)m - f;
    const int good = s->eval.window_class[w] >= 4 || !second;
    int32_t next = 0;
    if ((rise > f / 68 && (float)rise > 0.3f * (float)below) || rise > f / 32 || (rise > f / 18 && rise > below / 8) ||
        rise > f / 8)
        next = 1;
    else if ((fall > f / 82 && good && ((p > t[4] && d_now == -1) || (p < t[7] && d_now == 1))) || fall > f / 32 ||
             fall > f / 18)
        next = -1;
    else if (st->prev_window_state[w] == -1)
        next = fall == 0 && below <= m / 18 ? 0 : (s->windows.peak_seen ? 0 : -1);
    *state = next;
    if (next == 1)
        ++st->rise_count[w];

    const uint32_t status = s->results->status;
    if (status == QV_OXA_AF_STATUS_SWEEP || (s->search.sweep == 2 && s->search.sweep_start_mark))
        st->window_trend[w] += rise < 1 ? -1 : 1;
    else
        st->window_trend[w] = 0;

    (void)af_tally_window_changes(s, w);
    if (af_bit_test(s->windows.masks[AF_MASK_CANDIDATE], w)) {
        af_window_update_marked(s, p, w);
        if (af_bit_test(s->windows.masks[AF_MASK_CANDIDATE], w)) {
            /* Below the ladder's floor a fall is noise. */
            if (next == -1 && m > s->tuning.thresholds[0])
                ++st->falling_count;
            if (!((int64_t)st->fv_max[w] - st->fv_min[w] > st->fv_max[w] / 32))
                ++st->low_count;
        }
    }

    static const int32_t rise_div[3] = {7, 18, 32}, fall_div[4] = {7, 18, 24, 32};
    static const int32_t swing_div[4] = {7, 18, 24, 32};
    count_share(st->rise_tallies, st->fv_rise_max[w], m, rise_div, 3);
    count_share(st->fall_tallies, st->fall_max[w], m, fall_div, 4);
    if (s->search.sweep == 1 && d_now == -1)
        count_share(st->first_fall_tallies, st->fall_max[w], m, fall_div, 4);
    uint32_t swing[4] = {0, 0, 0, 0};
    count_share(swing, clamp64((int64_t)st->fv_max[w] - st->fv_min[w]), st->fv_max[w], swing_div, 4);
    st->range_counts[4] += (int32_t)swing[0];
    st->range_counts[1] += (int32_t)swing[1];
    st->range_counts[2] += (int32_t)swing[2];
    st->range_counts[0] += (int32_t)swing[3];
}

void af_mark_rising_windows(oxa_af_state* s)
{
    const uint32_t n = s->grid.window_count;
    for (uint32_t w = 0; w < n; ++w)
        if (af_bit_test(s->windows.masks[AF_MASK_CANDIDATE], w) && s->sweep.rise_count[w] > 0)
            af_bit_set(s->windows.masks[AF_MASK_RISING], w);
}

int32_t af_classify_scene(oxa_af_state* s, uint32_t n)
{
    const uint32_t* c = s->eval.class_count;
    uint64_t total = 0;
    for (int i = 0; i < AF_CLASSES; ++i)
        total += c[i];
    if (total != n)
        return QV_ERR_ARGUMENT;
    const uint64_t four_fifths = (4ull * n) / 5u, third = n / 3u, quarter = n >> 2;
    const uint64_t low = (uint64_t)c[0] + c[1], high = (uint64_t)c[4] + c[5];
    uint8_t kind;
    if (c[0] == n)
        kind = 0;
    else if (low == n)
        kind = c[0] > four_fifths ? 0 : 1;
    else if (low > four_fifths)
        kind = 1;
    else if (low + c[2] > four_fifths && c[4] == 0 && c[5] == 0)
        kind = 2;
    else if (high > quarter && c[0] == 0 && c[1] == 0)
        kind = 5;
    else if (low < third && high != 0)
        kind = 4;
    else
        kind = 3;
    s->search.scene_kind = kind;
    return 0;
}
