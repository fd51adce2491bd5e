/* The exposure run.
 *
 * Each frame the run compares the frame's mean level with the metered target level and scales
 * the exposure the frame was taken with by their ratio. The new target total is smoothed (three
 * exponential stages, holding one frame when the direction reverses, so that noise in the level
 * does not make the exposure hunt) and spread over a plan of four frames, so that the sensor,
 * which applies settings with a delay, walks to the target instead of jumping. A frame that does
 * not yet show any step of the last plan is not metered again: its level says nothing about the
 * plan. Convergence is a band in EV with hysteresis, so that a converged exposure stays put
 * until the scene really changes. Manual settings, flash stills and brackets take their own
 * roads; every exposure then goes through the exposure program, the flicker rounding and the
 * sensor units. */

#include "common/saturate.h"
#include "oxa/ae/ae_run.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "oxa/ae/ae_program.h"
#include "oxa/statistics_colour.h"
#include "oxa/statistics_derived.h"

enum { MIN_COUNT = 4, SATURATION_BYTE = 100, STILL_HOLD_US = 200000 };

/* Makernote records of the run. */
enum {
    MKN_TOTAL = 57, MKN_TIME = 58, MKN_ANALOG = 59, MKN_DIGITAL = 27, MKN_APERTURE = 60, MKN_ISO = 61,
    MKN_STATUS = 143, MKN_FLICKER = 127, MKN_TARGETS = 160, MKN_BRACKETS = 159
};

ae_convergence_result ae_convergence(int32_t level, int32_t a, int32_t b, int32_t total, int32_t step,
                                     float threshold, int force)
{
    ae_convergence_result r;
    const int32_t diff = abs(level - (a > 0 ? a : 1));
    float d = log2f((float)level / (float)(a > 0 ? a : 1));
    if (total <= step || diff < 2)
        d = 0.0f;
    else if ((int64_t)total <= 10 * (int64_t)step)
        d = d * (float)total / (10.0f * (float)step);
    else if (diff < 5)
        d = d * (float)diff / 4.0f;
    r.converged = (uint8_t)(total != 0 && threshold >= fabsf(d));
    const int32_t lo = a < b ? a : b, hi = a > b ? a : b;
    if (level > lo && level < hi) {
        r.distance = 0.0f;
        r.converged = 0;
    } else {
        r.distance = d;
    }
    if (force)
        r.converged = 1;
    return r;
}

int32_t ae_exposure_from_ratio(const ae_metering* m, int32_t level, int32_t current)
{
    const float l = (float)(level > 0 ? level : 1);
    float r = (float)m->level_b / l;
    const float capped = fminf(r, 8.0f);
    if (m->lower_knee >= l)
        r = capped;
    else if (m->upper_knee > l)
        r = ((m->upper_knee - l) * capped + (l - m->lower_knee) * r) / (m->upper_knee - m->lower_knee);
    const int32_t t = qv_sat_f64_to_i32((double)current * r);
    return t > 1 ? t : 1;
}

void ae_smoother_reset(ae_state* s, uint32_t slot)
{
    s->slots[slot].stages_used = 0;
    s->slots[slot].trend = 0;
}

int32_t ae_smooth_target(ae_state* s, oxa_statistics_slot* stats, uint32_t slot, int32_t x, int32_t previous)
{
    if (oxa_statistics_frame_get(stats, slot < stats->indices_used ? slot : 0) == NULL)
        return x;
    ae_slot* sl = &s->slots[slot];
    float a = fminf((float)ae_tuning_u16(s, AE_T_SMOOTHING) / 256.0f, 1.1f);
    if (!sl->stages_used) {
        sl->stages[0] = sl->stages[1] = sl->stages[2] = (float)x;
        sl->stages_used = 1;
    }
    const float s0 = a * (float)x + (1.0f - a) * sl->stages[0];
    a *= 0.9f;
    const float s1 = a * s0 + (1.0f - a) * sl->stages[1];
    a *= 0.9f;
    const float s2 = a * s1 + (1.0f - a) * sl->stages[2];
    sl->stages[0] = s0;
    sl->stages[1] = s1;
    sl->stages[2] = s2;
    int32_t out = qv_sat_f64_to_i32(s2);
    int32_t trend = (int32_t)((int64_t)out - previous);
    if ((sl->trend >= 1 && trend < 0) || (sl->trend < 0 && trend >= 1)) {
        out = previous;
        trend = 0;
    }
    sl->trend = trend;
    return out;
}

