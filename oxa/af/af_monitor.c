/* Between searches: the monitor watches the focused (or unfocused) scene and starts the next
 * search, continues a planned fine approach, parks the lens in low light and gives up after
 * repeated searches without a peak.
 *
 * The scene counts as changed while the monitor holds no reference of it: at start-up, after a
 * reset (a new one-shot trigger, a new focus region) and when a search has ended. A search
 * that ends leaves its reference, so a scene that gave no peak is not searched again until
 * something resets the search. */

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "oxa/af/af_internal.h"
#include "oxa/statistics_store.h"

static uint32_t brightness(const oxa_af_state* s) { return s->brightness_ring[(uint32_t)s->frame_count % 4u]; }

int32_t af_coarse_step_base(const oxa_af_state* s)
{
    const int32_t* t = s->lens_table.position;
    const float range = (float)((int64_t)s->optics.lens_max - s->optics.lens_offset);
    float span = (float)((int64_t)t[9] - t[1]);
    if (span < 0.1667f * range)
        span = truncf(0.1667f * range);
    if (span >= 0.4f * range)
        span = truncf(0.4f * range);
    const uint8_t* k = s->tuning.scaled_limits;
    uint32_t divisor;
    if (s->trigger == 3)
        divisor = s->search.unsuccessful_ends != 0 ? ((uint32_t)k[0] + k[1]) >> 1 : k[1];
    else if (s->trigger == 0 && s->search.unsuccessful_ends == 0)
        divisor = k[0];
    else
        divisor = k[2];
    const int32_t step = af_round(span / (float)(divisor != 0 ? divisor : 1u));
    /* A small lens range still steps. */
    return step > 1 ? step : 1;
}

/* The first step of a new search: the base step scaled by the frame's weight. */
static int32_t first_step(oxa_af_state* s, float sensitivity)
{
    const int32_t* t = s->lens_table.position;
    const float w = af_step_weight(s->trigger, s->windows.direction);
    const float c1 = s->values.confidence;
    const float v = c1;
    s->windows.coarse_step = af_coarse_step_base(s);
    const int32_t base = s->windows.coarse_step;
    int32_t x;
    if (s->values.fv2 == NULL) {
        x = (int32_t)(1.35f * (float)base);
    } else if (c1 > 0.0f) {
        float y = (float)base;
        if (w > v)
            y = (float)af_round((float)base / ((v + (w - v) * 0.5f) / w));
        else if (v > w && s->trigger == 3) {
            const float q = 1.0f / ((w + (v - w) * 0.5f) / w);
            y = (float)af_round((float)base * (q > 0.65f ? q : 0.65f));
        }
        x = (int32_t)(y * sqrtf(sensitivity));
    } else {
        x = (int32_t)(2.0f * (float)base);
    }
    const int32_t most = (int32_t)(2.0f * (float)base);
    const int32_t least = (int32_t)(0.024f * (float)((int64_t)t[9] - t[0]));
    x = x < most ? x : most;
    return x > least ? x : least;
}

