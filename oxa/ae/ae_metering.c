/* Histogram metering.
 *
 * The target is a mean level, in histogram bins, that the next frames should show. It starts
 * from the level that puts a high percentile of the histogram at the tuned target level (so that
 * highlights are kept), and is then bent where that rule fails: dark frames get a low floor
 * rather than a pushed-up noise floor (the knees), deep shadows are lifted when the scene is
 * bright enough to afford it, a large dark subject against bright surroundings is opened up (the
 * grid analysis), faces and a metering spot pull the level towards what they need, and the
 * exposure compensation scales the result. Every step predicts the mean through the clipping at
 * the top bin, so a gain that only saturates more pixels is not mistaken for more brightness. The
 * level is smoothed over the damping time; the intermediate values of the last five runs are
 * logged for tuning. */

#include "common/saturate.h"
#include "oxa/ae/ae_metering.h"

#include <math.h>
#include <string.h>

#include "oxa/ae/ae_grid.h"
#include "oxa/region_statistics.h"
#include "oxa/statistics_colour.h"
#include "oxa/statistics_derived.h"

/* Turns a frame's weighted luma histogram into two target mean levels in bins, one immediate and
   one damped. ae_meter reads the histogram through an ae_frame_view, scales the tuning into a
   levels record and passes one running level A from helper to helper, so the order of the steps
   matters. What outlives a run sits in ae_state: the histories, the held ROI correction, the level
   before compensation and the log ring. ae_meter fills the current ring slot; ae_meter_log has to
   follow it to write the records and move on. */
enum { MIN_COUNT = 4, LUMA_CHANNEL = 3, COLOUR_CHANNEL = 4, SPOT_TOTAL_LIMIT = 100000 };
/* damping_word counts seconds in 1/256 steps: 128 gives a window of 500000 us. */
#define WINDOW_US(s) ((uint32_t)((float)(s)->damping_word / 256.0f * 1e6f))

static float q15(const ae_state* s, uint32_t offset)
{
    return (float)ae_tuning_u16(s, offset) * AE_Q15;
}

/* Success guarantees luma bins, a nonzero luma total and at least two bins, so callers may divide
   by the total. The colour channel is not checked: its bins may be NULL, which percentile_position
   allows for. */
int ae_frame_view_get(oxa_statistics_slot* stats, uint32_t index, ae_frame_view* out)
{
    const oxa_statistics_frame* f = oxa_statistics_frame_get(stats, index);
    if (f == NULL || f->weighted == NULL || f->weighted->channels[LUMA_CHANNEL] == NULL || f->weighted_bins < 2 ||
        f->weighted->totals[LUMA_CHANNEL] == 0)
        return 0;
    out->bins = f->weighted->channels[LUMA_CHANNEL];
    out->bin_count = f->weighted_bins;
    out->total = f->weighted->totals[LUMA_CHANNEL];
    out->mean = f->weighted_mean;
    out->positions_luma = f->weighted_positions[0];
    out->positions_colour = f->weighted_positions[1];
    out->bins_colour = f->weighted->channels[COLOUR_CHANNEL];
    out->total_colour = f->weighted->totals[COLOUR_CHANNEL];
    return 1;
}

int32_t ae_predict_mean(const uint32_t* bins, uint32_t bin_count, uint32_t total, float mean, float r)
{
    if (r <= 1.0f || bins == NULL || total == 0 || bin_count < 2)
        return qv_sat_f32_to_i32(mean * r + 0.5f);
    const uint32_t b = bin_count - 1;
    /* First bin that the gain carries to the top bin or beyond. With b = 255 and r = 2 this is
       128, as 127 still lands on 254. */
    uint32_t k0 = (uint32_t)ceilf((float)b / r);
    if (k0 > b)
        k0 = b;
    float sum_f = 0.0f, sum_kf = 0.0f;
    for (uint32_t k = k0; k <= b; ++k) {
        const float fk = (float)bins[k] / (float)total;
        sum_f += fk;
        sum_kf += (float)k * fk;
    }
    /* Pixels below k0 scale with r, the others all land on b. Half the pixels at 100 and half at
       200 have a mean of 150; r = 2 with b = 255 gives 50 * 2 + 255 * 0.5 + 0.5 = 228, where plain
       scaling would say 300. */
    return qv_sat_f32_to_i32((mean - sum_kf) * r + (float)b * sum_f + 0.5f);
}

