/* The handed-out tone curves. The tuned row is the camera's base tone curve (linear input code
 * to display value, a gamma). Per frame it is stretched between two anchors, the filtered black
 * and white levels: input codes below the black anchor rise linearly to a small toe value, codes
 * above the white anchor to full scale from a shoulder value, so the curve never clips and is
 * strictly rising wherever the row rises. Between the anchors the linear position u is shaped
 * before the row is applied:
 *   - strength s (-1..1) with one row: u (1 + c) / (1 + c u), c = 4^s - 1, lifts the shadows by up
 *     to two stops (s = 1) or holds them down as much (s = -1), leaving both ends in place; with
 *     several rows the rows are the strength steps (first at -1, last at +1) and blend instead;
 *   - tone-map keys: the log curve of merged frames, then the gain that brings the key to mid grey
 *     in the same rational form, blended with the plain u by the two tone-map weights when both
 *     are set.
 * Each step maps 0 to 0 and 1 to 1 and rises, so the curve passes through (black, toe) and
 * (white, shoulder) and stays monotone; a final running maximum guards against a tuned row that
 * does not rise. With tone mapping on, the curve's effect moves into a gain over the input codes
 * (the inverse of the standard encoding applied to the curve) and the gamma becomes that
 * standard encoding. */

#include <math.h>
#include <string.h>

#include "oxa/gbce/gbce.h"
#include "qv/qv_err.h"

#define SHADOW_STOPS 2.0          /* lift at black of the strongest positive strength, in stops */
#define KEY_GAIN_MIN 0.25
#define KEY_GAIN_MAX 4.0
#define STRENGTH_OFFSET 1024
#define ANCHOR_SCALE 4            /* 0..256 control points to 0..1024 input codes */

/* A tuned row at position u (0..1), normalised to 0..1 from its first to its largest value; a row
 * that never rises is the identity. */
static double row_at(const uint16_t* row, uint32_t length, uint16_t top, double u)
{
    if (top <= row[0])
        return u;
    const double x = u * (double)(length - 1u);
    uint32_t i = (uint32_t)x;
    if (i >= length - 1u)
        i = length - 2u;
    const double f = x - i;
    const double v = row[i] + f * ((double)row[i + 1u] - row[i]);
    return (v - row[0]) / ((double)top - row[0]);
}

static double rational(double u, double gain)
{
    return gain * u / (1.0 + (gain - 1.0) * u);
}

static double key_shape(double u, const gbce_params* p, uint32_t tone_map_mode, const gbce_control* c)
{
    if (tone_map_mode < 1)
        return u;
    double keyed = u;
    double gain = 0.0;
    if (tone_map_mode == 2) {
        if (c->key[1] > 0.0f)
            gain = p->key_target / c->key[1];
    } else if (c->key[0] > 0.0f) {
        const double a = c->key[0] * 3.3;
        keyed = (log(u + a) - log(a)) / (log(1.0 + a) - log(a));
        gain = c->key[2];
    }
    if (gain > 0.0) {
        gain = gain < KEY_GAIN_MIN ? KEY_GAIN_MIN : gain > KEY_GAIN_MAX ? KEY_GAIN_MAX : gain;
        keyed = rational(keyed, gain);
    }
    const float w0 = p->tone_map_weights[0], w1 = p->tone_map_weights[1];
    if (w0 > 0.0f && w1 > 0.0f)
        keyed = (w0 * u + w1 * keyed) / (w0 + w1);
    return keyed;
}