void af_search_start(oxa_af_state* s, int32_t p)
{
    const uint32_t n = s->grid.window_count, words = af_mask_words(n);
    const int32_t range = s->optics.lens_max - s->optics.lens_offset;
    const int second = s->values.fv2 != NULL;
    af_sweep_stats* st = &s->sweep;
    af_peak_track* tr = &s->track;
    memset(s->peak.peak, 0, n * sizeof(int32_t));
    for (uint32_t w = 0; w < n; ++w) {
        const int32_t f = (int32_t)s->values.fv1[w];
        s->eval.reference_1[w] = (uint32_t)f;
        s->candidates.reference_values[w] = (uint32_t)f;
        st->fv_start[w] = st->fv_prev[w] = st->fv_max[w] = st->fv_min[w] = st->fv_sweep_max[w] = f;
        st->fv_floor[w] = f;
        if (second) {
            const int32_t f2 = (int32_t)s->values.fv2[w];
            s->eval.reference_2[w] = (uint32_t)f2;
            st->fv2_prev[w] = st->fv2_max[w] = st->fv2_min[w] = st->fv2_sweep_max[w] = f2;
            tr->peak2_position[w] = tr->first_sweep_peak2[w] = tr->prev_peak2_position[w] = p;
            tr->peak2_low[w] = tr->first_sweep_low2[w] = 0;
            tr->peak2_high[w] = tr->first_sweep_high2[w] = range;
        }
        tr->peak_position[w] = tr->first_sweep_peak[w] = tr->prev_peak_position[w] = p;
        tr->peak_low[w] = tr->first_sweep_low[w] = 0;
        tr->peak_high[w] = tr->first_sweep_high[w] = range;
        st->flag_bits[w] = 1;
        st->peer_index[w] = -1;
    }
    int32_t* const cleared[] = {st->fv_rise,     st->fv_fall,        st->fv_prev_rise, st->fv_prev_fall,
                                st->fv_rise_max, st->fv_prev_sweep_rise, st->fv_sweep_rise, st->rise_count,
                                st->fall_max,    st->peak_to_floor,  st->window_trend, st->prev_window_state,
                                st->fv2_rise,    st->fv2_fall,       st->fv2_prev_rise, st->fv2_rise_max,
                                s->peak.window_state};
    for (size_t i = 0; i < sizeof cleared / sizeof cleared[0]; ++i)
        memset(cleared[i], 0, n * sizeof(int32_t));
    memset(st->above_floor_frames, 0, n);
    memset(tr->fit_valid, 0, n);
    for (int i = 0; i < AF_TRACK_MASKS; ++i)
        memset(tr->masks[i], 0, words * sizeof(uint32_t));
    for (int i = 0; i < AF_PEAK_MASKS; ++i)
        memset(s->peak.masks[i], 0, words * sizeof(uint32_t));
    tr->start_count = 0;
    tr->selected_count = 0;
    tr->best_window = -1;
    tr->peak_position_min = INT32_MAX;
    tr->peak_position_max = INT32_MIN;

    /* Every window with a focus value takes part. */
    uint32_t* candidates = s->windows.masks[AF_MASK_CANDIDATE];
    memset(candidates, 0, words * sizeof(uint32_t));
    memset(s->windows.masks[AF_MASK_HOLD], 0, words * sizeof(uint32_t));
    memset(s->windows.masks[AF_MASK_RISING], 0, words * sizeof(uint32_t));
    uint16_t count = 0;
    for (uint32_t w = 0; w < n; ++w)
        if (s->values.fv1[w] != 0 || s->mode == 5) {
            af_bit_set(candidates, w);
            ++count;
        }
    if (s->mode == 5) {
        memset(s->windows.masks[AF_MASK_MARKED], 0, words * sizeof(uint32_t));
        for (uint32_t w = 0; w < n; ++w)
            af_bit_set(s->windows.masks[AF_MASK_MARKED], w);
        s->search.initial_candidate_count = (uint16_t)n;
    }
    s->windows.candidate_count = count;

    af_search_state* q = &s->search;
    q->sweep = 1;
    q->trend_count = 0;
    q->search_flags = AF_SEARCH_FLAG_FIRST_PASS;
    st->verify_frames = 0;
    q->search_stop = 0;
    q->direction_hint = 0;
    s->search_conclusive = 0;
    q->previous_direction = 0;
    q->use_second_values = 0;
    q->use_second_saved = 0;
    q->chosen_window = -1;
    q->previous_chosen = -1;
    q->reference_peak = 0;
    q->estimate_count = 0;
    q->sweep_start_mark = 1;
    q->recheck_count = 0;
    q->search_frames = 0;
    q->start_lens_position = p;
    st->sweep_start_position = p;
    s->windows.peak_seen = 0;
    s->state_counters[0] = 0;
    s->state_counters[1] = 0;
    s->results->converged = 0;
    s->results->status = QV_OXA_AF_STATUS_SWEEP;
    s->results->lens_move = 1;
}

/* Low light: the lens goes to the infinity position in four steps. */
static void low_light_park(oxa_af_state* s, int32_t p)
{
    qv_oxa_af_results* r = s->results;
    const int32_t* t = s->lens_table.position;
    if (p <= t[1] + 4) {
        r->lens_position = p;
        r->lens_move = 0;
    } else {
        s->search.fine_steps_left = 4;
        s->search.fine_step = (p - t[1]) / 4;
        r->lens_position = p - s->search.fine_step;
        r->lens_move = 1;
        s->windows.direction = 1;
    }
    if (r->status != QV_OXA_AF_STATUS_FAILED)
        r->status = QV_OXA_AF_STATUS_IDLE;
}

/* No bracket to judge by: a scene that jumped or an exposure step. */
static int scene_jumped(const oxa_af_state* s)
{
    const uint32_t d = s->frame_difference_ring[(uint32_t)s->frame_count % 2u];
    const float e = fabsf((float)s->total_exposure_delta);
    const float r = (float)s->total_exposure_ring[(uint32_t)s->frame_count % 5u];
    return d >= 76u || e > 0.08f * r;
}

