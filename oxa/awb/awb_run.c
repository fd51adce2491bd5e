/* The white-balance run: modes, rate gate, temporal filter and output.
 *
 * A fresh estimate is costly and noisy, so it is refreshed at a tuned rate only (or at once for
 * a still and after a change of mode) and filtered over the time constant: the ISP then follows
 * the scene smoothly. Between estimates the run still reports the filtered point, and the
 * distance from convergence says how much the recent estimates disagree with each other. Manual
 * modes bypass the estimators: a preset or manual range narrows the main estimate and is its
 * fallback, a picked image position or the calibrated point replaces it. Flash frames (the
 * store's second slot) mix their own estimate with the history by how much of their light the
 * flash gave. */

#include <math.h>
#include <string.h>

#include "oxa/awb/awb.h"
#include "oxa/statistics_colour.h"

enum {
    STATUS_NONE = 0,
    STATUS_ESTIMATED = 1,
    STATUS_MIDPOINT = 2,
    MODE_AUTO = 0,
    MODE_MANUAL_RANGE = 8,
    MODE_PICK = 9,
    MODE_CALIBRATED = 12,
    /* Picked positions run from 0 to 8191 on both axes whatever the grid size. The value is 2 to
       the power 13 and must match the shift by 13 in awb_pick_white_point. */
    POSITION_SPACE = 8192,
    FRAME_KIND_STILL = 1
};

static const float ramp_start = 0.4f;
static const float damping_step = 0.01f;

/* Block words of the preset ranges by mode (0: none). */
static uint32_t preset_word(uint32_t mode)
{
    /* Each entry is the block word of the lower kelvin bound, and the word after it holds the
       upper one. Mode 1 gives word 77, so the defaults yield 5000 to 7000 K; modes 8, 9 and 12
       have no preset because the run handles them itself. */
    static const uint8_t words[15] = {0, 77, 79, 81, 83, 85, 87, 89, 0, 0, 91, 93, 0, 95, 97};
    return mode < 15 ? words[mode] : 0;
}

/* Scans from the picked cell to the right and downwards for the first usable cell. On failure out
   is left as it was, and the caller falls back to the automatic path. */
int32_t awb_pick_white_point(awb_state* s, oxa_statistics_slot* stats, const int32_t* position, awb_point* out)
{
    const qv_oxa_rgbs_grid* g = stats->inputs[0].rgbs_grid;
    if (g == NULL || g->cells == NULL)
        return QV_ERR_ARGUMENT;
    if (position[0] < 0 || position[0] >= POSITION_SPACE || position[1] < 0 || position[1] >= POSITION_SPACE)
        return QV_ERR_ARGUMENT;
    const uint32_t floor = awb_dark_floor(s, stats);
    /* The range check above keeps the index below the grid width: position 4096 on a 64-cell row
       gives 4096 * 64 / 8192 = 32, and 8191 gives 63. */
    const uint64_t x0 = ((uint64_t)position[0] * g->width) >> 13;
    const uint64_t y0 = ((uint64_t)position[1] * g->height) >> 13;
    /* Every row restarts at x0, so cells to the left of the picked column or above the picked row
       are never considered. */
    for (uint64_t y = y0; y < g->height; ++y)
        for (uint64_t x = x0; x < g->width; ++x) {
            const uint8_t* v = g->cells + (y * g->width + x) * QV_OXA_RGBS_CELL_BYTES;
            const uint32_t G = ((uint32_t)v[0] + v[3]) >> 1;
            /* G must exceed an unsigned floor, so it is at least 1 and the two divisions below
               cannot divide by zero. */
            if (v[4] <= s->block[AWB_W_SATURATION_MAX].u && v[1] > floor && v[2] > floor && G > floor) {
                out->r = (float)v[1] / (float)G;
                out->b = (float)v[2] / (float)G;
                return QV_ERR_NONE;
            }
        }
    return QV_ERR_GENERAL;
}

static int32_t range_midpoint(const awb_state* s, const uint32_t* range, awb_point* out)
{
    /* A range of {0, 0} means that none was requested. out is written on success only, which lets
       callers try the midpoint first and keep their own value otherwise. */
    if ((range[0] == 0 && range[1] == 0) || !s->tables_ready)
        return QV_ERR_ARGUMENT;
    *out = awb_bracket_point(s, awb_cct_index(s, (range[0] + range[1]) / 2u));
    return QV_ERR_NONE;
}

