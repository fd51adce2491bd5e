/* The exposure program and the sensor's units.
 *
 * A target total exposure (time x gain) is spread along a tuned path: exposure time first up to
 * the first knee, then gain up to the first knee gain, time again to the second knee, gain to
 * the second knee gain, and finally time and gain together up to their maxima. Longer times
 * cost motion blur, higher gains cost noise; the knees are where one becomes dearer than the
 * other. Under mains light the time is rounded to whole flicker periods so that every row of a
 * rolling-shutter frame integrates the same amount of light; the gain makes up the difference.
 * The result is then quantised to the sensor's lines, pixel periods and gain codes, keeping the
 * product as close to the target as the codes allow. */

#include "common/saturate.h"
#include "oxa/ae/ae_program.h"

#include <math.h>
#include <string.h>

#include "oxa/ae/ae_flicker.h"
#include "oxa/statistics_derived.h"

/* Builds and quantises an exposure in stages that share two records. An ae_program is a copy of a
   tuned table that the time, gain and motion functions narrow in place, keeping its knees in the
   order ae_split_exposure relies on. The exposure parameters then carry time, gains and total from
   the split through clamping and flicker rounding to ae_to_sensor_units, which replaces them with
   what the codes give. Beside this, ae_flicker_mode settles the mode ae_flicker_round works with
   and keeps a ring of past answers in the persisted state. */
#define Q16 65536.0f

/* Exposure conditions of the flicker detector: enough light to see banding, times short
 * enough to show it. */
#define FLICKER_MIN_TOTAL 7916.35f
#define FLICKER_MAX_TIME_US 100000

static uint32_t umin(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}

static uint32_t umax(uint32_t a, uint32_t b)
{
    return a > b ? a : b;
}

static void copy_program(ae_program* out, uint32_t* thresholds, const oxa_exposure_program* p,
                         const oxa_flash_threshold* t)
{
    /* The order has to match the AE_PROG_ indices by which w is read. Working on a copy lets the
       limit functions change the program without touching the tuned table. */
    const uint32_t w[AE_PROG_WORDS] = {p->min_exposure_time_us, p->knee1_exposure_time_us, p->knee2_exposure_time_us,
                                       p->max_exposure_time_us, p->frame_time_us,          p->max_frame_time_us,
                                       p->min_analog_gain,      p->max_analog_gain,        p->knee1_gain,
                                       p->knee2_gain,           p->min_digital_gain,       p->max_digital_gain};
    memcpy(out->w, w, sizeof w);
    if (thresholds != NULL) {
        thresholds[0] = t->auto_flash_exposure;
        thresholds[1] = t->status_exposure;
        thresholds[2] = t->word_2;
    }
}

/* The first program is the fallback and is copied even without a selector, so it must exist. The
   first usable entry that matches both kind and mode wins. The return value is the size of the
   selector table, not the program chosen. */
uint32_t ae_select_program(const ae_state* s, uint32_t frame_kind, uint32_t program_mode, ae_program* program,
                           uint32_t* thresholds)
{
    copy_program(program, thresholds, &s->programs[0], &s->thresholds[0]);
    for (uint32_t i = 0; s->selector != NULL && i < s->selector_count; ++i) {
        const oxa_program_selector* e = &s->selector[i];
        const uint32_t index = e->program_index;
        /* program_index counts from 1, so 3 picks programs[2]. An entry with 0 or an index past
           program_count is passed over and the search goes on. */
        if (e->frame_kind != frame_kind || e->program_mode != program_mode || index == 0 || index > s->program_count)
            continue;
        copy_program(program, thresholds, &s->programs[index - 1], &s->thresholds[index - 1]);
        break;
    }
    return s->selector_count;
}

uint32_t ae_flash_threshold(const ae_state* s, uint32_t frame_kind, uint32_t program_mode)
{
    ae_program p;
    uint32_t t[3];
    ae_select_program(s, frame_kind, program_mode, &p, t);
    return t[0];
}