/* Position of the tuned percentile, moved up by the share of the top bin. */
static int32_t percentile_position(const ae_state* s, oxa_statistics_slot* stats, const uint32_t* positions,
                                   const uint32_t* bins, uint32_t bin_count, uint32_t total, float u)
{
    const float fraction = (float)ae_tuning_u32(s, AE_T_PERCENTILE) / 65536.0f;
    int32_t p = oxa_statistics_percentile_value(stats, OXA_PERCENTILE_LIST_FRAME, fraction, positions);
    if (p < 0 || p >= (int32_t)bin_count)
        p = (int32_t)bin_count - 1;
    const float top = bins != NULL && total > 0 ? (float)bins[bin_count - 1] / (float)total : 0.0f;
    /* A tuned top-bin weight may be large: the sum saturates. */
    p = qv_sat_f32_to_i32((float)p + truncf(top * u + 0.5f));
    /* A divisor in ae_meter, so it must not reach 0. It may pass the last bin: position 250 with a
       tenth of the pixels in the top bin and u = 100 gives 260, which lowers the target further. */
    return p > 1 ? p : 1;
}

static int32_t frame_percentile(oxa_statistics_slot* stats, const uint32_t* positions, float fraction,
                                uint32_t bin_count)
{
    int32_t p = oxa_statistics_percentile_value(stats, OXA_PERCENTILE_LIST_FRAME, fraction, positions);
    if (p < 0 || p >= (int32_t)bin_count)
        p = (int32_t)bin_count - 1;
    return p > 0 ? p : 1;
}

/* (x - a) / (b - a), 1 when the bounds meet. */
static float ratio_between(float x, float a, float b)
{
    return b != a ? (x - a) / (b - a) : 1.0f;
}

/* Holds the dark factor up to dark_low, ramps to 1 at dark_high, stays there up to bright_low and
   ramps to the bright factor at bright_high. With dark bounds 100 and 300 and a dark factor of
   0.5, Y = 200 gives 0.75. */
static float brightness_factor(const ae_state* s, float Y)
{
    const float dark_high = ae_tuning_u16(s, AE_T_DARK_HIGH), dark_low = ae_tuning_u16(s, AE_T_DARK_LOW);
    const float bright_high = ae_tuning_u16(s, AE_T_BRIGHT_HIGH), bright_low = ae_tuning_u16(s, AE_T_BRIGHT_LOW);
    const float dark = q15(s, AE_T_DARK_FACTOR), bright = q15(s, AE_T_BRIGHT_FACTOR);
    if (Y >= dark_high) {
        if (!(Y > bright_low))
            return 1.0f;
        return Y >= bright_high ? bright : 1.0f + ratio_between(Y, bright_low, bright_high) * (bright - 1.0f);
    }
    return Y > dark_low ? dark + ratio_between(Y, dark_low, dark_high) * (1.0f - dark) : dark;
}

static void ring_f(ae_state* s, uint32_t id, float v)
{
    /* log_ring reads the entry back through its u member, so the member written has to agree with
       the record's format in k_ring_records. */
    s->ring[s->ring_index][id].f = v;
}

static void ring_i(ae_state* s, uint32_t id, int32_t v)
{
    s->ring[s->ring_index][id].i = v;
}