static uint32_t window_us(float seconds)
{
    const float w = seconds * 1e6f;
    /* Converting a float beyond the uint32_t range is undefined, so the result is capped at
       0xFFFFFF00, the largest float below 2^32. The negated test also sends NaN to 0. */
    return !(w > 0.0f) ? 0u : (w >= 4294967040.0f ? 0xFFFFFF00u : (uint32_t)w);
}

/* Both histories receive the same point and time window, since smooth() measures one against the
   other. last_push_time is the origin from which rate_gate counts elapsed time, so a point must
   not be pushed without updating it. */
static void push_estimate(awb_state* s, oxa_statistics_slot* stats, uint32_t frame_kind, awb_point p)
{
    const float v[2] = {p.r, p.b};
    const uint32_t w = window_us(awb_time_constant(s, frame_kind));
    history_push_float(s->white_history, v, stats->timestamp, w, (int32_t)s->block[AWB_W_HISTORY_PUSH_COUNT].u);
    history_push_float(s->second_history, v, stats->timestamp, w, 1);
    s->last_push_time = stats->timestamp;
}

static void clear_histories(awb_state* s)
{
    history_reset_float(s->white_history, NULL);
    history_reset_float(s->second_history, NULL);
}

static void apply_damping(awb_state* s, float damping)
{
    /* The negated comparison rejects NaN as well as negative values. Changes under 0.01 s are
       ignored to avoid resizing the history on every run: after 2.0, a request for 2.005 does
       nothing. */
    if (!(damping >= 0.0f) || fabsf(damping - s->last_damping) < damping_step || damping > 60.0f)
        return;
    /* All the time constants take the same value, so awb_time_constant no longer depends on the
       frame kind after this. */
    for (int w = AWB_W_TIME_CONSTANT_0; w <= AWB_W_TIME_CONSTANT_OTHER; ++w)
        s->block[w].f = damping;
    /* Uses the same 34 samples per second as the sizing in awb_init: 0.5 s gives 17 samples, and 0
       s still keeps one. */
    const float n = roundf(34.0f * damping);
    s->white_history = history_resize_float(s->white_history, n < 1.0f ? 1u : (uint32_t)n);
    s->last_damping = damping;
}

/* The second-slot mix: a flash frame's own point against the history. */
static void second_slot_mix(awb_state* s, oxa_statistics_slot* stats, const uint32_t* range, awb_point* out)
{
    float h[2] = {s->result.accurate_r_per_g, s->result.accurate_b_per_g};
    history_output_float(s->white_history, h);
    /* The calibrated point stands in for the frame when there are too few grey candidates or the
       first estimate fails. */
    awb_point frame = s->calibrated;
    awb_point first;
    if (s->candidates.count >= s->block[AWB_W_MIN_GREY_POINTS].u &&
        awb_first_estimate(s, stats, &first) == QV_ERR_NONE) {
        awb_log(s, QV_MKN_FORMAT_FLOAT, AWB_MKN_SECOND_SLOT_ESTIMATE, &first, 2);
        frame = awb_gamut_pull(s, first);
        awb_log(s, QV_MKN_FORMAT_FLOAT, AWB_MKN_FRAME_POINT_GAMUT, &frame, 2);
    }
    awb_location at;
    if ((range[0] != 0 || range[1] != 0) && awb_locate(s, frame, &at) == QV_ERR_NONE) {
        const uint32_t a = awb_cct_index(s, range[0]), b = awb_cct_index(s, range[1]);
        /* The bracket is clamped to the indices of the requested range: with a = 10 and b = 20,
           bracket 5 becomes 10 and 25 becomes 20. A reversed range collapses to a. Entry i + 1 is
           read below, so i must stay below the last table entry. */
        uint32_t i = at.bracket < a ? a : at.bracket;
        i = i > b ? (b > a ? b : a) : i;
        const awb_entry* e = s->lights[0].entries;
        /* The corners go round the outer band between entries i and i + 1, along the C side and
           back along the D side. The first light-source set is used whatever the scene brightness. */
        const geom_point quad[4] = {{e[i].points[AWB_PT_C].r, e[i].points[AWB_PT_C].b, 0.0f},
                                    {e[i + 1].points[AWB_PT_C].r, e[i + 1].points[AWB_PT_C].b, 0.0f},
                                    {e[i + 1].points[AWB_PT_D].r, e[i + 1].points[AWB_PT_D].b, 0.0f},
                                    {e[i].points[AWB_PT_D].r, e[i].points[AWB_PT_D].b, 0.0f}};
        /* The hull is built in this stack buffer, so it must not outlive the block and is not
           passed to geom_polygon_free. */
        uint8_t memory[GEOM_HULL_BLOCK_SIZE(4)];
        geom_polygon* poly = geom_convex_hull_create(quad, 4, 1, memory, 0);
        if (poly != NULL) {
            const geom_point q = {frame.r, frame.b, 0.0f};
            geom_point n = q;
            float d = 0.0f;
            uint32_t inside = 0;
            geom_polygon_nearest(poly, &q, &n, &d, &inside);
            frame.r = n.x;
            frame.b = n.y;
        }
        awb_log(s, QV_MKN_FORMAT_FLOAT, AWB_MKN_FRAME_POINT_GAMUT, &frame, 2);
    }
    const float f = awb_light_ratio_weight(s, stats);
    /* f = 1 takes the frame alone and f = 0 the history alone; with f = 0.25, a frame ratio of 0.8
       and a history ratio of 0.4 the result is 0.5. The mix is not pushed, so flash light does not
       enter the histories. */
    out->r = f * frame.r + (1.0f - f) * h[0];
    out->b = f * frame.b + (1.0f - f) * h[1];
    awb_log(s, QV_MKN_FORMAT_FLOAT, AWB_MKN_HISTORY_POINT, h, 2);
    awb_log(s, QV_MKN_FORMAT_FLOAT, AWB_MKN_FRAME_POINT, &frame, 2);
    awb_log(s, QV_MKN_FORMAT_FLOAT, AWB_MKN_LIGHT_RATIO_WEIGHT, &f, 1);
}

