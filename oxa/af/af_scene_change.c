/* Whether the scene has changed against the reference the monitor took after the last search,
 * how sensitive the next search start should be, and whether a change may start a search now.
 *
 * A window counts as marked when its focus value is steady from frame to frame and has moved
 * away from its reference by more than the second step count's share: the scene changed and
 * settled. Most windows marked is a change. A change while the exposure moves, or while many
 * windows are still moving, is vetoed. A change that only scales every window alike, as an
 * exposure step does, re-bases the reference instead of starting a search. */

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "oxa/af/af_internal.h"

static uint32_t second_value(const oxa_af_state* s, uint32_t w)
{
    return s->values.fv2 != NULL ? s->values.fv2[w] : s->values.fv1[w];
}

static uint32_t second_previous(const oxa_af_state* s, uint32_t w)
{
    return s->values.fv2 != NULL ? s->changes.fv2_prev[w] : s->changes.fv1_prev[w];
}

void af_take_reference(oxa_af_state* s)
{
    const uint32_t n = s->grid.window_count;
    af_monitor_ref* m = &s->monitor;
    for (uint32_t w = 0; w < n; ++w) {
        m->ref_first[w] = s->values.fv1[w];
        m->ref_second[w] = second_value(s, w);
        m->ref_weight[w] = s->eval.confidence[w];
    }
    m->ref_exposure = s->total_exposure_ring[(uint32_t)s->frame_count % 5u];
    s->search.ref_brightness = s->brightness_ring[(uint32_t)s->frame_count % 4u];
    s->search.reference_held = 1;
    s->search_conclusive = 0;
    s->search.search_stop = 0;
    m->stable_frames = 0;
    m->quiet_frames = 0;
    m->change_frames = 0;
    m->change_seen = 0;
    m->max_frame_difference = 0;
}

/* (x - y) x k > base for each of the five factors in turn, into the counts at idx. */
/* |w - ref| x k2 > ref into [3], then within it x k3, k4, k5 into [0], [2], [1]. */
static void weight_cascade(uint32_t* counts, float w, float ref, const uint8_t* k)
{
    static const int idx[4] = {3, 0, 2, 1};
    const float d = fabsf(w - ref);
    for (int i = 0; i < 4; ++i) {
        if (!(d * (float)k[i + 1] > ref))
            break;
        ++counts[idx[i]];
    }
}

static int cascade(uint32_t* counts, int64_t x, int64_t y, int64_t base, const uint32_t m[5])
{
    static const int idx[5] = {3, 0, 2, 1, 4};
    int passed = 0;
    for (int i = 0; i < 5; ++i) {
        if (!((x - y) * (int64_t)m[i] > base))
            break;
        ++counts[idx[i]];
        ++passed;
    }
    return passed;
}

/* Every window above the floor changed by the same ratio, as an exposure step changes them. */
static int uniform_change(const oxa_af_state* s)
{
    const uint32_t n = s->grid.window_count;
    float lo = INFINITY, hi = 0.0f;
    uint32_t seen = 0;
    for (uint32_t w = 0; w < n; ++w) {
        const uint32_t v = s->values.fv1[w], r = s->monitor.ref_first[w];
        if (r <= (uint32_t)s->tuning.thresholds[0] || v <= (uint32_t)s->tuning.thresholds[0])
            continue;
        const float q = (float)v / (float)r;
        lo = q < lo ? q : lo;
        hi = q > hi ? q : hi;
        ++seen;
    }
    return seen >= s->grid.half && hi <= 1.3f * lo;
}

/* The scene holds still: the windows' weights are close to the reference (with a second set),
 * or the first and second values moved alike in half the windows without the frames shaking,
 * or nothing marked while three quarters of the windows are steady. */