/* The levels a run works on, after the brightness factor and the priority mode. */
typedef struct levels {
    /* All in histogram bins. L is the percentile target, lo and hi bound the base level, s and c
       are the aim and the cap of the shadow lift, g is the aim of the grid lift, and the pairs are
       the ranges that ROIs and the spot should fall into. */
    float L, lo, hi, s, c, g, roi_lo, roi_hi, spot_lo, spot_hi;
} levels;

static levels tuned_levels(ae_state* s, float b, float Y, uint32_t priority_mode)
{
    levels l;
    /* The tuning holds fractions of the histogram range, so it fits histograms of different
       lengths: 0.25 with b = 255 is 63.75. */
    l.L = (float)ae_tuning_u32(s, AE_T_TARGET_LEVEL) / 65536.0f * b;
    l.lo = q15(s, AE_T_LEVEL_LOW) * b;
    l.hi = q15(s, AE_T_LEVEL_HIGH) * b;
    l.s = q15(s, AE_T_SHADOW_LEVEL) * b;
    l.c = q15(s, AE_T_SHADOW_CAP) * b;
    l.g = q15(s, AE_T_GRID_LEVEL) * b;
    l.roi_lo = q15(s, AE_T_ROI_LOWER) * b;
    l.roi_hi = q15(s, AE_T_ROI_UPPER) * b;
    l.spot_lo = q15(s, AE_T_SPOT_LOWER) * b;
    l.spot_hi = q15(s, AE_T_SPOT_UPPER) * b;
    const float F = brightness_factor(s, Y);
    if (F != 1.0f) {
        l.lo *= F;
        l.hi *= F;
        l.s *= F;
        l.c *= F;
        l.g *= F;
        l.roi_lo *= F;
        l.roi_hi *= F;
        l.spot_lo *= F;
        l.spot_hi *= F;
        l.L = l.L * F + 0.5f;
    }
    ring_f(s, AE_RING_LO_F, l.lo);
    ring_f(s, AE_RING_HI_F, l.hi);
    if (priority_mode == 1 || priority_mode == 2) {
        /* Only the floor and the shadow aim follow the priority mode. The ring keeps the floor
           from before and after this step. */
        const float k = priority_mode == 1 ? 0.25f : 1.3f;
        l.lo *= k;
        l.s *= k;
    }
    ring_f(s, AE_RING_LO_PRIORITY, l.lo);
    return l;
}

/* Raises A towards the mean at which the frame's median would sit at l->s, then applies the cap.
   The lift fades in twice, with the mean between kl and ku and with Y between the tuned lift
   bounds. The caller must pass ku > kl, since their difference is a divisor. */
static int32_t shadow_lift(ae_state* s, oxa_statistics_slot* stats, const ae_frame_view* v, const levels* l,
                           float kl, float ku, float Y, int32_t A)
{
    const float b = (float)(v->bin_count - 1);
    const float m50 = (float)frame_percentile(stats, v->positions_luma, 0.5f, v->bin_count);
    ring_i(s, AE_RING_M50, (int32_t)m50);
    const float mean = v->mean;
    if (qv_sat_f32_to_i32(mean * l->s / m50) > A) {
        int32_t p = ae_predict_mean(v->bins, v->bin_count, v->total, mean, l->s / m50);
        p = p < 1 ? 1 : (p > (int32_t)b ? (int32_t)b : p);
        const float top = (float)(A > p ? A : p);
        float lifted;
        /* With A = 60, top = 100, kl = 6, ku = 26 and a mean of 16 the lift reaches 80; if Y is
           halfway between its bounds too, A ends at 70. */
        if (mean >= ku)
            lifted = top;
        else if (mean > kl)
            lifted = (float)A + (mean - kl) / (ku - kl) * (top - (float)A);
        else
            lifted = (float)A;
        const float low = ae_tuning_u16(s, AE_T_LIFT_LOW), high = ae_tuning_u16(s, AE_T_LIFT_HIGH);
        float out;
        if (Y <= low)
            out = (float)A;
        else if (Y >= high)
            out = lifted;
        else
            out = (float)A + ratio_between(Y, low, high) * (lifted - (float)A);
        A = qv_sat_f32_to_i32(out);
    }
    ring_i(s, AE_RING_A_SHADOW, A);
    /* The cap also lowers a level that came in above it, even when no lift took place. */
    const int32_t cap = qv_sat_f32_to_i32(l->c);
    if (A > cap)
        A = cap;
    ring_i(s, AE_RING_A_CAP, A);
    return A;
}