static float age_gain(int32_t age) { return age > 1 ? fmaxf(1.0f, logf((float)age)) : 1.0f; }

static void next_recheck(af_search_state* q)
{
    if (q->recheck_count < UINT8_MAX)
        ++q->recheck_count;
}

/* Windows that turned while the lens still travels to its last position: wait for it, but no
 * longer than three settle times after the command. */
static int lens_arriving(const struct oxa_statistics_slot* stats, const oxa_af_state* s, int32_t p)
{
    if (s->trigger == 3 || af_windows_consistent(s))
        return 0;
    const uint64_t wait = s->optics.settle_time_per_step * 3u;
    const int later = stats != NULL && stats->timestamp > s->lens_command_time + wait;
    const int64_t moved = llabs((int64_t)p - s->prev_lens_position);
    return !later && moved >= (s->windows.coarse_step >> 1);
}

/* The prediction figures of a full verification from the bracket (ages a, b, fraction f). */
static af_prediction full_prediction(const oxa_af_state* s, uint8_t a, uint8_t b, float f)
{
    const float g = age_gain(a > b ? a : b);
    af_prediction c = {a, b, f, 0.24f * g, 0.18f * g, 0.12f, 0.35f};
    if (s->trigger == 3)
        return c;
    const uint32_t n = s->grid.window_count, w = (uint32_t)s->search.chosen_window;
    const int32_t t = s->frame_count;
    const uint32_t sa = t > a - 1 ? (uint32_t)((t - a) % AF_HISTORY_ROWS) : 0u;
    const uint32_t sb = t > b - 1 ? (uint32_t)((t - b) % AF_HISTORY_ROWS) : 0u;
    const float d = fabsf((float)s->values.lens_history[sa * n + w] - (float)s->values.lens_history[sb * n + w]);
    const float step = (float)(s->windows.coarse_step > 1 ? s->windows.coarse_step : 1);
    const float r1 = fmaxf(1.0f, d * f / step), r2 = fmaxf(1.0f, d / (2.0f * step));
    const float q = r1 * r2 > 1.5f ? 1.5f : r1 * r2;
    const int32_t e_now = s->total_exposure_ring[(uint32_t)t % 5u];
    float e = 0.0f;
    if (e_now > 0) {
        const int32_t m = (a < b ? a : b) < 5 ? (a < b ? a : b) : 4;
        const int32_t i = t - m >= 0 ? (t - m) % 5 : 0;
        e = fabsf((float)e_now - (float)s->total_exposure_ring[i]) / (float)e_now;
    }
    c.drop_limit = 0.24f * g * q + e;
    c.rise_limit = 0.18f * g * q + e;
    c.spread_scale = 0.15f;
    c.share = s->mode == 5 ? 0.5f : 0.35f;
    return c;
}

/* After a search: focus values that agree with what the frames around the lens position predict
 * become the reference; otherwise the search restarts. Returns 1 when the frame ends waiting for
 * the lens. */
static int verify(const struct oxa_statistics_slot* stats, oxa_af_state* s, int32_t p)
{
    af_search_state* q = &s->search;
    q->unsuccessful_ends = 0;
    if (q->chosen_window < 0) {
        af_take_reference(s);
        return 0;
    }
    if (lens_arriving(stats, s, p)) {
        s->results->converged = 0;
        return 1;
    }
    next_recheck(q);
    uint8_t a, b;
    float f;
    int changed;
    if (af_history_bracket(s, p, q->recheck_count, &a, &b, &f)) {
        const af_prediction c = full_prediction(s, a, b, f);
        changed = af_focus_prediction_check(s, p, &c);
    } else {
        changed = scene_jumped(s);
    }
    if (changed)
        af_reset_search(s);
    else
        af_take_reference(s);
    return 0;
}

/* After a step of a planned approach: the values must still fit the frames around the lens. */
static void verify_approach(oxa_af_state* s, int32_t p)
{
    af_search_state* q = &s->search;
    q->unsuccessful_ends = 0;
    uint8_t a = 1, b = 1;
    float f = 0.0f;
    int found = 0;
    if (p != s->prev_lens_position) {
        next_recheck(q);
        found = af_history_bracket(s, p, q->recheck_count, &a, &b, &f);
    }
    for (uint32_t w = 0; w < s->grid.window_count; ++w)
        (void)af_tally_window_changes(s, w);
    int changed;
    if (found && q->fine_step < s->windows.coarse_step) {
        const float g = age_gain(a < b ? a : b);
        const af_prediction c = {a, b, f, 0.24f * g, 0.15f * g, 0.10f, 0.35f};
        changed = af_focus_prediction_check(s, p, &c);
    } else {
        changed = scene_jumped(s);
    }
    if (changed)
        af_reset_search(s);
}