void gbce_build_curve(float* curve, const uint16_t* const* rows, uint32_t count, uint32_t length,
                      const gbce_params* p, uint32_t gbce_mode, uint32_t tone_map_mode, const gbce_control* c,
                      int32_t anchors[2])
{
    int32_t b = 0, w = (int32_t)GBCE_LUT_SIZE;
    if (gbce_mode >= 1) {
        b = c->black * ANCHOR_SCALE;
        w = c->white * ANCHOR_SCALE;
        b = b < 0 ? 0 : b > (int32_t)GBCE_LUT_SIZE - 2 ? (int32_t)GBCE_LUT_SIZE - 2 : b;
        w = w > (int32_t)GBCE_LUT_SIZE ? (int32_t)GBCE_LUT_SIZE : w < b + 1 ? b + 1 : w;
    }
    anchors[0] = b;
    anchors[1] = w;
    /* Toe and shoulder only where an anchor leaves the end of the range. */
    const double lo = b > 0 ? p->anchors[0] : 0.0;
    const double hi = w < (int32_t)GBCE_LUT_SIZE ? p->anchors[1] : 1.0;
    const double s = (c->strength < -1024 ? -1024 : c->strength > 1024 ? 1024 : c->strength) / 1024.0;
    const double lift = pow(2.0, SHADOW_STOPS * s) - 1.0;

    uint16_t tops[GBCE_TABLES_MAX];
    for (uint32_t r = 0; r < count; ++r) {
        tops[r] = rows[r][0];
        for (uint32_t i = 1; i < length; ++i)
            tops[r] = rows[r][i] > tops[r] ? rows[r][i] : tops[r];
    }
    /* Several rows: the strength picks the two to blend. */
    uint32_t r0 = 0, r1 = 0;
    double blend = 0.0;
    if (count > 1) {
        const double pos = (s + 1.0) * 0.5 * (double)(count - 1u);
        r0 = (uint32_t)pos;
        r0 = r0 >= count - 1u ? count - 2u : r0;
        r1 = r0 + 1u;
        blend = pos - r0;
    }

    for (int32_t i = 0; i < (int32_t)GBCE_LUT_SIZE; ++i) {
        double y;
        if (i <= b) {
            y = b > 0 ? lo * i / b : 0.0;
        } else if (i >= w) {
            const double room = (double)GBCE_LUT_SIZE - 1.0 - w;
            y = room > 0.0 ? hi + (1.0 - hi) * (i - w) / room : hi;
        } else {
            double u = (double)(i - b) / (double)(w - b);
            u = key_shape(u, p, tone_map_mode, c);
            double t;
            if (count > 1) {
                t = (1.0 - blend) * row_at(rows[r0], length, tops[r0], u) +
                    blend * row_at(rows[r1], length, tops[r1], u);
            } else {
                u = u * (1.0 + lift) / (1.0 + lift * u);
                t = row_at(rows[0], length, tops[0], u);
            }
            y = lo + (hi - lo) * t;
        }
        y = y < 0.0 ? 0.0 : y > 1.0 ? 1.0 : y;
        if (i > 0 && y < curve[i - 1])
            y = curve[i - 1];
        curve[i] = (float)y;
    }
}

void gbce_tone_map_from_curve(float* tone, const float* curve, const float* reference, const gbce_params* p)
{
    const uint32_t last = GBCE_LUT_SIZE - 1u;
    if (p->tone_map_weights[0] > 0.0f && p->tone_map_weights[1] > 0.0f) {
        for (uint32_t i = 1; i < GBCE_LUT_SIZE; ++i)
            tone[i] = curve[i] / (float)i * (float)last;
    } else {
        /* The inverse walk stops at the reference's end, which may round just below 1. */
        uint32_t j = 1;
        for (uint32_t i = 1; i < GBCE_LUT_SIZE; ++i) {
            while (j < last && reference[j] < curve[i])
                ++j;
            tone[i] = (float)(j - 1u) / (float)i;
        }
    }
    tone[0] = tone[1];
}