static int32_t grid_lift(ae_state* s, oxa_statistics_slot* stats, const ae_frame_view* v, const levels* l, int32_t A)
{
    ae_grid_result g;
    ae_grid_analysis(s, stats, stats->roi_orientation, &g);
    history_push_float(s->grid_score_history, &g.score, stats->timestamp, 1000000, MIN_COUNT);
    float w = 0.0f;
    history_output_float(s->grid_score_history, &w);
    if (w > 0.0f && g.level > 0.0f && v->mean > 0.0f) {
        /* x is where the grid level ends up under the gain A / mean, y is the aim if that is
           higher, and w blends the two. For A = 60, a mean of 40, g.level = 30, l->g = 75 and w =
           0.5, z is 60: the gain rises from 1.5 to 2, and A to 80 if nothing clips. */
        const float x = fmaxf(1.0f, (float)A / v->mean * g.level);
        const float y = fmaxf(x, l->g);
        const float z = x * (1.0f - w) + y * w;
        const int32_t p = ae_predict_mean(v->bins, v->bin_count, v->total, v->mean, z / g.level);
        const int32_t b = (int32_t)v->bin_count - 1;
        A = p < b ? p : b;
    }
    return A;
}

/* Each ROI asks for the level that brings its 85th percentile into [f_lo, f_hi]. The averaged
   difference from a is stored in the slot, not the level itself, so that a held correction can be
   added to a different a later. */
int32_t ae_roi_correction(ae_state* s, oxa_statistics_slot* stats, uint32_t frame_kind, int32_t a,
                          const ae_frame_view* v, float f_lo, float f_hi, uint32_t slot, uint32_t index, int luma_test,
                          uint8_t luma_lo, uint8_t luma_hi)
{
    ae_slot* sl = &s->slots[slot];
    const int32_t b = (int32_t)v->bin_count - 1;
    const float normaliser = (float)ae_tuning_u16(s, AE_T_ROI_NORMALISER) * AE_Q15;
    const oxa_roi_result* rois = oxa_statistics_roi_get(stats, index);
    uint32_t counted = 0;
    int32_t sum = 0;
    for (uint32_t r = 0; rois != NULL && r < rois->count; ++r) {
        const oxa_roi_statistics* roi = &rois->records[r];
        const float w = normaliser > 0.0f ? fminf((float)roi->value / normaliser, 1.0f) : 1.0f;
        int32_t p85 = oxa_statistics_percentile_value(stats, OXA_PERCENTILE_LIST_ROI, 0.85f, roi->region.positions[0]);
        if (p85 <= 0 || p85 > b)
            p85 = p85 <= 0 ? 1 : b;
        /* Where the ROI's percentile lands if the frame is metered at a. With p85 = 80, a = 50 and
           a mean of 40 it is 100. For f_lo = 120 the gain needed is 1.5, the target 60 without
           clipping, and the ROI contributes 10 times its weight. */
        const float t = (float)qv_sat_f32_to_i32((float)p85 * (float)a / v->mean + 0.5f);
        float c = 1.0f;
        if (luma_test) {
            const float fr = oxa_grid_fraction_in_range(stats, luma_lo, luma_hi, roi);
            /* A ramp instead of a step, so that an ROI near the limit does not switch on and off
               between frames: a fraction of 0.55 counts half. */
            c = fr >= 0.6f ? 1.0f : (fr > 0.5f ? (fr - 0.5f) / 0.1f : 0.0f);
        }
        /* An ROI already in range counts with a difference of 0 and so dilutes what the others ask
           for. */
        if (c > 0.0f)
            ++counted;
        float target = (float)a;
        if (f_lo > t)
            target = (float)ae_predict_mean(v->bins, v->bin_count, v->total, v->mean, f_lo / (float)p85);
        else if (t > f_hi)
            target = (float)qv_sat_f32_to_i32(f_hi * v->mean / (float)p85 + 0.5f);
        sum += qv_sat_f32_to_i32((target - (float)a) * w * c + 0.5f);
    }
    if (counted > 0) {
        /* A fresh measurement restarts the holding window. Without one the last sum stays in use
           until the window has passed, so a face lost for a few frames does not make the level
           jump; frame kind 1 takes no held value. */
        sl->roi_time = stats->timestamp;
        sl->roi_sum = qv_sat_f32_to_i32((float)sum / (float)counted + 0.5f);
    } else if (frame_kind == 1 || stats->timestamp - sl->roi_time > ae_tuning_u32(s, AE_T_ROI_WINDOW)) {
        return a;
    }
    a += sl->roi_sum;
    return a < 1 ? 1 : (a > b - 1 ? b - 1 : a);
}

