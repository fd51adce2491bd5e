/* The search dispatcher, the frame prologue both sweeps share, and the first sweep.
 *
 * The result's status is the search's state: the sweeps run while it is 1 or 2, the monitor
 * while it is 0, 3 or 4. The first sweep moves the lens in coarse steps while it counts frames
 * with and without a peak side; two frames without hand over to the verification sweep, a side
 * seen turns back or ends on the peak. */

#include <stdlib.h>
#include <string.h>

#include "oxa/af/af_internal.h"


/* P1 + x (P8 - P1), in float. */
static float span_point(const oxa_lens_table* t, float x)
{
    return (float)t->position[1] + x * (float)((int64_t)t->position[8] - t->position[1]);
}

int32_t af_chosen_peak(const oxa_af_state* s, int32_t fallback)
{
    const int32_t c = s->search.chosen_window;
    if (c < 0 || (uint32_t)c >= s->grid.window_count)
        return fallback;
    return s->search.use_second_values && s->values.fv2 != NULL ? s->track.peak2_position[c]
                                                                : s->track.peak_position[c];
}

static void clear_frame_tallies(oxa_af_state* s)
{
    af_sweep_stats* st = &s->sweep;
    memset(st->range_counts, 0, sizeof st->range_counts);
    memset(st->rise_tallies, 0, sizeof st->rise_tallies);
    memset(st->fall_tallies, 0, sizeof st->fall_tallies);
    memset(st->first_fall_tallies, 0, sizeof st->first_fall_tallies);
    memset(st->rise_class_counts, 0, sizeof st->rise_class_counts);
    memset(st->fall_class_counts, 0, sizeof st->fall_class_counts);
    st->flag_hits = st->flag_hits_rise = st->flag_cross_hits = st->class3_hits = 0;
    st->turned_count = st->falling_count = st->low_count = 0;
    memset(s->search.change_counts, 0, sizeof s->search.change_counts);
    af_peak_track* tr = &s->track;
    memset(tr->counts, 0, sizeof tr->counts);
    /* The selected list is the frame's. */
    memset(tr->masks[AF_TRACK_SELECTED], 0, af_mask_words(s->grid.window_count) * sizeof(uint32_t));
    tr->selected_count = 0;
    tr->best_window = -1;
}

/* Step 1 of the prologue: every window's update and search step. */
static void window_loop(oxa_af_state* s, int32_t p)
{
    af_sweep_stats* st = &s->sweep;
    const uint32_t n = s->grid.window_count;
    clear_frame_tallies(s);
    st->fv_p30 = (int32_t)(s->changes.fv1_p30 > INT32_MAX ? INT32_MAX : s->changes.fv1_p30);
    st->fv_p875 = (int32_t)(s->changes.fv1_p875 > INT32_MAX ? INT32_MAX : s->changes.fv1_p875);
    s->windows.prev_lens_position = s->prev_lens_position;
    for (uint32_t w = 0; w < n; ++w) {
        af_window_update(s, p, w);
        af_window_search(s, p, w);
        st->fv_prev[w] = (int32_t)s->values.fv1[w];
        if (s->values.fv2 != NULL)
            st->fv2_prev[w] = (int32_t)s->values.fv2[w];
    }
    int64_t sum = 0, count = 0;
    for (uint32_t w = 0; w < n; ++w)
        if (af_bit_test(s->windows.masks[AF_MASK_CANDIDATE], w)) {
            sum += st->fv_level[w];
            ++count;
        }
    st->reference_level = count != 0 ? (int32_t)(sum / count) : 0;
}

static void direction_and_stop(oxa_af_state* s, int32_t p)
{
    const oxa_lens_table* t = &s->lens_table;
    s->search.previous_direction = s->windows.direction;
    if ((float)p > span_point(t, 0.65f))
        s->search.far_half = 1;
    s->search.direction_hint = af_direction_hint(s, p);
}

int32_t af_direction_hint(const oxa_af_state* s, int32_t p)
{
    const int32_t* t = s->lens_table.position;
    const int32_t top = s->optics.lens_max - s->optics.lens_offset;
    const int64_t two = 2ll * s->windows.coarse_step;
    const uint32_t low_contrast = s->track.counts[AF_COUNT_LOW_START];
    if (p < 0)
        return 0;
    if (p >= t[9] && low_contrast < s->grid.half)
        return 1;
    if (p + two >= top)
        return 1;
    if (s->range_word == 1)
        return p > t[5] ? 0 : -1;
    if (p < t[0] && low_contrast < s->grid.third)
        return -1;
    return p - two > 0 ? 0 : -1;
}