static uint32_t units_to_time(const qv_exc_sensor_descriptor* d, uint16_t coarse, uint16_t fine)
{
    uint32_t t = 0;
    qv_exc_sensor_units_to_exposure_time(d, coarse, fine, &t);
    return t;
}

/* Later sources override earlier ones: the tuned values, the caller's limits, a manual time, then
   what the sensor makes of the frame time. The knees come last because they have to fit the final
   minimum and maximum. */
void ae_apply_time_limits(const ae_state* s, const qv_exc_sensor_descriptor* desc,
                          const qv_oxa_ae_manual_limits* limits, int32_t manual_time, ae_program* p)
{
    uint32_t* w = p->w;
    if (limits != NULL) {
        if (limits->min_exposure_time_us > 0)
            w[AE_PROG_MIN_TIME] = (uint32_t)limits->min_exposure_time_us;
        if (limits->max_exposure_time_us > 0)
            w[AE_PROG_MAX_TIME] = (uint32_t)limits->max_exposure_time_us;
        if (limits->max_frame_time_us > 0)
            w[AE_PROG_FRAME_TIME] = (uint32_t)limits->max_frame_time_us;
        /* Sets both maxima and, being tested last, also replaces max_exposure_time_us. */
        if (limits->max_exposure_time_by_frame_us > 0)
            w[AE_PROG_MAX_FRAME_TIME] = w[AE_PROG_MAX_TIME] = (uint32_t)limits->max_exposure_time_by_frame_us;
    }
    if (manual_time > 0) {
        w[AE_PROG_MIN_TIME] = w[AE_PROG_MAX_TIME] = (uint32_t)manual_time;
        if (desc != NULL) {
            /* The frame has to hold the manual time plus the margin lines, so a long manual time
               stretches the frame. */
            w[AE_PROG_FRAME_TIME] = umax(w[AE_PROG_FRAME_TIME],
                                         (uint32_t)manual_time + units_to_time(desc, desc->coarse_integration_margin, 0));
            w[AE_PROG_MAX_FRAME_TIME] = w[AE_PROG_FRAME_TIME];
        }
    }
    if (desc != NULL) {
        uint16_t coarse = 0, fine = 0;
        if (qv_exc_exposure_time_to_sensor_units(s->sensor_limits, desc, (int32_t)umin(w[AE_PROG_FRAME_TIME], INT32_MAX),
                                                 &coarse, &fine) == 0) {
            w[AE_PROG_FRAME_TIME] = units_to_time(desc, coarse, fine);
            /* The longest exposure that fits is the frame less the integration margin: 1000 lines
               with a margin of 8 leave 992. If the conversion fails, both words keep their values. */
            const int32_t lines = (int32_t)coarse - desc->coarse_integration_margin;
            w[AE_PROG_MAX_FRAME_TIME] = units_to_time(desc, (uint16_t)(lines > 0 ? lines : 0), 0);
        }
    }
    w[AE_PROG_FRAME_TIME] = umin(w[AE_PROG_FRAME_TIME], w[AE_PROG_MAX_FRAME_TIME]);
    /* Gives min <= knee 1 <= knee 2 <= max, provided min <= max. Knee 2 is raised to the corrected
       knee 1, so the order counts. In a range of 100 to 20000, knees of 50 and 30000 become 100
       and 20000. */
    w[AE_PROG_KNEE1_TIME] = umin(umax(w[AE_PROG_MIN_TIME], w[AE_PROG_KNEE1_TIME]), w[AE_PROG_MAX_TIME]);
    w[AE_PROG_KNEE2_TIME] = umin(umax(w[AE_PROG_KNEE1_TIME], w[AE_PROG_KNEE2_TIME]), w[AE_PROG_MAX_TIME]);
    w[AE_PROG_KNEE1_TIME] = umin(w[AE_PROG_KNEE1_TIME], w[AE_PROG_KNEE2_TIME]);
}