/* The metering rectangle in the 0..8192 space: the window, else a spot around the point. */
static int spot_rect(const ae_metering_input* in, const oxa_statistics_slot* stats, float size, int32_t* rect)
{
    const qv_oxa_rect* w = in->exposure_window;
    if (w != NULL && w->left < w->right && w->top < w->bottom) {
        rect[0] = w->left;
        rect[1] = w->top;
        rect[2] = w->right;
        rect[3] = w->bottom;
        return 1;
    }
    const int32_t* p = in->exposure_point;
    const qv_oxa_rgbs_grid* g = stats->inputs[0].rgbs_grid;
    if (p == NULL || g == NULL || g->width == 0 || g->height == 0 || p[0] < 0 || p[0] > QV_OXA_ROI_SPACE || p[1] < 0 ||
        p[1] > QV_OXA_ROI_SPACE)
        return 0;
    /* Scaling by the longer side makes the spot square in grid cells. On a 64 x 48 grid with size
       = 0.1, hx is 409 and hy 546, about 3.2 cells each. The rectangle is not cut at the frame
       border here. */
    const float m = (float)(g->width > g->height ? g->width : g->height);
    const int32_t hx = qv_sat_f32_to_i32(m / (float)g->width * (float)QV_OXA_ROI_SPACE * size / 2.0f);
    const int32_t hy = qv_sat_f32_to_i32(m / (float)g->height * (float)QV_OXA_ROI_SPACE * size / 2.0f);
    rect[0] = p[0] - hx;
    rect[1] = p[1] - hy;
    rect[2] = p[0] + hx;
    rect[3] = p[1] + hy;
    return 1;
}

static int32_t clamp_level(int32_t v, int32_t b)
{
    return v < 1 ? 1 : (v > b ? b : v);
}