/* The rate gate: whether this run refreshes the estimate. */
static int rate_gate(awb_state* s, oxa_statistics_slot* stats, uint32_t frame_kind, uint32_t mode)
{
    if (frame_kind == FRAME_KIND_STILL)
        return 1;
    /* Points gathered under another mode would pull the new mode's filtered output, so the
       histories are emptied. The first run is exempt because it has no previous mode, and its
       histories may just have been seeded. */
    if (s->run_count != 0 && mode != s->previous_mode) {
        s->rate_accumulator = 0;
        clear_histories(s);
        return 1;
    }
    /* Microseconds between estimates, rounded: a rate of 3 gives 333333. guard_block keeps the
       rate word from being 0. */
    const uint64_t period = (uint64_t)(1e6 / (double)s->block[AWB_W_RUN_RATE].u + 0.5);
    /* Time is counted from the last push, not the last run. If the gate opens but nothing gets
       pushed, the origin stays put and the next run tries again. A timestamp that goes backwards
       counts as no time. */
    const uint64_t elapsed = stats->timestamp > s->last_push_time ? stats->timestamp - s->last_push_time : 0;
    const uint64_t total = s->rate_accumulator + elapsed;
    /* A rate above 2000000 rounds the period to 0; leaving here keeps the modulo below from
       dividing by zero. */
    if (period == 0 || total < period)
        return 0;
    /* The excess is carried over so that the average rate holds: a total of 400000 against a
       period of 333333 leaves 66667, and the next estimate is due 266666 us after the push. */
    s->rate_accumulator = total % period;
    return 1;
}

/* Smoothing and distance from convergence of a run that did not report its estimate as is. */
static float smooth(awb_state* s, awb_point* accurate)
{
    float h[2] = {accurate->r, accurate->b};
    history_output_float(s->white_history, h);
    accurate->r = h[0];
    accurate->b = h[1];
    float o[2] = {h[0], h[1]};
    /* The two-sample history gives the most recent level. The spread of the long history around
       that level, averaged over both ratios, is the measure of disagreement. */
    history_output_float(s->second_history, o);
    float dev[2] = {0.0f, 0.0f};
    history_mean_abs_deviation_float(s->white_history, o, dev);
    const float d = 0.5f * (dev[0] + dev[1]);
    const float lo = s->block[AWB_W_CONVERGED_DEVIATION].f, hi = s->block[AWB_W_DIVERGED_DEVIATION].f;
    if (d >= hi)
        return 1.0f;
    if (d <= lo)
        return 0.0f;
    /* Linear between the two limits: lo = 0.01, hi = 0.05 and d = 0.02 give 0.25. If hi is not
       above lo, any number d has already met one of the tests, so the divisor is positive. */
    return (d - lo) / (hi - lo);
}