static uint32_t gain_q16(float g)
{
    const float v = g * Q16;
    /* Saturates first, because casting a float that does not fit is undefined; for the same reason
       g must not be negative. A gain of 1.5 gives 98304. */
    return v >= 4294967295.0f ? UINT32_MAX : (uint32_t)v;
}

void ae_apply_gain_limits(const ae_state* s, const qv_oxa_ae_manual_limits* limits, int16_t manual_iso,
                          float manual_gain, ae_program* p)
{
    uint32_t* w = p->w;
    /* A manual ISO beats a manual gain. With base_iso = 100, ISO 400 is a gain of 4, which then
       fixes the analog range and leaves digital gain at 1. A result below 1 counts as no manual
       gain, and the limits apply instead. */
    const float g = manual_iso > 0 ? (float)manual_iso / (float)s->base_iso : manual_gain;
    if (g >= 1.0f) {
        w[AE_PROG_MIN_ANALOG] = w[AE_PROG_MAX_ANALOG] = gain_q16(g);
        w[AE_PROG_MIN_DIGITAL] = w[AE_PROG_MAX_DIGITAL] = 65536;
    } else if (limits != NULL) {
        if (limits->min_iso > 0)
            w[AE_PROG_MIN_ANALOG] = gain_q16((float)limits->min_iso / (float)s->base_iso);
        if (limits->max_iso > 0) {
            const uint32_t G = gain_q16((float)limits->max_iso / (float)s->base_iso);
            /* Analog gain is used up first and digital gain covers the rest: an analog maximum of
               8 and a limit equal to a gain of 12 leave 1.5 for digital. A limit below the analog
               maximum lowers that maximum instead. */
            if (G >= w[AE_PROG_MAX_ANALOG] && w[AE_PROG_MAX_ANALOG] > 0) {
                w[AE_PROG_MIN_DIGITAL] = 65536;
                w[AE_PROG_MAX_DIGITAL] = gain_q16((float)G / (float)w[AE_PROG_MAX_ANALOG]);
            } else {
                w[AE_PROG_MAX_ANALOG] = G;
                w[AE_PROG_MIN_DIGITAL] = w[AE_PROG_MAX_DIGITAL] = 65536;
            }
        }
    }
    w[AE_PROG_KNEE1_GAIN] = umax(w[AE_PROG_KNEE1_GAIN], w[AE_PROG_MIN_ANALOG]);
    w[AE_PROG_KNEE2_GAIN] = umax(w[AE_PROG_KNEE2_GAIN], w[AE_PROG_KNEE1_GAIN]);
    w[AE_PROG_KNEE1_GAIN] = umin(w[AE_PROG_KNEE1_GAIN], w[AE_PROG_KNEE2_GAIN]);
}

/* Pulls the knees down so that the split turns to gain earlier; the maximum time stays. Knee 1
   loses up to half, reached at d = 25, and knee 2 up to the whole old distance between the knees,
   reached at d = 33. Knees of 10000 and 20000 with d = 10 become 8000 and 16970. */
void ae_shorten_for_motion(uint32_t d, ae_program* p)
{
    uint32_t* w = p->w;
    const uint32_t k1 = w[AE_PROG_KNEE1_TIME], k2 = w[AE_PROG_KNEE2_TIME];
    const uint32_t n1 = umax(w[AE_PROG_MIN_TIME], k1 - (k1 / 2) * umin(d, 25) / 25);
    const uint32_t cut = k2 > k1 ? (k2 - k1) * umin(d, 33) / 33 : 0;
    w[AE_PROG_KNEE1_TIME] = n1;
    w[AE_PROG_KNEE2_TIME] = umax(n1, k2 - cut);
}

/* Each range but the last raises one factor and holds the other. For knees of 10000 us at gain 2
   and 20000 us at gain 4, 15000 splits into 10000 x 1.5, 30000 into 15000 x 2 and 60000 into 20000
   x 3. The whole gain goes into analog_gain; ae_clamp_exposure divides it between analog and
   digital. */