int32_t gbce_run_tuned_stage(gbce_state* s, const qv_oxa_gbce_input* in)
{
    if (s == NULL)
        return QV_ERR_ARGUMENT;
    const int set = in != NULL && in->frame_use == GBCE_SECOND_SET_USE;
    const gbce_params* p = &s->sets[set];
    const uint32_t gbce_mode = in != NULL && in->gbce_mode != GBCE_KEEP_MODE ? in->gbce_mode : s->modes[set][0];
    const uint32_t tone_map_mode = in != NULL && in->tone_map_mode != GBCE_KEEP_MODE ? in->tone_map_mode
                                                                                      : s->modes[set][1];
    const uint32_t count = s->table_counts[set];
    const uint16_t* rows[GBCE_TABLES_MAX];
    for (uint32_t r = 0; r < count; ++r)
        rows[r] = s->tables[set][r];
    if (count == 0 || s->curves[0] == NULL || s->curves[1] == NULL || p->table_length < GBCE_TABLE_MIN)
        return QV_ERR_ARGUMENT;
    for (uint32_t r = 0; r < count; ++r)
        if (rows[r] == NULL)
            return QV_ERR_ARGUMENT;

    /* Filters without samples leave the last values (a neutral curve at start). */
    uint32_t u[3] = {(uint32_t)s->filtered.black, (uint32_t)s->filtered.white,
                     (uint32_t)(s->filtered.strength + STRENGTH_OFFSET)};
    for (int i = 0; i < 3; ++i) {
        history_output_u32(s->histories_u32[i], &u[i]);
        history_output_float(s->histories_float[i], &s->filtered.key[i]);
    }
    s->filtered.black = (int32_t)u[0];
    s->filtered.white = (int32_t)u[1];
    s->filtered.strength = (int32_t)u[2] - STRENGTH_OFFSET;

    /* The B, W, S filters' samples. */
    uint32_t* work = (uint32_t*)(void*)s->work;
    uint32_t n = 0;
    for (int i = 0; i < 3; ++i) {
        const oxa_history* h = s->histories_u32[i];
        const uint32_t len = h != NULL && h->length <= GBCE_HISTORY ? h->length : 0;
        memset(work + n, 0, GBCE_HISTORY * sizeof *work);
        if (len != 0)
            memcpy(work + n, h->samples, len * sizeof *work);
        n += GBCE_HISTORY;
    }
    (void)qv_mkn_add_record(s->mkn, 6, GBCE_MKN_HISTORY, work, n, NULL);
    const uint32_t modes[4] = {(uint32_t)set, gbce_mode, tone_map_mode, count};
    (void)qv_mkn_add_record(s->mkn, 6, GBCE_MKN_MODES, modes, 4, NULL);
    const uint32_t input[4] = {in != NULL ? in->gbce_mode : GBCE_KEEP_MODE,
                               in != NULL ? in->tone_map_mode : GBCE_KEEP_MODE, in != NULL ? in->frame_use : 0,
                               in != NULL ? (uint32_t)(int32_t)(in->ev_shift * 1000.0f) : 0};
    (void)qv_mkn_add_record(s->mkn, 6, GBCE_MKN_INPUT, input, 4, NULL);

    gbce_build_curve(s->curves[0], rows, count, p->table_length, p, gbce_mode, tone_map_mode, &s->filtered,
                     s->anchors);
    (void)qv_mkn_add_record(s->mkn, 5, GBCE_MKN_ANCHORS, s->anchors, 2, NULL);
    const int32_t keys[3] = {(int32_t)(s->filtered.key[0] * 65536.0f), (int32_t)(s->filtered.key[1] * 65536.0f),
                             (int32_t)(s->filtered.key[2] * 65536.0f)};
    (void)qv_mkn_add_record(s->mkn, 5, GBCE_MKN_KEY, keys, 3, NULL);
    const int32_t filtered[3] = {s->filtered.black, s->filtered.white, s->filtered.strength};
    (void)qv_mkn_add_record(s->mkn, 5, GBCE_MKN_FILTERED, filtered, 3, NULL);

    if (tone_map_mode < 1) {
        s->results.tone_map_lut = NULL;
        s->results.tone_map_lut_size = 0;
    } else {
        gbce_tone_map_from_curve(s->curves[1], s->curves[0], s->reference_curve, p);
        s->results.tone_map_lut = s->curves[1];
        s->results.tone_map_lut_size = GBCE_LUT_SIZE;
        memcpy(s->curves[0], s->reference_curve, GBCE_LUT_SIZE * sizeof(float));
    }
    s->results.r_gamma_lut = s->curves[0];
    s->results.g_gamma_lut = s->curves[0];
    s->results.b_gamma_lut = s->curves[0];
    s->results.gamma_lut_size = GBCE_LUT_SIZE;
    return QV_ERR_NONE;
}