int32_t af_search_monitor(struct oxa_statistics_slot* stats, oxa_af_state* s, int32_t p)
{
    qv_oxa_af_results* r = s->results;
    const int32_t* t = s->lens_table.position;
    af_search_state* q = &s->search;
    if (p == 0 || p == s->optics.lens_max) {
        r->lens_position = t[1];
        r->lens_move = 1;
        return 0;
    }
    if (q->fine_steps_left >= 2 && s->trigger == 3) {
        af_fine_approach_step(s, p);
        if (s->search_conclusive && q->chosen_window >= 0)
            verify_approach(s, p);
        return 0;
    }
    const int32_t ret = af_classify_scene(s, s->grid.window_count);
    int given_up = 0;
    if (s->trigger == 3) {
        q->fine_steps_left = 0;
        const uint32_t b = brightness(s), count = s->tuning.count;
        if (b >= count || r->status != QV_OXA_AF_STATUS_IDLE) {
            const uint32_t light = 2u * count > 80u ? 2u * count : 80u;
            if (b < light) {
                if (q->low_light_hold) {
                    if (4u * b > 5u * q->ref_brightness)
                        q->low_light_hold = 0;
                } else if (q->unsuccessful_ends >= s->tuning.constant_2) {
                    q->low_light_hold = 1;
                    q->ref_brightness = b;
                    q->unsuccessful_ends = 0;
                }
            } else {
                q->low_light_hold = 0;
            }
        } else {
            q->low_light_hold = 1;
            q->ref_brightness = b;
            q->unsuccessful_ends = 0;
        }
        if (q->unsuccessful_ends > s->tuning.constant_2) {
            s->search_conclusive = 1;
            r->status = QV_OXA_AF_STATUS_FAILED;
            q->unsuccessful_ends = 0;
            given_up = 1;
        }
    }
    if (s->search_conclusive) {
        if (verify(stats, s, p))
            return ret;
        q->search_running = 0;
    } else if (q->search_running && q->fine_steps_left < 2) {
        /* A search that ended without a peak leaves its last frame as the reference: only a
         * change after it starts the next. One cut short by a moving exposure judged nothing:
         * the next search starts once the exposure holds. */
        (void)af_search_vetoes(s, p);
        if ((q->search_veto & 1u) != 0)
            q->reference_held = 0;
        else
            af_take_reference(s);
        q->search_running = 0;
    }
    if (s->trigger_done && s->trigger == 1)
        return ret;
    if (q->low_light_hold || given_up) {
        low_light_park(s, p);
        return ret;
    }
    float sensitivity = 1.0f;
    if (!q->reference_held) {
        (void)af_search_vetoes(s, p);
        if ((q->search_veto & 1u) != 0)
            return ret;
    } else {
        if (!af_scene_change_check(s, p, &sensitivity))
            return ret;
        if (s->monitor.change_seen)
            q->search_veto = 0;
        else
            (void)af_search_vetoes(s, p);
        if (s->monitor.change_frames == 0 || (q->search_veto & 0x7Fu) != 0)
            return ret;
    }

    /* Start a search: towards close focus from the low part of the span, else towards far. */
    const float span = (float)((int64_t)t[8] - t[1]);
    const float s35 = (float)t[1] + 0.35f * span, s65 = (float)t[1] + 0.65f * span;
    if ((float)p <= s35) {
        q->start_above_mid = p >= t[6];
        q->far_half = 0;
        s->windows.direction = -1;
    } else if (q->unsuccessful_ends != 0 && !s->monitor.change_seen && (float)p <= s65 && q->far_half != 1) {
        q->start_above_mid = 1;
        q->far_half = 0;
        s->windows.direction = -1;
    } else {
        q->start_above_mid = 1;
        s->windows.direction = 1;
        q->far_half = (float)p > s65;
    }
    const int32_t x = first_step(s, sensitivity);
    r->lens_position = p - s->windows.direction * x;
    af_search_start(s, p);
    q->reference_held = 1;
    q->search_running = 1;
    return ret;
}