static void log_output(awb_state* s)
{
    const oxa_history* h = s->white_history;
    if (h != NULL && s->mkn != NULL) {
        const uint32_t n = h->valid < h->length ? h->valid : h->length;
        float samples[2 * 256];
        const uint32_t m = n < 256 ? n : 256;
        for (uint32_t i = 0; i < m; ++i) {
            /* The history stores all R/G samples first and the B/G samples from index length on;
               the record interleaves them as pairs, at most 256. */
            samples[2 * i] = h->samples_float[i];
            samples[2 * i + 1] = h->samples_float[h->length + i];
        }
        awb_log(s, QV_MKN_FORMAT_FLOAT, AWB_MKN_HISTORY, samples, 2 * m);
        const int32_t count = (int32_t)h->count, valid = (int32_t)h->valid;
        awb_log(s, QV_MKN_FORMAT_S32, AWB_MKN_HISTORY_COUNT, &count, 1);
        awb_log(s, QV_MKN_FORMAT_S32, AWB_MKN_HISTORY_VALID, &valid, 1);
    }
    /* Logs four consecutive floats starting at this field, so the accurate and final ratios must
       remain adjacent in the result structure. */
    awb_log(s, QV_MKN_FORMAT_FLOAT, AWB_MKN_POINTS, &s->result.accurate_r_per_g, 4);
    awb_log(s, QV_MKN_FORMAT_FLOAT, AWB_MKN_DISTANCE, &s->result.distance_from_convergence, 1);
    awb_log(s, QV_MKN_FORMAT_U32, AWB_MKN_CCT, &s->result.cct, 1);
}