void af_sweep_track(oxa_af_state* s, int32_t p)
{
    int side;
    if (s->windows.direction == -1) {
        side = af_peak_side_backward(s, p);
    } else {
        s->search.peak_side_count = af_peak_side_forward(s, p);
        side = s->search.peak_side_count != 0 || af_peak_side_confirm(s, p, 0);
    }
    if (side) {
        --s->search.trend_count;
        s->windows.peak_seen = 1;
    } else {
        ++s->search.trend_count;
        s->windows.peak_seen = 0;
    }
}

/* The windows' swing and rise support a peak. */
static int peak_accepted(const oxa_af_state* s)
{
    const af_sweep_stats* st = &s->sweep;
    const float c = (float)s->windows.candidate_count;
    const float half = (float)s->grid.half, quarter = (float)s->grid.quarter;
    const float swing24 = (float)st->range_counts[2], swing18 = (float)st->range_counts[1];
    const float rise32 = (float)st->rise_tallies[2];
    const int swing = swing24 > (half < 0.6f * c ? half : 0.6f * c) || swing18 > 0.25f * c;
    const int rise = rise32 > (quarter < 0.5f * c ? quarter : 0.5f * c);
    return swing && rise;
}

static void park(oxa_af_state* s, int32_t position)
{
    s->results->lens_position = position;
    s->results->lens_move = 1;
}

static void step(oxa_af_state* s, int32_t p) { park(s, af_next_lens_position(s, p)); }

static void reverse(oxa_af_state* s) { s->windows.direction = -s->windows.direction; }

/* Idle, or failed when a one-shot trigger has waited long. */
static void end_unfocused(oxa_af_state* s)
{
    const int failed = s->trigger == 1 && 5u * s->trigger_hold > 4u * s->tuning.limit;
    s->results->status = failed ? QV_OXA_AF_STATUS_FAILED : QV_OXA_AF_STATUS_IDLE;
    s->search_conclusive = 0;
    s->search.search_stop = 1;
}

static void end_idle(oxa_af_state* s)
{
    s->results->status = QV_OXA_AF_STATUS_IDLE;
    s->search_conclusive = 0;
    s->search.search_stop = 1;
}

static void focused(oxa_af_state* s)
{
    s->results->status = QV_OXA_AF_STATUS_FOCUSED;
    s->search_conclusive = 1;
}

static void clear_fall_counters(oxa_af_state* s)
{
    const uint32_t n = s->grid.window_count;
    memset(s->sweep.fall_max, 0, n * sizeof(int32_t));
    memset(s->sweep.fv_fall, 0, n * sizeof(int32_t));
}

static void clear_chosen_marks(oxa_af_state* s)
{
    memset(s->track.masks[AF_TRACK_SELECTED], 0, af_mask_words(s->grid.window_count) * sizeof(uint32_t));
    s->track.selected_count = 0;
}

/* Park on the chosen peak, or approach it in fine steps under trigger 3. */
static void settle_on_peak(oxa_af_state* s, int32_t p)
{
    focused(s);
    if (s->trigger == 3)
        af_fine_approach(s, p);
    else
        park(s, af_chosen_peak(s, p));
}