void ae_split_exposure(const ae_program* p, int32_t E, qv_oxa_exposure_parameters* e)
{
    const float t1 = (float)p->w[AE_PROG_KNEE1_TIME], t2 = (float)p->w[AE_PROG_KNEE2_TIME];
    const float t3 = (float)p->w[AE_PROG_MAX_TIME];
    const float g1 = (float)p->w[AE_PROG_KNEE1_GAIN] / Q16, g2 = (float)p->w[AE_PROG_KNEE2_GAIN] / Q16;
    const float gmax = (float)p->w[AE_PROG_MAX_ANALOG] / Q16 * ((float)p->w[AE_PROG_MAX_DIGITAL] / Q16);
    const float x = (float)E;
    e->digital_gain = 1.0f;
    e->total_target_exposure = E;
    float time, gain;
    if (x <= t1) {
        time = x;
        gain = 1.0f;
    } else if (E <= qv_sat_f64_to_i32(t1 * g1 + 0.5f)) {
        time = t1;
        gain = x / t1;
    } else if (E <= qv_sat_f64_to_i32(t2 * g1 + 0.5f)) {
        time = (float)qv_sat_f64_to_i32(x / g1 + 0.5f);
        gain = g1;
    } else if (E <= qv_sat_f64_to_i32(t2 * g2 + 0.5f)) {
        time = t2;
        gain = x / t2;
    } else if (E >= qv_sat_f64_to_i32(t3 * gmax + 0.5f)) {
        time = t3;
        gain = gmax;
    } else {
        /* Time moves linearly from t2 to t3 while the exposure goes from t2 * g2 to t3 * gmax, and
           the gain takes the remainder. With 20000 x 4 and 40000 x 8 as the ends, 200000 is
           halfway and gives 30000 us at a gain of 6.67. */
        time = (float)qv_sat_f64_to_i32((t2 * (t3 * gmax - x) + t3 * (x - t2 * g2)) / (t3 * gmax - t2 * g2));
        gain = time > 0.0f ? x / time : 1.0f;
    }
    e->exposure_time_us = qv_sat_f64_to_i32(time);
    e->analog_gain = gain;
}

/* Hands to one factor what a bound takes from the other, so the product holds while either has
   room. locked keeps a gain bound from changing the time. */
void ae_clamp_exposure(const ae_program* p, qv_oxa_exposure_parameters* e, int locked)
{
    const float t0 = (float)p->w[AE_PROG_MIN_TIME], t3 = (float)p->w[AE_PROG_MAX_TIME];
    const float min_a = (float)p->w[AE_PROG_MIN_ANALOG] / Q16, max_a = (float)p->w[AE_PROG_MAX_ANALOG] / Q16;
    const float min_d = (float)p->w[AE_PROG_MIN_DIGITAL] / Q16, max_d = (float)p->w[AE_PROG_MAX_DIGITAL] / Q16;
    const float g_min = min_a * min_d, g_max = max_a * max_d;
    float g = e->analog_gain * e->digital_gain;
    float time = (float)e->exposure_time_us;
    int g_raised = 0, g_lowered = 0, t_raised = 0, t_lowered = 0;
    /* Each bound moves at most once, so two passes reach a fixed point; the third only checks. */
    for (int pass = 0; pass < 4; ++pass) {
        if (time < t0) {
            /* The flags stop a correction from bouncing back. Once the gain was raised to its
               minimum, a time below t0 is simply set to t0, and the exposure ends above the
               target. */
            if (!g_raised && t0 > 0.0f)
                g *= time / t0;
            time = t0;
            t_raised = 1;
        } else if (time > t3) {
            if (!g_lowered)
                g *= time / t3;
            time = t3;
            t_lowered = 1;
        }
        if (g < g_min) {
            if (!t_raised && !locked && g_min > 0.0f)
                time = (float)qv_sat_f64_to_i32(time * g / g_min);
            g = g_min;
            g_raised = 1;
        } else if (g > g_max) {
            if (!t_lowered && !locked && g_max > 0.0f)
                time = (float)qv_sat_f64_to_i32(time * g / g_max);
            g = g_max;
            g_lowered = 1;
        } else {
            break;
        }
    }
    e->exposure_time_us = qv_sat_f64_to_i32(time);
    /* Digital gain stays at its minimum until analog gain is exhausted: with max_a = 8 and min_d =
       1, g = 12 becomes 8 x 1.5. */
    if (min_d * max_a >= g) {
        e->analog_gain = min_d > 0.0f ? g / min_d : g;
        e->digital_gain = min_d;
    } else {
        e->analog_gain = max_a;
        const float d = max_a > 0.0f ? g / max_a : g;
        e->digital_gain = d < max_d ? d : max_d;
    }
}