int32_t ae_update_threshold(ae_state* s, oxa_statistics_slot* stats, uint32_t slot, int32_t target,
                            int window_changed)
{
    ae_slot* sl = &s->slots[slot];
    const qv_oxa_ae_exposure_result* e = &s->exposures[slot];
    const uint32_t window = ae_tuning_u32(s, AE_T_ROI_WINDOW);
    if (!e->converged || window_changed) {
        if (window_changed || fabsf(e->distance_to_convergence) > sl->threshold) {
            sl->threshold = (float)ae_tuning_u16(s, AE_T_CONVERGENCE) / 1000.0f;
            sl->roi_time -= window;
        }
    } else {
        const int recent_roi = (s->features & 4u) && stats->timestamp - sl->roi_time <= window;
        sl->threshold = (float)ae_tuning_u16(s, recent_roi ? AE_T_THRESHOLD_ROI : AE_T_THRESHOLD_CONVERGED) / 1000.0f;
    }
    sl->previous = sl->target;
    sl->target = ae_smooth_target(s, stats, slot, target, sl->previous);
    return sl->target;
}

static int compare_index(const void* a, const void* b)
{
    const qv_oxa_ae_exposure_result* x = (const qv_oxa_ae_exposure_result*)a;
    const qv_oxa_ae_exposure_result* y = (const qv_oxa_ae_exposure_result*)b;
    if (x->exposure == NULL || y->exposure == NULL)
        return 0;
    return (x->exposure_index > y->exposure_index) - (x->exposure_index < y->exposure_index);
}

static int compare_total(const void* a, const void* b)
{
    const qv_oxa_ae_exposure_result* x = (const qv_oxa_ae_exposure_result*)a;
    const qv_oxa_ae_exposure_result* y = (const qv_oxa_ae_exposure_result*)b;
    if (x->exposure == NULL || y->exposure == NULL)
        return 0;
    const int32_t p = x->exposure[0].total_target_exposure, q = y->exposure[0].total_target_exposure;
    return (p > q) - (p < q);
}

qv_oxa_ae_exposure_result* ae_entry_of(ae_state* s, uint32_t slot)
{
    for (uint32_t i = 0; i < AE_EXPOSURES_MAX; ++i)
        if (s->exposures[i].exposure_index == slot)
            return &s->exposures[i];
    return &s->exposures[slot];
}

static void update_damping(ae_state* s, float damping_time)
{
    if (!(damping_time >= 0.0f) || fabsf(damping_time - (float)s->damping_word / 256.0f) <= 0.01f)
        return;
    s->damping_word = (uint32_t)(damping_time * 256.0f);
    const uint32_t length = (uint32_t)(damping_time * 34.0f);
    if (length == 0)
        return;
    for (uint32_t i = 0; i < AE_EXPOSURES_MAX; ++i)
        s->histories[i] = history_resize_u32(s->histories[i], length);
}

static void set_slot_totals(ae_state* s, uint32_t slot, int32_t total)
{
    s->slots[slot].target = s->slots[slot].raw_target = s->slots[slot].previous = total;
}

static void default_exposures(ae_state* s, uint32_t count)
{
    const double base_raw = (double)ae_tuning_u32(s, AE_T_DEFAULT_TIME) * ((double)ae_tuning_u32(s, AE_T_DEFAULT_GAIN) / 65536.0) *
                                ((double)ae_tuning_u32(s, AE_T_DEFAULT_GAIN_2) / 65536.0) +
                            0.5;
    int32_t base = qv_sat_f64_to_i32(base_raw);
    const uint32_t tuned_lower = ae_tuning_u32(s, AE_T_BOUND_LOW), tuned_upper = ae_tuning_u32(s, AE_T_BOUND_HIGH);
    if (s->persisted.last_target != 0) {
        uint64_t lower = tuned_lower, upper = tuned_upper;
        if (count > 1) {
            lower *= 2;
            upper /= 2;
        }
        const uint64_t capped = upper < s->persisted.last_target ? upper : s->persisted.last_target;
        base = (int32_t)(lower <= capped ? capped : lower);
    }
    if (base < 1)
        base = 1;
    uint32_t first = 0;
    if (count % 2 == 1) {
        set_slot_totals(s, 0, base);
        first = 1;
    }
    const uint32_t n = count - first;
    if (n == 0)
        return;
    const float half = (float)(n / 2);
    const float up = log2f((float)tuned_upper / (float)base) / half;
    const float down = log2f((float)base / (float)tuned_lower) / half;
    for (uint32_t k = 0; k < n; ++k) {
        const float e = (k % 2 == 0) ? up : -down;
        const float factor = exp2f(e * (float)(k / 2 + 1));
        set_slot_totals(s, first + k, qv_sat_f64_to_i32((double)base * factor));
    }
}