static void decide_zero(oxa_af_state* s, int32_t p)
{
    const int32_t* t = s->lens_table.position;
    const uint32_t n = s->grid.window_count;
    uint32_t* flags = &s->search.search_flags;
    if (s->windows.peak_seen) {
        if (!af_estimate_peak(s, p)) {
            af_sweep_no_peak(s, p);
            return;
        }
        if ((*flags & (AF_SEARCH_FLAG_ESTIMATE_TAKEN | AF_SEARCH_FLAG_REVERSED)) == 0) {
            reverse(s);
            step(s, p);
            *flags = AF_SEARCH_FLAG_REVERSED;
            return;
        }
        const int32_t c = s->search.chosen_window;
        if (c >= 0 && af_bit_test(s->track.masks[AF_TRACK_SELECTED], (uint32_t)c)) {
            const int32_t span18 = (int32_t)(llabs((int64_t)t[8] - t[1]) / 18);
            int turn = 0;
            if (!(s->trigger == 3 && 3u * s->track.selected_count <= s->search.initial_candidate_count)) {
                if (s->sweep.fv_sweep_rise[c] >= span18 && s->eval.window_class[c] < 4)
                    turn = 1;
                else if (af_bit_test(s->windows.masks[AF_MASK_MARKED], (uint32_t)c))
                    turn = 1;
                else if (s->windows.unmarked_candidate_count <= s->grid.third)
                    turn = 1;
            }
            if (turn) {
                clear_chosen_marks(s);
                reverse(s);
                step(s, p);
                return;
            }
            if (s->sweep.window_trend[c] == -2 && s->windows.direction == -1) {
                clear_chosen_marks(s);
                reverse(s);
                step(s, p);
                return;
            }
        }
        settle_on_peak(s, p);
        return;
    }
    const float low_end = (float)t[0] + 0.03f * (float)((int64_t)t[8] - t[0]);
    const float p42 = span_point(&s->lens_table, 0.42f);
    if (((float)p < low_end && s->windows.direction == 1) || s->search.direction_hint == 1) {
        if (*flags == AF_SEARCH_FLAG_FIRST_PASS) {
            reverse(s);
            park(s, p - s->windows.direction * (4 * s->windows.coarse_step) / 3);
            s->search.trend_count = 0;
            *flags &= ~(uint32_t)AF_SEARCH_FLAG_FIRST_PASS;
            clear_fall_counters(s);
            return;
        }
        if (peak_accepted(s)) {
            focused(s);
            s->search.unsuccessful_ends = 0;
        } else {
            end_unfocused(s);
        }
        park(s, s->search.direction_hint == 1 ? p : t[0]);
        return;
    }
    const int beyond = s->windows.direction == 1 ? (float)p < p42 : (float)p >= p42;
    if ((*flags & AF_SEARCH_FLAG_ESTIMATE_TAKEN) != 0 &&
        (beyond || (s->trigger != 3 && (*flags & AF_SEARCH_FLAG_EARLY_END) != 0 &&
                    s->windows.candidate_count > s->grid.half))) {
        if (s->search.previous_chosen < 0) {
            end_idle(s);
            if (s->search.unsuccessful_ends < UINT8_MAX)
                ++s->search.unsuccessful_ends;
            park(s, p);
            return;
        }
        const int32_t c = s->search.previous_chosen;
        park(s, s->search.use_second_saved && s->values.fv2 != NULL ? s->track.prev_peak2_position[c]
                                                                   : s->track.prev_peak_position[c]);
        s->search.chosen_window = -1;
        focused(s);
        return;
    }
    step(s, p);
    *flags &= ~(uint32_t)AF_SEARCH_FLAG_FIRST_PASS;
    *flags |= AF_SEARCH_FLAG_ESTIMATE_TAKEN;
    const af_sweep_stats* st = &s->sweep;
    const float c = (float)s->windows.candidate_count;
    const int many = (float)s->windows.candidate_count >= 0.8f * (float)n ||
                     (s->windows.candidate_count > s->grid.half && (s->trigger == 1 || s->trigger == 2));
    if (many && (float)st->range_counts[2] > 0.3f * c && (float)st->range_counts[0] > 0.5f * c &&
        (float)st->rise_tallies[2] >= 0.3f * c)
        *flags |= AF_SEARCH_FLAG_EARLY_END;
}