void ae_total_exposure(qv_oxa_exposure_parameters* e)
{
    /* ae_flicker_round and ae_to_sensor_units work from this total, so it has to agree with time
       and gains again after clamping has lost exposure. */
    e->total_target_exposure =
        qv_sat_f64_to_i32((float)e->exposure_time_us * e->analog_gain * e->digital_gain + 0.5f);
}

static int flicker_extend(const qv_oxa_exposure_parameters* e, const ae_program* p, int32_t period,
                          int32_t candidate, int32_t last)
{
    const int32_t r = e->exposure_time_us % period;
    if ((uint32_t)candidate > umin(p->w[AE_PROG_MAX_TIME], p->w[AE_PROG_MAX_FRAME_TIME]))
        return 0;
    /* With a period of 10000 and a gain of 2, a time of 29500 goes up to 30000, while 28500 does
       so only if the last time was a longer whole multiple. The looser second test adds
       hysteresis, so a time wandering around the first limit does not hop between two period
       counts. */
    if ((float)r >= 0.9f * (float)period && e->analog_gain >= 1.1111112f)
        return 1;
    return (float)r >= 0.8f * (float)period && e->analog_gain >= 1.25f && last > e->exposure_time_us &&
           last % period == 0;
}

int ae_flicker_round(uint32_t mode, qv_oxa_exposure_parameters* e, const ae_program* p, int32_t last)
{
    int32_t period;
    if (mode == 1)
        period = AE_FLICKER_PERIOD_50HZ;
    else if (mode == 2)
        period = AE_FLICKER_PERIOD_60HZ;
    else
        return 0;
    /* A target of at most one period would need a gain of 1 or less at the shortest whole period,
       so the time stays unrounded. */
    if (e->total_target_exposure <= period || e->exposure_time_us <= 0)
        return 0;
    const int32_t time = e->exposure_time_us;
    const int32_t r = time % period;
    /* Rounds down to whole periods but not below one. With a period of 10000, 25000 at gain 1
       becomes 20000 at 1.25, and 5000 at gain 4 becomes 10000 at 2. */
    int32_t t = time > r ? time - r : period;
    if (flicker_extend(e, p, period, t + period, last))
        t += period;
    e->analog_gain *= (float)time / (float)t;
    e->exposure_time_us = t;
    return 1;
}

/* Reads a word behind the table's 8-byte header, or gives -1 if the table is missing or too short:
   word 3 needs a size of 24. Larger values saturate, so a real limit is not mistaken for -1. */
static int32_t sensor_limit_word(const ae_state* s, uint32_t word)
{
    if (s->sensor_limits == NULL || s->sensor_limits->size < 8 + 4 * (word + 1))
        return -1;
    uint32_t v;
    memcpy(&v, (const uint8_t*)s->sensor_limits + 8 + 4 * word, sizeof v);
    return v > INT32_MAX ? INT32_MAX : (int32_t)v;
}

static float analog_of(const ae_state* s, uint16_t code)
{
    float g = 1.0f;
    qv_exc_sensor_units_to_analog_gain(&s->analog, code, &g);
    return g;
}

/* The analog code for the requested gain: the nearer of the code found and its neighbours,
 * then one step towards the slot's last target when the product misses it. */