/* Which step of the last plan of exposure 0 the frame shows; 4 when none. */
static uint32_t applied_plan_step(ae_state* s, const oxa_statistics_slot* stats)
{
    const qv_oxa_ae_exposure_result* e = ae_entry_of(s, 0);
    for (uint32_t j = 0; j < e->plan_length && j < AE_PLAN_MAX; ++j) {
        for (uint32_t i = 0; i < stats->indices_used && i < QV_OXA_STATISTICS_INPUTS_MAX; ++i) {
            const qv_oxa_sensor_exposure* se = stats->inputs[i].sensor_exposure;
            const qv_oxa_exposure_record* x = stats->inputs[i].exposure;
            const qv_oxa_sensor_exposure* ps = &e->sensor_exposure[j];
            const qv_oxa_exposure_parameters* px = &e->exposure[j];
            if (se != NULL && se->fine_integration_time == ps->fine_integration_time &&
                se->coarse_integration_time == ps->coarse_integration_time &&
                se->analog_gain_code == ps->analog_gain_code && se->digital_gain_code == ps->digital_gain_code &&
                (se->coarse_integration_time != 0 || se->analog_gain_code != 0))
                return j;
            if (x != NULL && x->exposure_time_us == px->exposure_time_us && x->analog_gain == px->analog_gain &&
                x->digital_gain == px->digital_gain)
                return j;
        }
    }
    return AE_PLAN_MAX;
}

static int still_hold(ae_state* s, const oxa_statistics_slot* stats, uint32_t frame_kind)
{
    if (frame_kind != 1) {
        s->still_hold_time = 0;
        return 0;
    }
    if (stats == NULL || !(s->features & 8u) || s->still_hold_time >= STILL_HOLD_US)
        return 0;
    s->still_hold_time += (uint32_t)(stats->timestamp - s->previous_timestamp);
    return 1;
}

static uint32_t flash_decide(ae_state* s, oxa_statistics_slot* stats, int32_t target, uint32_t threshold,
                             uint32_t frame_kind, int32_t flash_mode)
{
    int candidate = flash_mode == 1;
    if (flash_mode == 0) {
        candidate = (uint32_t)target > threshold;
        if (!candidate && (s->features & 16u)) {
            ae_frame_view v;
            if (ae_frame_view_get(stats, 0, &v)) {
                int32_t p90 = oxa_statistics_percentile_value(stats, OXA_PERCENTILE_LIST_FRAME, 0.9f, v.positions_luma);
                int32_t p10 = oxa_statistics_percentile_value(stats, OXA_PERCENTILE_LIST_FRAME, 0.1f, v.positions_luma);
                p90 = p90 <= 0 ? 1 : p90;
                p10 = p10 <= 0 ? 1 : p10;
                candidate = (float)p90 / (float)p10 >= 32.0f;
            }
        }
    }
    /* The statistics carry no flash list of the frame, so a still's candidate is never a
     * pre-flash decision (2): it is forced or decided for the still (3). */
    uint32_t state = 0;
    if (candidate)
        state = frame_kind == 1 ? 3u : 1u;
    if (frame_kind != 1) {
        s->flash_counter = 0;
        s->still_hold_time = 0;
    }
    return state;
}

static float linear_between(float x, float x0, float y0, float x1, float y1)
{
    if (x <= x0)
        return y0;
    if (x >= x1)
        return y1;
    return y0 + (x - x0) / (x1 - x0) * (y1 - y0);
}

/* Whether the frame looks clipped: a high share of the extreme bins, unless the histogram is a
 * plain high-contrast one. */