void af_sweep_decide(oxa_af_state* s, int32_t p)
{
    const int32_t* t = s->lens_table.position;
    uint32_t* flags = &s->search.search_flags;
    const uint16_t bits = s->search.peak_side_count;
    const int supported = (bits & (AF_SIDE_LOW_END | AF_SIDE_PASSED | AF_SIDE_BEHIND)) != 0;
    if (s->search.search_stop) {
        af_sweep_no_peak(s, p);
        return;
    }
    switch (s->search.trend_count) {
    case 2:
        if (s->search.direction_hint == 1 && s->windows.direction == -1) {
            if (peak_accepted(s))
                focused(s);
            else
                end_idle(s);
            park(s, p);
        } else if (af_next_lens_position(s, p) < 1 && s->windows.direction == 1) {
            if (peak_accepted(s)) {
                focused(s);
                park(s, af_chosen_peak(s, p));
            } else {
                end_unfocused(s);
                park(s, t[1]);
            }
        } else {
            *flags &= ~(uint32_t)AF_SEARCH_FLAG_FIRST_PASS;
            s->results->status = QV_OXA_AF_STATUS_VERIFY;
            step(s, p);
        }
        return;
    case -1:
        if ((*flags & AF_SEARCH_FLAG_ESTIMATE_TAKEN) != 0) {
            if (!af_estimate_peak(s, p)) {
                af_sweep_no_peak(s, p);
            } else if (supported) {
                settle_on_peak(s, p);
            }
            return;
        }
        reverse(s);
        step(s, p);
        af_save_peak_candidates(s);
        return;
    case 1:
        step(s, p);
        return;
    case -2:
        if (supported && s->windows.direction == 1 && p < t[2]) {
            focused(s);
            if (!af_estimate_peak(s, p))
                af_sweep_no_peak(s, p);
            else
                park(s, af_chosen_peak(s, p));
        } else if (s->windows.direction == -1 && s->trigger != 3) {
            if ((*flags & AF_SEARCH_FLAG_RETURN_PASS) != 0) {
                park(s, p);
                if (peak_accepted(s) && s->track.counts[AF_COUNT_TEXTURED] < s->grid.third)
                    focused(s);
                else
                    end_unfocused(s);
            } else {
                reverse(s);
                park(s, p - s->windows.direction * s->windows.coarse_step);
                s->search.trend_count = 0;
                *flags = AF_SEARCH_FLAG_RETURN_PASS;
                clear_fall_counters(s);
                clear_chosen_marks(s);
            }
        }
        return;
    case 0:
        decide_zero(s, p);
        return;
    default:
        return;
    }
}

void af_save_peak_candidates(oxa_af_state* s)
{
    const uint32_t n = s->grid.window_count;
    af_peak_track* tr = &s->track;
    memcpy(tr->prev_peak_position, tr->peak_position, n * sizeof(int32_t));
    if (s->values.fv2 != NULL)
        memcpy(tr->prev_peak2_position, tr->peak2_position, n * sizeof(int32_t));
    s->search.previous_chosen = s->search.chosen_window;
    s->search.use_second_saved = s->search.use_second_values;
}

void af_sweep_restart_windows(oxa_af_state* s)
{
    const uint32_t n = s->grid.window_count;
    af_sweep_stats* st = &s->sweep;
    af_peak_track* tr = &s->track;
    const int second = s->values.fv2 != NULL;
    for (uint32_t w = 0; w < n; ++w) {
        const int32_t f = (int32_t)s->values.fv1[w];
        s->eval.reference_1[w] = (uint32_t)f;
        st->fv_start[w] = f;
        st->fv_sweep_max[w] = f;
        if (second) {
            s->eval.reference_2[w] = s->values.fv2[w];
            st->fv2_sweep_max[w] = (int32_t)s->values.fv2[w];
            st->fv2_rise_max[w] = 0;
        }
        if (s->results->status == QV_OXA_AF_STATUS_VERIFY) {
            const int rose = st->rise_count[w] > 0 && st->fv_rise_max[w] > 0;
            const int fell = st->fall_max[w] > 0 && st->fv_fall[w] > 0;
            st->window_trend[w] = rose ? 2 : fell ? -2 : 0;
        }
        st->fv_prev_sweep_rise[w] = st->fv_rise_max[w];
        st->fv_rise_max[w] = 0;
        st->fall_max[w] = 0;
        st->rise_count[w] = 0;
        st->flag_bits[w] = 1;
        tr->first_sweep_peak[w] = tr->peak_position[w];
        tr->first_sweep_low[w] = tr->peak_low[w];
        tr->first_sweep_high[w] = tr->peak_high[w];
        if (second) {
            tr->first_sweep_peak2[w] = tr->peak2_position[w];
            tr->first_sweep_low2[w] = tr->peak2_low[w];
            tr->first_sweep_high2[w] = tr->peak2_high[w];
        }
    }
    /* Peaks established in the pass just ended are the ones the next pass confirms. */
    const uint32_t words = af_mask_words(n);
    memcpy(tr->masks[AF_TRACK_CONFIRM], tr->masks[AF_TRACK_PEAK], words * sizeof(uint32_t));
    clear_chosen_marks(s);
    s->search.use_second_values = 0;
    st->sweep_start_position = s->results->lens_position;
    memset(s->windows.masks[AF_MASK_RISING], 0, words * sizeof(uint32_t));
    for (int i = 0; i < AF_PEAK_MASKS; ++i)
        memset(s->peak.masks[i], 0, words * sizeof(uint32_t));
    if (s->search.chosen_window >= 0)
        s->search.reference_peak = af_chosen_peak(s, 0);
}