static uint16_t choose_analog_code(const ae_state* s, float gain, float time_x_digital, int manual,
                                   int32_t last_target)
{
    uint16_t code = 0;
    if (qv_exc_analog_gain_to_sensor_units(&s->analog, gain, &code) != 0)
        return 0;
    const uint32_t want = gain_q16(gain);
    if (gain_q16(analog_of(s, code)) == want || manual)
        return code;
    uint16_t up = code, down = code;
    qv_exc_get_analog_gain_code(&s->analog, code, 1, &up);
    qv_exc_get_analog_gain_code(&s->analog, code, -1, &down);
    const float candidates[3] = {analog_of(s, code), analog_of(s, up), analog_of(s, down)};
    const uint16_t codes[3] = {code, up, down};
    uint32_t best = 0;
    for (uint32_t i = 1; i < 3; ++i)
        if (fabsf((float)gain_q16(candidates[i]) - (float)want) < fabsf((float)gain_q16(candidates[best]) - (float)want))
            best = i;
    code = codes[best];
    qv_exc_get_analog_gain_code(&s->analog, code, 1, &up);
    qv_exc_get_analog_gain_code(&s->analog, code, -1, &down);
    /* Steps up when even the next gain stays under the last target, and down when even the next
       lower one exceeds it. With time_x_digital = 10000, a next gain of 2.1 and a last target of
       21500, 21000 is still short, so the higher code is used. */
    if (up != code && qv_sat_f64_to_i32(time_x_digital * analog_of(s, up)) < last_target)
        return up;
    if (down != code && qv_sat_f64_to_i32(time_x_digital * analog_of(s, down)) > last_target)
        return down;
    return code;
}

/* The share of a step by which the time may fall short before a line is added. With few lines one
   more is a large relative change, so the bar is higher: 0.95 below 2 lines, 0.75 at 5, 0.5 from
   10 on. */
static float coarse_rounding_factor(uint32_t coarse)
{
    if (coarse < 2)
        return 0.95f;
    if (coarse < 10)
        return 0.5f + (float)(10 - coarse) * 0.05f;
    return 0.5f;
}

/* Fixes the analog code first, then the time that reaches the total with the gain achieved, then
   the digital gain for what is left. Each step needs the quantised result of the one before. */