static int saturation_test(ae_state* s, oxa_statistics_slot* stats, uint32_t count)
{
    const float dark = oxa_histogram_range_mean(stats, 1, 98, 1);
    const float mid = oxa_histogram_range_mean(stats, 99, 249, 1);
    const float bright = oxa_histogram_range_mean(stats, 250, 254, 1);
    const float all = dark + mid + bright;
    if ((bright / mid > 3.0f && dark / mid > 3.0f) || (all > 0.0f && (bright + mid) / all > 0.7f))
        return 0;
    if (!ae_entry_of(s, 0)->converged)
        return count >= 2;
    const oxa_statistics_frame* f = oxa_statistics_frame_get(stats, 0);
    const qv_oxa_rgbs_grid* g = stats->inputs[0].rgbs_grid;
    if (f == NULL || f->raw == NULL || g == NULL || g->width == 0 || g->height == 0)
        return count >= 2;
    uint64_t extremes = 0;
    for (uint32_t c = 0; c < 3; ++c)
        if (f->raw->channels[c] != NULL)
            extremes += (uint64_t)f->raw->channels[c][0] + f->raw->channels[c][f->raw_bins - 1];
    const uint64_t cells = (uint64_t)g->width * g->height;
    const float share = (float)extremes / (3.0f * (float)cells);
    if (share > 0.05f)
        return 1;
    if (share == 0.05f || stats->inputs[0].exposure == NULL)
        return count >= 2;
    uint32_t saturated = 0;
    for (uint64_t i = 0; i < cells && saturated < 2; ++i)
        saturated += g->cells[i * QV_OXA_RGBS_CELL_BYTES + 4] > SATURATION_BYTE;
    return saturated >= 2;
}

static void drive_update(qv_oxa_ae_drive_state* d, uint32_t command)
{
    switch (command) {
    case 0:
        d->drive_level = 1000;
        d->drive_status = 2;
        break;
    case 1:
        d->drive_level = 300;
        d->drive_status = 1;
        break;
    case 2:
        d->drive_level = d->drive_level + 10 > 1000 ? 1000 : d->drive_level + 10;
        d->drive_status = 2;
        break;
    case 3:
        d->drive_level = d->drive_level - 10 < 0 ? 0 : d->drive_level - 10;
        d->drive_status = 3;
        break;
    default:
        break;
    }
}

/* Flags of one run. */
typedef struct run_flags {
    int manual_time;
    int manual_gain;
    int spot;
    int window_changed;
    int ev_changed;
    int locked;
    int smooth;
    int plan_enabled;
    uint32_t plan_steps;
    uint32_t step_in_plan;
    int metered;
    int final_locked;
    uint32_t applied;
    uint32_t flash_state;
} run_flags;