/* A learning sample when the scene is steady, the lens really moved and the scene is bright
 * enough; the verification sweep asks a steadier, brighter scene. */
static void learning_sample(oxa_af_state* s, int32_t p, int verify)
{
    const int steady = verify ? s->search.change_counts[2] < s->grid.third
                              : s->frame_difference_ring[(uint32_t)s->frame_count % 2u] < 14u;
    const int moved = s->trigger != 3 || (int64_t)p - s->prev_lens_position > s->windows.coarse_step;
    const uint32_t bright = s->brightness_ring[(uint32_t)s->frame_count % 4u];
    if (steady && moved && bright >= (verify ? 80u : 50u))
        af_learn_position_sample(s, p);
}

static void prologue(oxa_af_state* s, int32_t p, int verify)
{
    window_loop(s, p);
    if (verify)
        learning_sample(s, p, 1);
    (void)af_classify_scene(s, s->grid.window_count);
    if (!verify)
        learning_sample(s, p, 0);
    direction_and_stop(s, p);
}

void af_search_sweep(oxa_af_state* s, int32_t p)
{
    prologue(s, p, 0);
    af_sweep_track(s, p);
    s->search.search_stop = af_search_stop_check(s, p);
    af_sweep_decide(s, p);
    if (s->windows.peak_seen && s->results->status == QV_OXA_AF_STATUS_SWEEP)
        af_sweep_restart_windows(s);
}

void af_search_verify(oxa_af_state* s, int32_t p)
{
    ++s->sweep.verify_frames;
    prologue(s, p, 1);
    s->search.search_stop = af_search_stop_check(s, p);
    int done = 1;
    if (!s->search.search_stop) {
        if (s->windows.peak_seen)
            s->windows.peak_seen = 0;
        else if (s->search.sweep == 2)
            s->search.sweep_start_mark = 0;
        if (s->windows.direction == -1) {
            done = af_peak_side_backward(s, p);
            if (done && af_verify_reverse_check(s, p)) {
                done = 0;
                s->search.sweep = 2;
                s->windows.peak_seen = 1;
                s->windows.direction = 1;
                if (s->search.direction_hint == 1)
                    af_mark_rising_windows(s);
            }
        } else {
            s->search.peak_side_count = af_peak_side_forward(s, p);
            done = s->search.peak_side_count != 0;
            if (af_peak_side_confirm(s, p, s->search.peak_side_count)) {
                done = 0;
                s->search.sweep = 2;
                s->windows.peak_seen = 1;
                s->windows.direction = -1;
            }
        }
        if (s->windows.peak_seen && !done)
            af_sweep_restart_windows(s);
    }
    if (done) {
        if (!s->search.search_stop)
            (void)af_estimate_peak(s, p);
        af_verify_finish(s, p);
        return;
    }
    park(s, af_next_lens_position(s, p));
}

void af_verify_finish(oxa_af_state* s, int32_t p)
{
    if (s->search.search_stop) {
        af_search_stopped(s, p);
        return;
    }
    settle_on_peak(s, p);
    s->results->lens_move = 1;
}

int32_t af_search_dispatch(struct oxa_statistics_slot* stats, oxa_af_state* s, int32_t p)
{
    switch (s->results->status) {
    case QV_OXA_AF_STATUS_SWEEP:
        if (s->search.search_frames < UINT16_MAX)
            ++s->search.search_frames;
        af_search_sweep(s, p);
        return 0;
    case QV_OXA_AF_STATUS_VERIFY:
        if (s->search.search_frames < UINT16_MAX)
            ++s->search.search_frames;
        af_search_verify(s, p);
        return 0;
    case QV_OXA_AF_STATUS_IDLE:
    case QV_OXA_AF_STATUS_FOCUSED:
    case QV_OXA_AF_STATUS_FAILED:
        (void)af_search_monitor(stats, s, p);
        return 0;
    default:
        return 0;
    }
}