int32_t awb_run_internal(oxa_statistics_slot* stats, void* state, uint32_t frame_kind, uint32_t mode,
                         const uint32_t* manual_cct_range, const int32_t* manual_white_point, float damping_time)
{
    awb_state* s = (awb_state*)state;
    if (s == NULL)
        return QV_ERR_ARGUMENT;
    /* Without statistics nothing in the state changes and the call does not count as a run; it is
       accepted only before the first counted run. */
    if (stats == NULL)
        return s->run_count == 0 ? QV_ERR_NONE : QV_ERR_ARGUMENT;

    awb_point accurate = {1.0f, 1.0f};
    float distance = 0.0f;
    uint32_t range[2] = {0, 0};
    uint32_t status = STATUS_NONE;
    const uint32_t preset = preset_word(mode);
    if (preset != 0) {
        range[0] = s->block[preset].u;
        range[1] = s->block[preset + 1].u;
    } else if (mode == MODE_MANUAL_RANGE && manual_cct_range != NULL) {
        range[0] = manual_cct_range[0];
        range[1] = manual_cct_range[1];
    }

    int manual_done = 0;
    if (mode == MODE_PICK && manual_white_point != NULL) {
        manual_done = awb_pick_white_point(s, stats, manual_white_point, &accurate) == QV_ERR_NONE;
    } else if (mode == MODE_CALIBRATED) {
        if (s->gamut != NULL)
            awb_calibrated_update(s, stats);
        /* A ratio of 1 is the initial value from gamut_setup and is taken as no calibration. The
           mode then becomes a 5500 to 6500 K range, with 6000 K as its midpoint. */
        if (fabsf(s->calibrated.r - 1.0f) <= 1e-6f || fabsf(s->calibrated.b - 1.0f) <= 1e-6f) {
            range[0] = 5500;
            range[1] = 6500;
        } else {
            accurate = s->calibrated;
            manual_done = 1;
        }
    }

    /* A supplied white point seeds the histories and removes the start ramp. The push also sets
       last_push_time to now, so unless the frame is a still, this first run normally stays behind
       the rate gate and reports the seed through smooth(). */
    if (s->run_count == 0 && stats->white_point != NULL) {
        clear_histories(s);
        const awb_point wp = {stats->white_point->values[0], stats->white_point->values[1]};
        push_estimate(s, stats, frame_kind, wp);
        s->ramp_length = 0;
    } else if (s->run_count == 0) {
        s->ramp_length = s->block[AWB_W_RAMP_RUNS].u;
    }
    apply_damping(s, damping_time);

    const int second_slot =
        mode != MODE_CALIBRATED && stats->frame_kind_count != 0 && stats->frame_kinds != NULL &&
        (stats->frame_kinds[0].code == 2 || stats->frame_kinds[0].code == 3);
    /* This branch comes before the manual one, so on a flash frame the mix overwrites even a
       successfully picked point. */
    if (second_slot) {
        awb_collect_candidates(s, stats);
        second_slot_mix(s, stats, range, &accurate);
    } else if (!manual_done) {
        if (rate_gate(s, stats, frame_kind, mode)) {
            awb_point first;
            /* A uniform scene has no hull but is a fine grey: the count decides. */
            awb_collect_candidates(s, stats);
            const int enough = s->candidates.count >= s->block[AWB_W_MIN_GREY_POINTS].u;
            if (enough && awb_first_estimate(s, stats, &first) == QV_ERR_NONE) {
                awb_point main_point;
                float q = -1.0f;
                /* awb_main_estimate sets q to 0.01 before anything can fail. A failed main
                   estimate therefore counts as a weak one in the history test below, given the
                   default limit of 0.2. */
                if (awb_main_estimate(s, stats, first, range, frame_kind, &main_point, &q) == QV_ERR_NONE) {
                    const float w = s->block[AWB_W_MAIN_WEIGHT].f;
                    accurate.r = w * main_point.r + (1.0f - w) * first.r;
                    accurate.b = w * main_point.b + (1.0f - w) * first.b;
                } else if (range_midpoint(s, range, &accurate) != QV_ERR_NONE) {
                    accurate = first;
                }
                awb_log(s, QV_MKN_FORMAT_FLOAT, AWB_MKN_MAIN_BLEND, &accurate, 2);
                awb_refine(s, stats, &accurate);
                status = STATUS_ESTIMATED;
                /* Temporal filter: a weak estimate gives way to the filtered history. */
                if (mode == MODE_AUTO && s->previous_mode == MODE_AUTO && q != -1.0f &&
                    q < s->block[AWB_W_LOW_CONFIDENCE].f &&
                    s->white_history->valid > s->block[AWB_W_MIN_HISTORY_SAMPLES].u) {
                    float h[2] = {accurate.r, accurate.b};
                    history_output_float(s->white_history, h);
                    accurate.r = h[0];
                    accurate.b = h[1];
                    /* The negative sign marks in the log that the history replaced the estimate; q
                       is not used for anything else afterwards. */
                    q = -q;
                }
                awb_log(s, QV_MKN_FORMAT_FLOAT, AWB_MKN_CONFIDENCE, &q, 1);
                /* Pushed after the substitution, so a weak estimate never enters the histories
                   itself; the filtered point goes in instead. */
                push_estimate(s, stats, frame_kind, accurate);
            } else if (range_midpoint(s, range, &accurate) == QV_ERR_NONE) {
                status = STATUS_MIDPOINT;
            }
        }
        awb_log(s, QV_MKN_FORMAT_U32, AWB_MKN_STATUS, &status, 1);
        /* An estimated still and a range midpoint are reported unsmoothed with distance 0. Every
           other outcome, including a still whose estimate failed, takes the filtered history. */
        const int as_estimated = status != STATUS_NONE && (frame_kind == FRAME_KIND_STILL || status == STATUS_MIDPOINT);
        if (!as_estimated)
            distance = smooth(s, &accurate);
    }

    const uint32_t cct = (uint32_t)oxa_cct_from_chromaticity(stats, accurate.r, accurate.b);
    const uint32_t n = s->ramp_length;
    const uint32_t c = s->run_count;
    /* Moves the reported distance from 0.4 towards the measured one over the first n runs: with n
       = 4, c = 2 and a measured 0.1 it reports 0.25. c < n also guarantees that n is not 0. */
    if (c < n)
        distance = c == 0 ? ramp_start : ramp_start + (float)c / (float)n * (distance - ramp_start);
    /* Works on the point already pushed, so the adjustment reaches only the final ratios and does
       not feed back into the histories. */
    const awb_point final_point = awb_final_adjustment(s, stats, accurate, cct);

    s->result.accurate_r_per_g = accurate.r;
    s->result.accurate_b_per_g = accurate.b;
    s->result.final_r_per_g = final_point.r;
    s->result.final_b_per_g = final_point.b;
    s->result.cct = cct;
    s->result.distance_from_convergence = distance;
    log_output(s);
    /* Counted last because the seeding, ramp and mode-change tests above need the number of runs
       completed before this one. */
    ++s->run_count;
    s->previous_mode = mode;
    return QV_ERR_NONE;
}