static int steady_frame(const oxa_af_state* s)
{
    const af_grid* g = &s->grid;
    const af_monitor_ref* m = &s->monitor;
    const uint32_t* wc = m->weight_counts;
    if (s->values.fv2 != NULL && wc[3] <= g->two_thirds && wc[0] <= g->half && wc[2] <= g->third &&
        wc[1] <= g->quarter)
        return 1;
    if (m->rise_counts[2] + m->fall_counts[2] >= g->half && m->second_counts[2] >= g->half &&
        m->max_frame_difference < 65)
        return 1;
    return m->marked_windows == 0 && m->steady_windows >= g->three_quarters &&
           m->rise_counts[4] + m->fall_counts[4] <= g->sixth;
}

/* A one-shot trigger that has waited past its limit on a still scene, or on a bright frame
 * that barely moves, keeps the lens where it is as its result. The monitor only sees a pressed
 * trigger whose search found no peak, so the result is reported as failed, not focused. 1 when
 * it concluded. */
static int trigger_conclusion(oxa_af_state* s, int32_t p, uint32_t b)
{
    (void)b;
    af_monitor_ref* m = &s->monitor;
    if (s->trigger != 1 || s->trigger_hold <= s->tuning.limit)
        return 0;
    const int assist = s->assist_requested != 0;
    if (assist && s->trigger_hold < 31)
        return 0;
    int conclude = m->stable_frames >= 6 || (assist && m->stable_frames != 0);
    if (!conclude) {
        const uint8_t d0 = s->frame_difference_ring[0], d1 = s->frame_difference_ring[1];
        const uint8_t d = s->frame_difference_ring[(uint32_t)s->frame_count % 2u];
        conclude = (float)d > 36.0f / logf((float)s->trigger_hold) && abs((int)d0 - (int)d1) < 7;
    }
    qv_oxa_af_results* r = s->results;
    if (!conclude) {
        r->status = QV_OXA_AF_STATUS_IDLE;
        return 0;
    }
    r->status = QV_OXA_AF_STATUS_FAILED;
    r->lens_position = p;
    r->lens_move = 0;
    s->trigger_hold = 0;
    return 1;
}

/* A large brightness step on a settled scene with the lens towards close focus: the scene was
 * swapped even where the focus values cannot show it yet. */
static int brightness_jump(const oxa_af_state* s, int32_t p, uint32_t b)
{
    const int32_t* t = s->lens_table.position;
    const af_monitor_ref* m = &s->monitor;
    if (!((int64_t)p > (int64_t)t[4] + ((int64_t)t[5] - t[4]) / 3) || s->trigger == 1 ||
        (s->mode != 0 && s->mode != 5) || s->frame_difference_ring[(uint32_t)s->frame_count % 2u] <= 75 ||
        m->stable_frames <= 20)
        return 0;
    float w = af_atan_falloff((int32_t)(b > INT32_MAX ? INT32_MAX : b), 20.0f, 0.05f);
    w = w < 12.0f ? w : 12.0f;
    const uint32_t ref = s->search.ref_brightness;
    const uint32_t limit = (uint32_t)((float)ref / (6.0f / w));
    const uint32_t jump = ref > b ? ref - b : b - ref;
    return jump > limit;
}

/* The last four brightness entries, oldest first, lie on a straight line (steady, or ramping
 * evenly as the exposure or the light moves): both second differences within 1/64 of their
 * mean, at least 1. */
int af_brightness_straight(const oxa_af_state* s)
{
    int64_t y[4], sum = 0;
    for (int i = 0; i < 4; ++i) {
        y[i] = s->brightness_ring[(uint32_t)(s->frame_count - 3 + i) % 4u];
        sum += y[i];
    }
    int64_t tolerance = sum / 256;
    tolerance = tolerance > 1 ? tolerance : 1;
    return llabs(y[2] - 2 * y[1] + y[0]) <= tolerance && llabs(y[3] - 2 * y[2] + y[1]) <= tolerance;
}

/* The change decision is taken once every window has settled; with more than three quarters
 * settled it is taken early, except under continuous focus while the brightness runs on a
 * straight line (nothing then says the scene was swapped, and a moving scene is let settle);
 * on a bright scene it is taken whatever the count. */