static int32_t spot_correction(oxa_statistics_slot* stats, const ae_metering_input* in, const ae_frame_view* v,
                               const levels* l, float size, int32_t A)
{
    int32_t rect[4];
    if (!spot_rect(in, stats, size, rect))
        return A;
    const float area = (float)((int64_t)rect[2] - rect[0]) * (float)((int64_t)rect[3] - rect[1]) /
                       ((float)QV_OXA_ROI_SPACE * (float)QV_OXA_ROI_SPACE);
    /* On that 64 x 48 grid a size of 0.05 covers about 0.3 percent of the frame and has no effect,
       while 0.1 covers 1.3 percent and does. */
    if (area < 0.01f)
        return A;
    const oxa_rect_statistics* r = oxa_statistics_rect_get(stats, rect);
    if (r == NULL)
        return A;
    const int32_t b = (int32_t)v->bin_count - 1;
    const float m = r->region.mean;
    if (r->region.histogram.totals[5] < SPOT_TOTAL_LIMIT && m > 0.0f)
        return clamp_level(ae_predict_mean(v->bins, v->bin_count, v->total, v->mean, (float)A / m), b);
    int32_t p05 = oxa_statistics_percentile_value(stats, OXA_PERCENTILE_LIST_REGION, 0.05f, r->region.positions[0]);
    int32_t p95 = oxa_statistics_percentile_value(stats, OXA_PERCENTILE_LIST_REGION, 0.95f, r->region.positions[0]);
    p05 = clamp_level(p05, b);
    p95 = clamp_level(p95, b);
    /* The region's low and high percentiles after the gain A / mean. a1 is the level that would
       put the low one at spot_lo, a2 the one that would put the high one at spot_hi. */
    const float e05 = (float)p05 * (float)A / v->mean + 0.5f, e95 = (float)p95 * (float)A / v->mean + 0.5f;
    const int32_t a1 = clamp_level(ae_predict_mean(v->bins, v->bin_count, v->total, v->mean, l->spot_lo / (float)p05), b);
    const int32_t a2 = clamp_level(qv_sat_f32_to_i32(v->mean * l->spot_hi / (float)p95 + 0.5f), b);
    /* Too dark with room at the top: brighten until the first bound is met. With mean and A at 40,
       p05 = 10, p95 = 100 and a range of 20 to 150, a1 is 80 and a2 is 60, so 60 is taken. */
    if (l->spot_lo > e05 && l->spot_hi > e95)
        return a1 < a2 ? a1 : a2;
    /* The mirrored case darkens until the first bound is met, hence the larger level. A region
       that breaks both bounds or neither leaves A alone. */
    if (e95 > l->spot_hi && e05 > l->spot_lo)
        return a1 > a2 ? a1 : a2;
    return A;
}

/* Makernote records of the ring: id, format, ring value. */
static const struct {
    uint16_t id;
    uint8_t format;
    uint8_t value;
} k_ring_records[] = {
    {62, QV_MKN_FORMAT_U32, AE_RING_L},          {63, QV_MKN_FORMAT_U32, AE_RING_P1},
    {145, QV_MKN_FORMAT_U32, AE_RING_P2},        {64, QV_MKN_FORMAT_FLOAT, AE_RING_LO},
    {65, QV_MKN_FORMAT_FLOAT, AE_RING_HI},       {140, QV_MKN_FORMAT_FLOAT, AE_RING_S},
    {155, QV_MKN_FORMAT_FLOAT, AE_RING_C},       {66, QV_MKN_FORMAT_FLOAT, AE_RING_LO_F},
    {67, QV_MKN_FORMAT_FLOAT, AE_RING_HI_F},     {68, QV_MKN_FORMAT_FLOAT, AE_RING_LO_PRIORITY},
    {69, QV_MKN_FORMAT_S32, AE_RING_A_KNEES},    {70, QV_MKN_FORMAT_S32, AE_RING_A_LIMITS},
    {142, QV_MKN_FORMAT_S32, AE_RING_A_SHADOW},  {154, QV_MKN_FORMAT_S32, AE_RING_A_CAP},
    {72, QV_MKN_FORMAT_S32, AE_RING_A_GRID},     {153, QV_MKN_FORMAT_S32, AE_RING_A_ROI},
    {71, QV_MKN_FORMAT_S32, AE_RING_A_SPOT},     {73, QV_MKN_FORMAT_S32, AE_RING_B},
    {74, QV_MKN_FORMAT_U32, AE_RING_TARGET},     {75, QV_MKN_FORMAT_U32, AE_RING_MEAN},
    {139, QV_MKN_FORMAT_U32, AE_RING_M50},       {76, QV_MKN_FORMAT_U32, AE_RING_Y},
};