static int rect_equal(const qv_oxa_rect* a, const qv_oxa_rect* b)
{
    return a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

static void locked_update(ae_state* s, oxa_statistics_slot* stats, const ae_metering* m, int32_t* target,
                          ae_convergence_result* c, run_flags* f)
{
    if (s->locked_count == 1) {
        const uint32_t sample = (uint32_t)m->level_a;
        const uint32_t window = (uint32_t)((float)s->damping_word / 256.0f * 1e6f);
        history_push_u32(s->histories[0], &sample, stats->timestamp, window, MIN_COUNT);
        history_push_u32(s->histories[0], &sample, stats->timestamp, window, MIN_COUNT);
        f->final_locked = 1;
    }
    const int replace = (c->distance != s->locked_distance && fabsf(s->locked_distance) >= fabsf(c->distance)) ||
                        (c->distance == s->locked_distance &&
                         ((c->distance < 0.0f && *target > s->locked_target) ||
                          (c->distance > 0.0f && *target < s->locked_target)));
    if (replace) {
        s->locked_distance = c->distance;
        s->locked_target = *target;
        s->locked_converged = c->converged;
    } else {
        c->distance = s->locked_distance;
        *target = s->locked_target;
        c->converged = s->locked_converged;
    }
    --s->locked_count;
}

/* The metering road of an odd exposure count: exposure 0's target from the histogram. */
static void meter_exposure(ae_state* s, oxa_statistics_slot* stats, const ae_run_input* in, run_flags* f)
{
    const oxa_statistics_frame* frame = oxa_statistics_frame_get(stats, 0);
    const ae_metering_input mi = {in->priority_mode, in->frame_kind, in->exposure_point, in->exposure_window,
                                  in->ev_shift,      f->smooth,      f->window_changed,  f->locked};
    ae_metering m;
    if (frame == NULL || !ae_meter(s, stats, &mi, &m))
        return;
    f->metered = 1;
    int32_t level = qv_sat_f64_to_i32(frame->weighted_mean + 0.5f);
    ae_frame_view v;
    if (ae_frame_view_get(stats, 0, &v))
        level = qv_sat_f64_to_i32(v.mean + 0.5f);
    if (level == 0)
        level = 1;
    const int32_t current = (int32_t)oxa_statistics_total_exposure_get(stats, 0);
    ae_slot* sl = &s->slots[0];
    qv_oxa_ae_exposure_result* e0 = ae_entry_of(s, 0);
    if (f->locked) {
        const int32_t t = ae_exposure_from_ratio(&m, level, current);
        const ae_convergence_result c = ae_convergence(level, m.level_a, m.level_b, t, s->min_step, sl->threshold, 0);
        if (s->locked_level >= 0 && fabsf(c.distance) > fabsf(s->locked_distance)) {
            m.level_a = m.level_b = s->locked_level;
        } else {
            if (s->locked_level >= 0) {
                const float top = v.total > 0 ? (float)v.bins[v.bin_count - 1] / (float)v.total : 0.0f;
                const float w = top >= 0.05f ? 0.0f : (top <= 0.015f ? 1.0f : 1.0f - (top - 0.015f) / 0.035f);
                const float u = 1.0f - (1.0f - w) * (1.0f - w) * (1.0f - w);
                if (u >= 1.0f)
                    s->locked_level = m.level_a;
                else if (u > 0.0f)
                    s->locked_level = qv_sat_f64_to_i32((float)s->locked_level + u * (float)(m.level_a - s->locked_level));
            } else {
                s->locked_level = m.level_a;
            }
            m.level_a = m.level_b = s->locked_level;
        }
    }
    int32_t target = ae_exposure_from_ratio(&m, level, current);
    s->ring[s->ring_index][AE_RING_TARGET].i = target;
    ae_meter_log(s);
    int force = 0;
    if (target == sl->raw_target) {
        s->equal_ring[s->equal_position] = 1;
        s->equal_position ^= 1;
        force = s->equal_ring[0] && s->equal_ring[1];
    } else {
        s->equal_ring[0] = s->equal_ring[1] = 0;
    }
    ae_convergence_result c = ae_convergence(level, m.level_a, m.level_b, target, s->min_step, sl->threshold, force);
    if (f->locked)
        locked_update(s, stats, &m, &target, &c, f);
    const ae_convergence_result c0 =
        ae_convergence(level, m.level_a, m.level_b, current, s->min_step, sl->threshold, 0);
    if (c0.converged) {
        c = c0;
        target = current;
    }
    if (in->frame_kind == 0 && sl->target >= 1 && current != 0) {
        const int32_t scaled = qv_sat_f64_to_i32((double)level * sl->target / current);
        const ae_convergence_result c1 =
            ae_convergence(scaled, m.level_a, m.level_b, sl->target, s->min_step, sl->threshold, 0);
        if (c1.converged && fabsf(c0.distance) > fabsf(c1.distance)) {
            c = c1;
            target = sl->target;
        }
    }
    if (f->locked && !f->final_locked)
        c.converged = 0;
    e0->distance_to_convergence = c.distance;
    e0->converged = c.converged;
    sl->raw_target = target;
    if (f->smooth) {
        ae_update_threshold(s, stats, 0, target, f->window_changed);
        if (sl->previous == 0 && stats->inputs[0].rgbs_grid != NULL)
            sl->previous = current;
    } else {
        ae_smoother_reset(s, 0);
        sl->previous = sl->target = target;
    }
    for (uint32_t j = 0; j < AE_PLAN_MAX; ++j)
        s->targets[0][j] = (uint32_t)sl->target;
}

static void choose_targets(ae_state* s, oxa_statistics_slot* stats, const ae_run_input* in, run_flags* f)
{
    ae_slot* sl = &s->slots[0];
    qv_oxa_ae_exposure_result* e0 = ae_entry_of(s, 0);
    if (f->manual_time && f->manual_gain) {
        const float gain = in->manual_iso > 0 ? (float)in->manual_iso / (float)s->base_iso : in->manual_analog_gain;
        const int32_t target = qv_sat_f64_to_i32((double)in->manual_exposure_time_us * gain);
        sl->previous = target;
        f->flash_state = in->flash_mode == 1 ? (in->frame_kind == 1 ? 3u : 1u) : 0u;
        e0->distance_to_convergence = 0.0f;
        e0->converged = 1;
        for (uint32_t j = 0; j < AE_PLAN_MAX; ++j)
            s->targets[0][j] = (uint32_t)target;
        return;
    }
    if (in->flash_mode != 2 && still_hold(s, stats, in->frame_kind)) {
        for (uint32_t j = 0; j < AE_PLAN_MAX; ++j)
            s->targets[0][j] = (uint32_t)sl->target;
        f->flash_state = 4;
        return;
    }
    const int no_frame = stats == NULL || stats->indices_used == 0 || stats->inputs[0].exposure == NULL;
    const int plan_not_shown = !no_frame && f->applied == AE_PLAN_MAX && f->step_in_plan != 0 &&
                               in->frame_kind == s->previous_frame_kind &&
                               in->exposure_count == s->previous_exposure_count && !f->ev_changed && !f->spot &&
                               !f->window_changed && !f->locked;
    if (no_frame || plan_not_shown) {
        if (in->frame_kind == 1)
            for (uint32_t i = 0; i < in->exposure_count; ++i)
                for (uint32_t j = 0; j < AE_PLAN_MAX; ++j)
                    s->targets[i][j] = (uint32_t)s->slots[i].raw_target;
        return;
    }
    if (in->exposure_count % 2 == 1)
        meter_exposure(s, stats, in, f);
    if (in->exposure_count > 1)
        ae_bracket_targets(s, stats, f->smooth, in->frame_kind, in->exposure_count);
    f->flash_state = flash_decide(s, stats, (int32_t)s->targets[0][0],
                                  ae_flash_threshold(s, in->frame_kind, in->program_mode), in->frame_kind,
                                  in->flash_mode);
    s->frame_counter = 0;
    f->step_in_plan = 0;
}

static void build_plan(ae_state* s, const run_flags* f, uint32_t count, uint32_t* plan_length)
{
    if (!(f->smooth && f->plan_enabled)) {
        *plan_length = 1;
        return;
    }
    *plan_length = AE_PLAN_MAX;
    const uint32_t first_steps = f->plan_steps + 1 < AE_PLAN_MAX ? f->plan_steps + 1 : AE_PLAN_MAX;
    const uint32_t second_steps = AE_PLAN_MAX - first_steps;
    for (uint32_t i = 0; i < count; ++i) {
        const int64_t S = s->slots[i].previous, first = s->targets[i][0], P = s->slots[i].raw_target;
        /* A plan re-issued part-way holds at the first target instead of running past it. */
        for (uint32_t j = 0; j < first_steps; ++j) {
            const uint32_t reached = f->step_in_plan + j + 1 < first_steps ? f->step_in_plan + j + 1 : first_steps;
            s->targets[i][j] = (uint32_t)(S + (int64_t)reached * (first - S) / first_steps);
        }
        for (uint32_t k = 1; k <= second_steps; ++k)
            s->targets[i][first_steps + k - 1] = (uint32_t)(first + (int64_t)k * (P - first) / second_steps);
    }
}

static void flash_power(ae_state* s, oxa_statistics_slot* stats, const run_flags* f)
{
    if (f->flash_state == 2 && s->flash_counter == 1) {
        int64_t t = s->targets[0][0];
        if (t > s->slots[0].raw_target)
            t = s->slots[0].raw_target;
        if (t > s->held_total)
            t = s->held_total;
        const uint32_t y = oxa_statistics_brightness_filtered_get(stats);
        const float scale = y == 0 ? 1.0f : linear_between((float)y, 100.0f, 0.25f, 3000.0f, 1.0f);
        s->targets[0][0] = (uint32_t)qv_sat_f64_to_i32((double)t * scale);
    }
    s->flashes[0].state = f->flash_state;
    s->flashes[0].power = f->flash_state != 0 ? 100 : 0;
}

static void assemble(ae_state* s, oxa_statistics_slot* stats, const ae_run_input* in, run_flags* f)
{
    const uint32_t count = in->exposure_count;
    drive_update(&s->drive, in->drive_command);
    s->running_frame_id += (f->metered ? f->applied : 0) + 1;
    uint32_t plan_length;
    build_plan(s, f, count, &plan_length);
    uint32_t key = in->frame_kind;
    if (plan_length == 1 && in->frame_kind == 1 &&
        ((!ae_entry_of(s, 0)->converged && f->flash_state == 0) || f->flash_state == 2 || f->flash_state == 4))
        key = 0;
    ae_program prog;
    uint32_t thresholds[3];
    ae_select_program(s, key, in->program_mode, &prog, thresholds);
    ae_apply_time_limits(s, in->sensor_descriptor, in->manual_limits, in->manual_exposure_time_us, &prog);
    ae_apply_gain_limits(s, in->manual_limits, in->manual_iso, in->manual_analog_gain, &prog);
    if ((s->features & 1u) && stats != NULL)
        ae_shorten_for_motion(oxa_statistics_frame_difference_get(stats), &prog);
    flash_power(s, stats, f);
    if (in->ev_shift == 0.0f)
        s->persisted.last_target = s->targets[0][0];

    for (uint32_t i = 0; i < count; ++i) {
        qv_oxa_ae_exposure_result* e = ae_entry_of(s, i);
        ae_slot* sl = &s->slots[i];
        e->plan_length = plan_length;
        for (uint32_t j = 0; j < plan_length; ++j) {
            qv_oxa_exposure_parameters* x = &e->exposure[j];
            memset(x, 0, sizeof *x);
            x->aperture_fn = -1.0f;
            e->plan_frame_ids[j] = s->running_frame_id + j;
            ae_split_exposure(&prog, (int32_t)s->targets[i][j], x);
            ae_clamp_exposure(&prog, x, 0);
            ae_total_exposure(x);
            int locked = 0;
            if (!(f->manual_time && f->manual_gain)) {
                locked = ae_flicker_round(s->result.flicker_mode_used, x, &prog, sl->flicker_time);
                ae_clamp_exposure(&prog, x, locked);
                ae_total_exposure(x);
                sl->flicker_time = x->exposure_time_us;
            }
            if (in->sensor_descriptor != NULL) {
                ae_to_sensor_units(s, in->sensor_descriptor, &prog, s->min_step, f->manual_gain, locked, x,
                                   &e->sensor_exposure[j], (int32_t)s->targets[i][j]);
                ae_total_exposure(x);
            }
            x->iso = qv_sat_f64_to_i32(x->analog_gain * x->digital_gain * (float)s->base_iso + 0.5f);
        }
    }
    for (uint32_t i = count; i < AE_EXPOSURES_MAX; ++i)
        ae_entry_of(s, i)->plan_length = 1;
    qsort(s->exposures, count, sizeof s->exposures[0], compare_total);
    s->result.exposure_count = count;

    if (in->metering_mode == 0 && (in->priority_mode == 1 || in->priority_mode == 2)) {
        s->weight_grid.width = s->weight_grid.height = 2;
        memset(s->weights, 1, 4);
    } else {
        const oxa_exposure_params* ex = s->tuning;
        for (uint32_t g = 0; ex->grids != NULL && g < ex->grid_count; ++g) {
            const oxa_weight_grid* grid = &ex->grids[g];
            if (grid->weights == NULL || grid->index != in->metering_mode ||
                (uint64_t)grid->width * grid->height > s->weights_capacity)
                continue;
            s->weight_grid.width = grid->width;
            s->weight_grid.height = grid->height;
            memcpy(s->weights, grid->weights, (size_t)grid->width * grid->height);
            break;
        }
    }
    s->result.scene_brightness = oxa_statistics_brightness_filtered_get(stats);
    int32_t largest = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (s->exposures[i].exposure[0].total_target_exposure > largest)
            largest = s->exposures[i].exposure[0].total_target_exposure;
    uint32_t flags = 0;
    if (s->flashes[0].state == 0 && (uint32_t)largest >= thresholds[1])
        flags = 1;
    else if (stats != NULL && saturation_test(s, stats, count))
        flags = 2;
    s->result.status_flags = flags;
    if (in->frame_kind != 1) {
        s->status_ring[s->status_position] = flags != 0;
        s->status_position = (s->status_position + 1) % 8;
    }
}

static void log_run(ae_state* s, const ae_run_input* in)
{
    if (s->mkn == NULL)
        return;
    const qv_oxa_exposure_parameters* x = &s->exposures[0].exposure[0];
    qv_mkn_add_record(s->mkn, QV_MKN_FORMAT_S32, MKN_TOTAL, &x->total_target_exposure, 1, NULL);
    qv_mkn_add_record(s->mkn, QV_MKN_FORMAT_S32, MKN_TIME, &x->exposure_time_us, 1, NULL);
    qv_mkn_add_record(s->mkn, QV_MKN_FORMAT_FLOAT, MKN_ANALOG, &x->analog_gain, 1, NULL);
    qv_mkn_add_record(s->mkn, QV_MKN_FORMAT_FLOAT, MKN_DIGITAL, &x->digital_gain, 1, NULL);
    qv_mkn_add_record(s->mkn, QV_MKN_FORMAT_FLOAT, MKN_APERTURE, &x->aperture_fn, 1, NULL);
    qv_mkn_add_record(s->mkn, QV_MKN_FORMAT_S32, MKN_ISO, &x->iso, 1, NULL);
    qv_mkn_add_record(s->mkn, QV_MKN_FORMAT_S32, MKN_STATUS, &s->result.status_flags, 1, NULL);
    const uint8_t flicker[2] = {(uint8_t)in->flicker_mode, (uint8_t)s->result.flicker_mode_used};
    qv_mkn_add_record(s->mkn, QV_MKN_FORMAT_U8, MKN_FLICKER, flicker, 2, NULL);
    qv_mkn_add_record(s->mkn, QV_MKN_FORMAT_U32, MKN_TARGETS, s->targets, in->exposure_count, NULL);
    qv_mkn_add_record(s->mkn, QV_MKN_FORMAT_U32, MKN_BRACKETS, s->bracket_values, in->exposure_count, NULL);
}

static uint32_t feature_bits(const ae_state* s, const int32_t* switches)
{
    uint32_t bits = ae_tuning_u32(s, AE_T_FEATURES);
    for (uint32_t k = 0; switches != NULL && k < 5; ++k) {
        if (switches[k] == 2)
            bits |= 1u << k;
        else if (switches[k] == 1)
            bits &= ~(1u << k);
    }
    return bits;
}

int32_t ae_run_internal(oxa_statistics_slot* given, ae_state* s, const ae_run_input* in)
{
    oxa_statistics_slot* stats = in->frame_kind == 1 ? given : oxa_statistics_primary_slot_get(given);
    if (s != NULL && in->exposure_count > 1)
        s->locked_count = stats != NULL ? -1 : (int32_t)in->exposure_count;
    if (s == NULL || in->exposure_count == 0 || in->exposure_count > AE_EXPOSURES_MAX)
        return QV_ERR_ARGUMENT;
    update_damping(s, in->damping_time);

    run_flags f;
    memset(&f, 0, sizeof f);
    f.manual_time = in->manual_exposure_time_us >= 1;
    f.manual_gain = in->manual_analog_gain >= 1.0f || in->manual_iso > 0;
    /* The statistics carry no spot flag: a point or window alone does not mark a spot frame. */
    f.spot = 0;
    const int has_window = in->exposure_window != NULL;
    const int has_point = in->exposure_point != NULL;
    f.window_changed = has_window != s->had_window || has_point != s->had_point ||
                       (has_window && !rect_equal(in->exposure_window, &s->previous_window)) ||
                       (has_point && (in->exposure_point[0] != s->previous_point[0] ||
                                      in->exposure_point[1] != s->previous_point[1]));
    f.ev_changed = in->ev_shift != s->previous_ev_shift;
    f.locked = s->locked_count >= 1;
    f.smooth = in->frame_kind != 1 && !f.ev_changed && !f.locked;
    const uint8_t plan_byte = ae_tuning_u8(s, AE_T_PLAN);
    f.plan_enabled = (plan_byte & 0x80u) == 0;
    f.plan_steps = plan_byte & 0x7Fu;
    f.step_in_plan = s->frame_counter % (f.plan_steps + 1);

    qsort(s->exposures, AE_EXPOSURES_MAX, sizeof s->exposures[0], compare_index);
    if (stats == NULL)
        default_exposures(s, in->exposure_count);
    s->sequence_counter = 0;
    s->features = feature_bits(s, in->features);
    s->min_step = ae_min_exposure_step(in->sensor_descriptor);
    s->result.flicker_mode_used = ae_flicker_mode(stats, s, in->sensor_descriptor, in->flicker_mode);
    for (uint32_t i = 0; i < AE_EXPOSURES_MAX; ++i)
        for (uint32_t j = 0; j < AE_PLAN_MAX; ++j)
            s->targets[i][j] = (uint32_t)s->slots[i].target;
    f.applied = stats != NULL ? applied_plan_step(s, stats) : AE_PLAN_MAX;
    f.flash_state = s->previous_flash_state;

    choose_targets(s, stats, in, &f);
    assemble(s, stats, in, &f);
    log_run(s, in);

    if (stats != NULL && stats->frame_id != s->previous_frame_id) {
        ++s->frame_counter;
        s->previous_frame_id = stats->frame_id;
    }
    if (stats != NULL)
        s->previous_timestamp = stats->timestamp;
    s->had_point = (uint8_t)has_point;
    s->had_window = (uint8_t)has_window;
    if (has_point) {
        s->previous_point[0] = in->exposure_point[0];
        s->previous_point[1] = in->exposure_point[1];
    }
    if (has_window)
        s->previous_window = *in->exposure_window;
    s->had_sequence = 0;
    s->previous_flash_state = f.flash_state;
    s->previous_frame_kind = in->frame_kind;
    s->previous_ev_shift = in->ev_shift;
    s->previous_exposure_count = in->exposure_count;
    s->had_run = 1;
    return QV_ERR_NONE;
}