int af_change_decision_due(const oxa_af_state* s, uint32_t brightness)
{
    const uint32_t n = s->grid.window_count, steady = s->monitor.steady_windows;
    if (steady == n || brightness > 300u)
        return 1;
    return steady > s->grid.three_quarters && (s->trigger != 3 || !af_brightness_straight(s));
}

int af_scene_change_check(oxa_af_state* s, int32_t p, float* sensitivity)
{
    const uint32_t n = s->grid.window_count;
    const af_grid* g = &s->grid;
    const int32_t* t = s->lens_table.position;
    const int32_t* ladder = s->tuning.thresholds;
    af_monitor_ref* m = &s->monitor;
    const uint8_t* k = s->tuning.step_counts;
    memset(m->rise_counts, 0, sizeof m->rise_counts);
    memset(m->fall_counts, 0, sizeof m->fall_counts);
    memset(m->second_counts, 0, sizeof m->second_counts);
    memset(m->weight_counts, 0, sizeof m->weight_counts);
    m->fall_outside_windows = 0;
    m->unchanged_windows = 0;
    m->steady_windows = 0;
    m->marked_windows = 0;
    m->strongest_window = -1;
    const uint8_t d = s->frame_difference_ring[(uint32_t)s->frame_count % 2u];
    m->max_frame_difference = d > m->max_frame_difference ? d : m->max_frame_difference;

    /* Sensitivity of the next start. */
    float sens = 1.0f;
    const uint32_t b = s->brightness_ring[(uint32_t)s->frame_count % 4u];
    if ((s->trigger == 1 || s->trigger == 2) && b < 80u && s->trigger_hold != 0 && !s->assist_requested)
        sens *= 2.0f;
    else
        sens *= 2u * s->trigger_hold < s->tuning.limit ? 1.2f : 2.0f;
    if (m->quiet_frames != 0)
        sens *= m->quiet_gain;
    *sensitivity = sens;

    const uint32_t* D = s->trigger == 3 ? s->tuning.limits_2 : s->tuning.limits_1;
    uint32_t strongest = (uint32_t)ladder[4];
    for (uint32_t w = 0; w < n; ++w) {
        const int64_t v = s->values.fv1[w], ref = m->ref_first[w];
        /* Below the floor both before and now: noise, no evidence either way. */
        if (v <= ladder[0] && ref <= ladder[0]) {
            ++m->steady_windows;
            continue;
        }
        uint32_t mult[5];
        const int steep = p >= t[4] || v >= ladder[5];
        for (int i = 0; i < 5; ++i)
            mult[i] = steep ? (i == 0 ? 4u * k[0] : k[i]) : (i < 3 ? k[2] : k[i]);
        const int rose = cascade(m->rise_counts, v, ref, v, mult);
        uint32_t fall_mult[5];
        for (int i = 0; i < 5; ++i)
            fall_mult[i] = steep ? k[i] : (i < 3 ? k[2] : k[i]);
        const int fell = cascade(m->fall_counts, ref, v, ref, fall_mult);
        if (fell == 5 && !af_bit_test(s->windows.masks[AF_MASK_CANDIDATE], w))
            ++m->fall_outside_windows;
        if ((uint32_t)v > strongest) {
            strongest = (uint32_t)v;
            m->strongest_window = (int32_t)w;
        }
        const int64_t u = second_value(s, w), u_prev = second_previous(s, w);
        const int64_t ref_u = m->ref_second[w];
        if (llabs(u - ref_u) * k[0] > ref_u) {
            ++m->second_counts[2];
            if (llabs(u - ref_u) * k[2] > ref_u)
                ++m->second_counts[4];
        }
        if (s->values.fv2 != NULL)
            weight_cascade(m->weight_counts, s->eval.confidence[w], m->ref_weight[w], k);
        /* Steady this frame: the change of the second set under its share of the level. */
        const float wf = s->trigger == 3 ? af_atan_falloff((int32_t)(u > INT32_MAX ? INT32_MAX : u), 12.0f, 0.0833f)
                                         : af_atan_falloff((int32_t)(u > INT32_MAX ? INT32_MAX : u), 20.0f, 0.05f);
        const double bar = floor((double)u * wf * sens) / (double)(D[0] != 0 ? D[0] : 1u);
        const int64_t change = llabs(u - u_prev);
        /* A window within twice the floor shows noise only, which moves it by a good part of its
         * value: no motion to wait for. */
        if ((double)change < bar || v <= 2 * (int64_t)ladder[0]) {
            ++m->steady_windows;
            /* Steady and away from its reference by more than the second share. */
            if (rose >= 2 || fell >= 2) {
                af_bit_set(s->windows.masks[AF_MASK_CANDIDATE], w);
                af_bit_set(s->windows.masks[AF_MASK_MARKED], w);
                ++m->marked_windows;
            }
        } else {
            ++m->unchanged_windows;
        }
    }

    const uint32_t marked = m->marked_windows;
    const uint32_t stable_before = m->stable_frames;
    if (steady_frame(s) && m->stable_frames < UINT32_MAX)
        ++m->stable_frames;
    if (trigger_conclusion(s, p, b))
        return 0;

    int change = 0;
    if (af_change_decision_due(s, b) &&
        ((float)marked > 0.8f * (float)n || (marked > g->two_thirds && s->trigger != 3) ||
         (s->trigger == 1 && marked > g->half && b < 80u && !s->assist_requested && n >= 9) ||
         (marked >= g->two_thirds && n >= 9 && p > t[6] && m->fall_counts[4] > g->quarter)))
        change = 1;
    if (change && uniform_change(s)) {
        /* The exposure moved, not the scene: the values scale alike. */
        af_take_reference(s);
        return 0;
    }
    if (!change && brightness_jump(s, p, b)) {
        m->change_seen = 1;
        change = 1;
    }
    if (change) {
        ++m->change_frames;
    } else {
        m->change_frames = 0;
        if (m->quiet_frames < UINT32_MAX)
            ++m->quiet_frames;
    }
    if (m->stable_frames == stable_before && m->stable_frames < 6)
        m->stable_frames = 0;
    const float lq = m->quiet_frames != 0 ? logf((float)m->quiet_frames) / (s->trigger == 3 ? 2.6f : 2.0f) : 1.0f;
    m->quiet_gain = lq < 1.0f ? 1.0f : lq > 2.5f ? 2.5f : lq;

    /* Unsuccessful ends are forgotten once they are eight frames old. */
    if (s->search.unsuccessful_ends != 0) {
        if (++m->unsuccessful_age > 8) {
            s->search.unsuccessful_ends = 0;
            m->unsuccessful_age = 0;
        }
    } else {
        m->unsuccessful_age = 0;
    }
    return change;
}