void ae_to_sensor_units(const ae_state* s, const qv_exc_sensor_descriptor* desc, const ae_program* p, int32_t step,
                        int manual_gain, int locked, qv_oxa_exposure_parameters* e, qv_oxa_sensor_exposure* out,
                        int32_t last_target)
{
    const uint32_t frame_time = p->w[AE_PROG_FRAME_TIME], max_frame_time = p->w[AE_PROG_MAX_FRAME_TIME];
    /* A copy, because the line length may be stretched below. */
    qv_exc_sensor_descriptor d = *desc;
    uint16_t max_coarse = 0, frame_coarse = 0, fine = 0;
    qv_exc_exposure_time_to_sensor_units(s->sensor_limits, &d, (int32_t)umin(max_frame_time, INT32_MAX), &max_coarse,
                                         &fine);
    qv_exc_exposure_time_to_sensor_units(s->sensor_limits, &d, (int32_t)umin(frame_time, INT32_MAX), &frame_coarse,
                                         &fine);
    const float total = (float)e->total_target_exposure;
    if (s->has_analog) {
        const uint16_t code = choose_analog_code(s, e->analog_gain, (float)e->exposure_time_us * e->digital_gain,
                                                 manual_gain, last_target);
        const float achieved = analog_of(s, code);
        if (manual_gain && s->has_digital && achieved > 0.0f) {
            uint16_t dcode = 0;
            /* Has to come before analog_gain is overwritten, as it needs the gain requested: 4
               requested and 3.9 achieved leave about 1.026 for digital. */
            float dg = e->digital_gain * e->analog_gain / achieved;
            if (qv_exc_digital_gain_to_sensor_units(&s->digital, dg, &dcode) == 0 &&
                qv_exc_sensor_units_to_digital_gain(&s->digital, dcode, &dg) == 0) {
                e->digital_gain = dg;
                out->digital_gain_code = dcode;
            }
        }
        e->analog_gain = achieved;
        out->analog_gain_code = code;
    }
    const float ad = e->analog_gain * e->digital_gain;
    int32_t wanted = e->exposure_time_us;
    /* A total of 30000 with an achieved gain of 1.9 asks for 15789 us. A locked time is kept as it
       is. */
    if (!locked && ad > 0.0f)
        wanted = qv_sat_f64_to_i32(total / ad);
    if (wanted < 0)
        wanted = 0;
    uint16_t coarse = 0;
    const int32_t limit_coarse = sensor_limit_word(s, 1);
    const int32_t limit_line = sensor_limit_word(s, 3);
    /* The second pass runs only after the lines were stretched and finds the coarse count for the
       new line length. */
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (qv_exc_exposure_time_to_sensor_units(s->sensor_limits, &d, wanted, &coarse, &fine) != 0)
            return;
        const int32_t got = (int32_t)units_to_time(&d, coarse, fine);
        if (!locked && (float)(wanted - got) > (float)step * coarse_rounding_factor(coarse) + 0.5f && coarse < UINT16_MAX)
            ++coarse;
        if (coarse > max_coarse)
            coarse = max_coarse;
        const int32_t achieved = (int32_t)units_to_time(&d, coarse, fine);
        if (attempt > 0 || limit_coarse < 0 || coarse < limit_coarse - (int32_t)d.coarse_integration_margin ||
            achieved + step >= wanted || limit_coarse == 0)
            break;
        /* The longest integration the registers allow falls short: stretch the lines. */
        int64_t grow = (int64_t)((float)(wanted - achieved) * d.pixel_clock) / limit_coarse + 1;
        /* Spreads the missing time over the lines: 1000 us at 100 pixels per us are 100000 pixels,
           or 2 for each of 50000 lines, plus 1 so that the integer division does not leave it
           short. */
        int64_t line = (int64_t)d.line_length + grow;
        if (limit_line >= 0 && line > limit_line)
            line = limit_line;
        if (line > UINT16_MAX)
            line = UINT16_MAX;
        if (line <= d.line_length)
            break;
        d.line_length = (uint16_t)line;
    }
    out->coarse_integration_time = coarse;
    out->fine_integration_time = fine;
    out->line_length_pixels = d.line_length;
    /* The frame keeps the length its frame time asks for and grows only for a longer exposure. A
       coarse time of 500 with frame_coarse = 992 and a margin of 8 gives 1000 lines. */
    const uint32_t frame_lines = umax(umin(coarse, max_coarse), frame_coarse) + d.coarse_integration_margin;
    out->frame_length_lines = (uint16_t)umin(frame_lines, UINT16_MAX);
    e->exposure_time_us = (int32_t)units_to_time(&d, coarse, fine);
    if (!manual_gain && s->has_digital && e->exposure_time_us > 0 && e->analog_gain > 0.0f) {
        uint16_t dcode = 0;
        /* The digital gain makes up what the time lost, within the program's digital range. */
        float dg = total / ((float)e->exposure_time_us * e->analog_gain);
        dg = fminf(fmaxf(dg, (float)p->w[AE_PROG_MIN_DIGITAL] / Q16), (float)p->w[AE_PROG_MAX_DIGITAL] / Q16);
        /* Converting the code back stores the gain the code stands for, not the one asked for. */
        if (qv_exc_digital_gain_to_sensor_units(&s->digital, dg, &dcode) == 0 &&
            qv_exc_sensor_units_to_digital_gain(&s->digital, dcode, &dg) == 0) {
            e->digital_gain = dg;
            out->digital_gain_code = dcode;
        }
    }
}

/* The time added by the smallest register step above the minimum exposure: one fine unit if the
   fine range has room, else one line. At least 1, even where the step rounds to nothing. */