static void log_ring(ae_state* s)
{
    if (s->mkn == NULL)
        return;
    uint32_t values[AE_METER_RING];
    for (size_t r = 0; r < sizeof k_ring_records / sizeof k_ring_records[0]; ++r) {
        for (uint32_t k = 0; k < AE_METER_RING; ++k)
            values[k] = s->ring[k][k_ring_records[r].value].u;
        qv_mkn_add_record(s->mkn, k_ring_records[r].format, k_ring_records[r].id, values, AE_METER_RING, NULL);
    }
    qv_mkn_add_record(s->mkn, QV_MKN_FORMAT_U32, 78, &s->features, 1, NULL);
}

int ae_meter(ae_state* s, oxa_statistics_slot* stats, const ae_metering_input* in, ae_metering* out)
{
    ae_frame_view v;
    if (!ae_frame_view_get(stats, 0, &v))
        return 0;
    const float b = (float)(v.bin_count - 1);
    const int32_t bi = (int32_t)v.bin_count - 1;
    const float mean = v.mean;
    const float Y = (float)oxa_statistics_brightness_get(stats);
    ring_i(s, AE_RING_MEAN, qv_sat_f32_to_i32(mean));
    ring_i(s, AE_RING_Y, qv_sat_f32_to_i32(Y));
    levels l = tuned_levels(s, b, Y, in->priority_mode);

    const float u = (float)ae_tuning_u32(s, AE_T_TOP_BIN_WEIGHT) / 65536.0f * l.L;
    const int32_t p1 = percentile_position(s, stats, v.positions_luma, v.bins, v.bin_count, v.total, u);
    const int32_t p2 = percentile_position(s, stats, v.positions_colour, v.bins_colour, v.bin_count, v.total_colour, u);
    ring_i(s, AE_RING_L, qv_sat_f32_to_i32(l.L));
    ring_i(s, AE_RING_P1, p1);
    ring_i(s, AE_RING_P2, p2);

    /* lo is settled first, because hi has to stay at least one bin above it and the knees are
       derived from it. */
    l.lo = fminf(fmaxf(l.lo, 4.0f), b - 1.0f);
    l.hi = fminf(fmaxf(l.hi, l.lo + 1.0f), b);
    l.s = fmaxf(l.s, 4.0f);
    ring_f(s, AE_RING_LO, l.lo);
    ring_f(s, AE_RING_HI, l.hi);
    ring_f(s, AE_RING_S, l.s);
    ring_f(s, AE_RING_C, l.c);

    /* Knees: below kl the frame is too dark to trust its percentiles. */
    const float kl = fmaxf(2.0f, truncf(0.15f * l.lo + 0.5f));
    /* For lo = 40 the knees are 6 and 26; for lo = 4 they are 2 and 3. ku stays above kl, and the
       blends divide by the difference. */
    const float ku = fmaxf(kl + 1.0f, truncf(0.65f * l.lo + 0.5f));
    /* The brighter of the luma and colour positions governs, so neither is pushed past L. A mean
       of 50 with L = 200 and a position of 250 gives 40. */
    int32_t T0 = qv_sat_f32_to_i32(mean * l.L / (float)(p1 > p2 ? p1 : p2));
    if (T0 < 1)
        T0 = 1;
    /* Between the knees the floor blends into the target: a mean of 16 with knees 6 and 26, lo =
       40 and T0 = 80 gives 60. */
    int32_t A;
    if (mean <= kl)
        A = qv_sat_f32_to_i32(l.lo);
    else if (mean >= ku)
        A = T0;
    else
        A = qv_sat_f32_to_i32(((ku - mean) * l.lo + (mean - kl) * (float)T0) / (ku - kl) + 0.5f);
    ring_i(s, AE_RING_A_KNEES, A);
    if (A < qv_sat_f32_to_i32(l.lo))
        A = qv_sat_f32_to_i32(l.lo);
    if (A > qv_sat_f32_to_i32(l.hi))
        A = qv_sat_f32_to_i32(l.hi);
    ring_i(s, AE_RING_A_LIMITS, A);

    if (!in->locked)
        A = shadow_lift(s, stats, &v, &l, kl, ku, Y, A);
    if ((s->features & 2u) && l.g > 0.0f && in->ev_shift == 0.0f)
        A = grid_lift(s, stats, &v, &l, A);
    ring_i(s, AE_RING_A_GRID, A);

    /* Soft limit: a frame brighter than its base target gives up the rest of the distance
     * gradually, so that a small lift does not pull a bright frame far down. */
    if (T0 > A && mean > (float)T0)
        A = T0 - qv_sat_f32_to_i32((float)(T0 - A) * (float)(T0 - A) / (mean - (float)A));

    if (s->features & 4u)
        A = ae_roi_correction(s, stats, in->frame_kind, A, &v, l.roi_lo, l.roi_hi, 0, 0, 0, 0, 0);
    ring_i(s, AE_RING_A_ROI, A);
    A = spot_correction(stats, in, &v, &l, q15(s, AE_T_SPOT_SIZE), A);
    ring_i(s, AE_RING_A_SPOT, A);

    /* Compensation works from the level before the shift, so that a held shift does not
     * compound. */
    const float base_ev = (float)(int32_t)ae_tuning_u32(s, AE_T_EV_BASE) / 65536.0f;
    const float factor = exp2f(base_ev) * exp2f(in->ev_shift);
    /* The stored level is refreshed on runs without a shift. While a shift holds it replaces A, so
       the steps above then have no say in the result. A negative value means that none is stored
       yet. */
    if (in->ev_shift != 0.0f && s->pre_compensation_level >= 0)
        A = s->pre_compensation_level;
    else
        s->pre_compensation_level = A;
    /* A black frame predicts nothing (the gain to its level is unbounded): the compensated
     * level itself stands, so that the exposure keeps rising out of the dark. */
    const int32_t predicted = mean >= 1.0f ? ae_predict_mean(v.bins, v.bin_count, v.total, mean, factor * (float)A / mean)
                                           : (int32_t)(factor * (float)A);
    A = predicted >= 2 ? predicted : 2;
    if (A > bi)
        A = bi;

    int32_t B;
    /* Dropping the history keeps levels metered on another window out of later smoothing. */
    if (!in->smooth || in->window_changed) {
        history_reset_u32(s->histories[0], NULL);
        B = A;
    } else {
        s->still_counter = 0;
        const uint32_t sample = (uint32_t)A;
        history_push_u32(s->histories[0], &sample, stats->timestamp, WINDOW_US(s), MIN_COUNT);
        uint32_t H = sample;
        history_output_u32(s->histories[0], &H);
        /* With the mean outside the span of A and H, B is whichever is nearer to it, the smaller
           step: a mean of 50 with A = 80 and H = 70 gives 70. */
        const float lo = (float)(A < (int32_t)H ? A : (int32_t)H), hi = (float)(A > (int32_t)H ? A : (int32_t)H);
        if (mean > lo && mean < hi)
            B = s->pre_compensation_level;
        else
            B = fabsf(mean - (float)A) < fabsf(mean - (float)H) ? A : (int32_t)H;
    }
    ring_i(s, AE_RING_B, B);
    s->base_target = T0;

    out->lower_knee = kl;
    out->upper_knee = ku;
    out->one_a = 1.0f;
    out->one_b = 1.0f;
    out->level_a = A;
    out->level_b = B;
    return 1;
}

void ae_meter_log(ae_state* s)
{
    log_ring(s);
    /* ae_meter does not move the index, so repeated runs before a log overwrite the same slot. */
    s->ring_index = (s->ring_index + 1) % AE_METER_RING;
}