uint32_t af_ring_spread(const int32_t* ring, const uint32_t* idx, uint32_t n)
{
    uint32_t best = 0;
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = i + 1; j < n; ++j) {
            const int64_t diff = llabs((int64_t)ring[idx[j]] - ring[idx[i]]);
            if ((uint64_t)diff > best)
                best = diff > UINT32_MAX ? UINT32_MAX : (uint32_t)diff;
        }
    return best;
}

/* The centre window's rises of the first and the second value are under 4/3 of the marking's
 * shares (divisors D3 and D4). */
static int centre_settled(const oxa_af_state* s, uint32_t c)
{
    const uint32_t* D = s->trigger == 3 ? s->tuning.limits_2 : s->tuning.limits_1;
    const uint32_t d3 = (3u * D[2]) >> 2, d4 = (3u * D[3]) >> 2;
    const int64_t v = s->values.fv1[c];
    if (!((int64_t)s->changes.fv1_delta[c] < v / (d3 != 0 ? d3 : 1u)))
        return 0;
    if (s->values.fv2 == NULL)
        return 1;
    return (int64_t)s->changes.fv2_delta[c] < (int64_t)s->values.fv2[c] / (d4 != 0 ? d4 : 1u);
}

int32_t af_search_vetoes(oxa_af_state* s, int32_t p)
{
    af_monitor_ref* m = &s->monitor;
    const af_grid* g = &s->grid;
    uint32_t veto = 0;
    const int32_t e = s->total_exposure_ring[(uint32_t)s->frame_count % 5u];
    const int32_t limit = (int32_t)((float)e * (s->trigger == 1 ? 0.018f : 0.01f));
    const uint32_t time_limit = s->trigger == 3 ? s->tuning.percent_2 : s->tuning.percent_1;
    static const uint32_t five[5] = {0, 1, 2, 3, 4};
    const int32_t exposure_time = s->exposure_time_ring[(uint32_t)s->frame_count % 5u];
    const int checks = s->trigger != 1 || s->assist_seen || s->assist_requested;
    if (checks && (abs(s->total_exposure_delta) > limit ||
                   s->frame_difference_ring[(uint32_t)s->frame_count % 2u] > 14 ||
                   ((uint32_t)abs(exposure_time) > time_limit &&
                    (af_ring_spread(s->total_exposure_ring, five, 5) > (uint32_t)limit ||
                     af_ring_spread(s->exposure_time_ring, five, 5) != 0))))
        veto |= 1u;
    const uint32_t n = g->window_count;
    const uint32_t* candidates = s->windows.masks[AF_MASK_CANDIDATE];
    const int32_t* t = s->lens_table.position;
    /* Windows falling away from their reference outside the searched set: the subject left. */
    if (s->trigger != 1 && n >= 9 && 5u * m->marked_windows <= 4u * n) {
        const uint32_t fell = m->fall_counts[4], outside = m->fall_outside_windows;
        if ((fell >= g->third && fell < g->half && outside >= g->fifth) || (fell >= g->half && outside >= g->quarter))
            veto |= 2u;
    }
    /* The strongest window is not searched while the lens is towards close focus. */
    if (m->strongest_window >= 0 && !af_bit_test(candidates, (uint32_t)m->strongest_window) &&
        (float)p > (float)t[1] + 0.42f * (float)((int64_t)t[8] - t[1]))
        veto |= 4u;
    if (m->unchanged_windows > g->fifth && m->change_frames < 10)
        veto |= 8u;
    /* Near infinity with most windows ending the last sweep at their peak. */
    if (s->trigger == 3 && p < t[3]) {
        const uint32_t on_peak = s->track.counts[AF_COUNT_PEAK_NEAR];
        const uint32_t b = s->brightness_ring[(uint32_t)s->frame_count % 4u];
        const uint32_t light = 2u * s->tuning.count > 80u ? 2u * s->tuning.count : 80u;
        if (on_peak > g->two_thirds || (on_peak >= g->half && on_peak <= g->two_thirds && b < light))
            veto |= 16u;
    }
    const int16_t c = s->centre_window;
    if (c >= 0 && s->trigger != 1 && n >= 9) {
        if (m->change_frames < 6 && !af_bit_test(candidates, (uint32_t)c))
            veto |= 32u;
        else if (m->change_frames >= 6 && !af_bit_test(candidates, (uint32_t)c) && centre_settled(s, (uint32_t)c)) {
            /* The change has lasted: a centre window that no longer rises joins the search. */
            af_bit_set(s->windows.masks[AF_MASK_CANDIDATE], (uint32_t)c);
            af_bit_set(s->windows.masks[AF_MASK_MARKED], (uint32_t)c);
            ++m->marked_windows;
            ++s->windows.candidate_count;
        }
        uint32_t out = 0;
        for (int i = 0; i < 4; ++i)
            out += s->centre_windows[i] < n && !af_bit_test(candidates, s->centre_windows[i]);
        if ((m->change_frames < 6 && out != 0) || (m->change_frames >= 6 && out >= 2))
            veto |= 64u;
    }
    s->search.search_veto = veto;
    return 0;
}