int32_t ae_min_exposure_step(const qv_exc_sensor_descriptor* d)
{
    if (d == NULL)
        return 1;
    const uint32_t t0 = units_to_time(d, d->coarse_integration_min, d->fine_integration_min);
    const int32_t fine_max_signed = (int32_t)d->line_length - d->fine_integration_margin;
    const uint32_t fine_max = umax(d->fine_integration_min, fine_max_signed > 0 ? (uint32_t)fine_max_signed : 0);
    const uint32_t t1 = fine_max != d->fine_integration_min
                            ? units_to_time(d, d->coarse_integration_min, (uint16_t)(d->fine_integration_min + 1))
                            : units_to_time(d, (uint16_t)(d->coarse_integration_min + 1), d->fine_integration_min);
    const int64_t step = (int64_t)t1 - (int64_t)t0;
    return step > 1 ? (int32_t)step : 1;
}

uint32_t ae_flicker_vote(const ae_persisted* r)
{
    float s1 = 0.0f, s2 = 0.0f;
    for (uint32_t k = 0; k < AE_VOTE_RING; ++k) {
        /* Recent answers weigh more: in a ring of 30 the newest counts 1 and the oldest 1/30. */
        const float weight = 1.0f - (float)((r->count + 29 - k) % AE_VOTE_RING) / 30.0f;
        if (r->ring[k] == 1)
            s1 += weight;
        else if (r->ring[k] == 2)
            s2 += weight;
    }
    /* Seven equal answers in an otherwise empty ring of 30 add up to 6.3 and pass this margin; six
       reach only 5.5. */
    if (fabsf(s1 - s2) <= 6.0f)
        return 3;
    /* The newest answer has to agree with the leading side, so a single contrary detection turns
       the vote back to undecided. */
    const uint8_t newest = r->ring[(r->count + AE_VOTE_RING - 1) % AE_VOTE_RING];
    if (s1 > s2 && newest == 1)
        return 1;
    if (s2 > s1 && newest == 2)
        return 2;
    return 3;
}

static uint32_t undecided_mode(const ae_state* s)
{
    return s->default_flicker == 1 || s->default_flicker == 2 ? s->default_flicker : 3;
}

uint32_t ae_flicker_mode(oxa_statistics_slot* stats, ae_state* s, const qv_exc_sensor_descriptor* desc,
                         uint32_t mode)
{
    if (mode != 3 || stats == NULL || stats->indices_used == 0 || stats->inputs[0].exposure == NULL || desc == NULL)
        return mode;
    /* An answer sticks: detection does not run again while flicker_state holds 1 or 2. */
    if (s->flicker_state == 1 || s->flicker_state == 2)
        return s->flicker_state;
    const qv_oxa_exposure_record* x = stats->inputs[0].exposure;
    if (!((float)oxa_statistics_total_exposure_get(stats, 0) > FLICKER_MIN_TOTAL &&
          x->exposure_time_us < FLICKER_MAX_TIME_US))
        return 3;
    int32_t readout = 0;
    if (desc->pixel_clock > 0.0f) {
        const float lines = (float)desc->frame_length_lines - (float)desc->blanking_lines;
        /* Readout time of the active rows: 1100 lines less 100 blanking, at 3000 pixels each and
           100 pixels per us, take 30000 us. It stays 0 without a pixel clock. */
        readout = qv_sat_f64_to_i32(lines * (float)desc->line_length / desc->pixel_clock);
    }
    const uint32_t answer = ae_flicker_detect(&s->flicker, stats, readout, ae_flicker_vote(&s->persisted));
    /* 0 (no grid this frame) is no answer: detection goes on with the next frame. */
    if (answer != 1 && answer != 2)
        return undecided_mode(s);
    s->flicker_state = answer;
    s->persisted.ring[s->persisted.count % AE_VOTE_RING] = (uint8_t)answer;
    /* The count has to move before the vote, which looks for the newest answer at count - 1. */
    ++s->persisted.count;
    s->persisted.voted = (uint8_t)ae_flicker_vote(&s->persisted);
    return answer;
}
