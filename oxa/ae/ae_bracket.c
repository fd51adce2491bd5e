/* Exposure brackets.
 *
 * A bracket of several exposures (for HDR and low-light fusion) meters each exposure on its own
 * part of the luma histogram: the shorter ones on the bright cells, so that highlights get a
 * well-exposed frame, the longer ones on the dark cells. The ranges follow the frame's mean and
 * its 10 % and 95 % percentiles; each exposure then converges and smooths like the single
 * exposure does, with a history of its own. */

#include <math.h>

#include "common/saturate.h"
#include "oxa/ae/ae_run.h"
#include "oxa/region_statistics.h"
#include "oxa/statistics_derived.h"

/* Turns one frame's statistics into an exposure target for each bracket slot it meters.
   ae_bracket_targets chooses a luma range and a pair of level limits per slot; bracket_one fetches
   that range's statistics, has bracket_metering derive the wanted level, and converts the result
   into a target. Slots are independent within a frame but carry state to the next one: the level
   history, the raw target and the smoother's values in ae_state. A slot whose range yields no
   statistics keeps its earlier targets. */
enum { MIN_COUNT = 4 };

static float clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

/* Gives the bin that the metering treats as the bright end of a range. Samples piled up in the
   last bin push it further: with u = 50 and a tenth of the samples there, 5 is added, which lowers
   the metered level. The result is at least 1 because the caller divides by it. */
static int32_t range_position(const ae_state* s, oxa_statistics_slot* stats, const oxa_region_histogram* r,
                              uint32_t channel, float u, int32_t b)
{
    const float fraction = (float)ae_tuning_u32(s, AE_T_PERCENTILE) / 65536.0f;
    int32_t p = oxa_statistics_percentile_value(stats, OXA_PERCENTILE_LIST_REGION, fraction, r->positions[channel]);
    if (p < 0 || p > b)
        p = b;
    const uint32_t hist_channel = channel == 0 ? 3u : 4u;
    const uint32_t* bins = r->histogram.channels[hist_channel];
    const uint32_t total = r->histogram.totals[hist_channel];
    const float top = bins != NULL && total > 0 ? (float)bins[b] / (float)total : 0.0f;
    /* A tuned top-bin weight may be large: the sum saturates. */
    p = qv_sat_f32_to_i32((float)p + truncf(top * u + 0.5f));
    return p > 1 ? p : 1;
}

static void bracket_metering(ae_state* s, oxa_statistics_slot* stats, const oxa_luma_range_statistics* r,
                             const ae_frame_view* v, float f1, float f2, uint32_t slot, uint32_t index, int smooth,
                             int new_slot, uint8_t lo, uint8_t hi, ae_metering* m)
{
    const float b = (float)(v->bin_count - 1);
    const float L = (float)ae_tuning_u32(s, AE_T_TARGET_LEVEL) / 65536.0f * b;
    /* The limits stay ordered and at least one bin apart even for extreme tuning: lower lies in
       4..b-1, upper in lower+1..b. */
    const float lower = fminf(fmaxf(4.0f, f1 * b), b - 1.0f);
    const float upper = fminf(fmaxf(lower + 1.0f, f2 * b), b);
    const float u = (float)ae_tuning_u32(s, AE_T_TOP_BIN_WEIGHT) / 65536.0f * L;
    const int32_t p1 = range_position(s, stats, &r->region, 0, u, (int32_t)b);
    const int32_t p2 = range_position(s, stats, &r->region, 1, u, (int32_t)b);
    /* Scales the mean by the factor that would bring the brighter of the two positions to L. With
       mean 20, L 200 and position 160 this gives 25; limits of 40 and 63 then raise A to 40. The
       unclamped value is what bracket_values keeps. */
    int32_t value = qv_sat_f32_to_i32(r->region.mean * L / (float)(p1 > p2 ? p1 : p2));
    if (value < 1)
        value = 1;
    s->bracket_values[slot] = value;
    int32_t A = value < qv_sat_f32_to_i32(lower) ? qv_sat_f32_to_i32(lower) : (value > qv_sat_f32_to_i32(upper) ? qv_sat_f32_to_i32(upper) : value);
    if (s->features & 4u)
        A = ae_roi_correction(s, stats, 1, A, v, (float)ae_tuning_u16(s, AE_T_ROI_LOWER) * AE_Q15 * b,
                              (float)ae_tuning_u16(s, AE_T_ROI_UPPER) * AE_Q15 * b, slot, index, 1, lo, hi);
    int32_t B = A;
    if (!smooth || new_slot) {
        history_reset_u32(s->histories[slot], NULL);
    } else {
        const uint32_t sample = (uint32_t)A;
        /* The damping word counts 1/256 seconds, while the history works in microseconds like the
           timestamp: 128 becomes 500000. */
        const uint32_t window = (uint32_t)((float)s->damping_word / 256.0f * 1e6f);
        history_push_u32(s->histories[slot], &sample, stats->timestamp, window, MIN_COUNT);
        uint32_t H = sample;
        history_output_u32(s->histories[slot], &H);
        const float mean = r->region.mean;
        /* Takes whichever of the new and the smoothed level lies nearer the present mean, so the
           smaller correction wins: mean 50, A 60, H 55 gives 55. A tie goes to A. */
        B = fabsf(mean - (float)A) <= fabsf(mean - (float)H) ? A : (int32_t)H;
    }
    m->lower_knee = m->upper_knee = m->one_a = m->one_b = 1.0f;
    m->level_a = A;
    m->level_b = B;
}

static void bracket_one(ae_state* s, oxa_statistics_slot* stats, const ae_frame_view* v, int32_t lo, int32_t hi,
                        float f1, float f2, int smooth, uint32_t slot)
{
    lo = lo < 0 ? 0 : (lo > 255 ? 255 : lo);
    hi = hi < lo ? lo : (hi > 255 ? 255 : hi);
    /* Without a complete exposure record of its own, the slot is metered on input 0, and the total
       below then comes from that input too. */
    const uint32_t index = slot < stats->indices_used && slot < QV_OXA_STATISTICS_INPUTS_MAX &&
                                   stats->inputs[slot].exposure != NULL && stats->inputs[slot].sensor_exposure != NULL
                               ? slot
                               : 0;
    const oxa_luma_range_statistics* r = oxa_statistics_luma_range_get(stats, (uint8_t)lo, (uint8_t)hi, index);
    if (r == NULL)
        return;
    int32_t level = qv_sat_f32_to_i32(r->region.mean + 0.5f);
    if (level == 0)
        level = 1;
    const int new_slot = slot >= s->previous_exposure_count;
    ae_metering m;
    bracket_metering(s, stats, r, v, f1, f2, slot, index, smooth, new_slot, (uint8_t)lo, (uint8_t)hi, &m);
    const int32_t total = (int32_t)oxa_statistics_total_exposure_get(stats, index);
    int32_t target = ae_exposure_from_ratio(&m, level, total);
    ae_slot* sl = &s->slots[slot];
    /* Must run before raw_target is overwritten, since it is told whether the target equals the
       previous one. */
    const ae_convergence_result c = ae_convergence(level, m.level_a, m.level_b, target, s->min_step, sl->threshold,
                                                   target == sl->raw_target);
    /* Holding the current total is only right when the statistics came from this slot's own
       exposure; with the fallback input, the total belongs to another exposure. */
    if (c.converged && index == slot)
        target = total;
    qv_oxa_ae_exposure_result* e = ae_entry_of(s, slot);
    e->distance_to_convergence = c.distance;
    e->converged = c.converged;
    sl->raw_target = target;
    if (smooth) {
        ae_update_threshold(s, stats, slot, target, new_slot);
    } else {
        ae_smoother_reset(s, slot);
        sl->previous = sl->target = target;
    }
    /* Every plan step gets the same total, so a bracket change is not ramped over the plan. */
    for (uint32_t j = 0; j < AE_PLAN_MAX; ++j)
        s->targets[slot][j] = (uint32_t)sl->target;
}

void ae_bracket_targets(ae_state* s, oxa_statistics_slot* stats, int smooth, uint32_t frame_kind, uint32_t count)
{
    (void)frame_kind;
    ae_frame_view v;
    if (stats == NULL || !ae_frame_view_get(stats, 0, &v))
        return;
    const float b = (float)(v.bin_count - 1);
    const float m = v.mean;
    /* An odd count leaves slot 0 untouched here and pairs up the rest; an even count first fills
       slots 0 and 1. */
    uint32_t first = 1;
    if (count % 2 == 0) {
        const float w = (float)ae_tuning_u16(s, AE_T_BRACKET_SPLIT) * AE_Q15;
        /* Sets how far the two ranges overlap around the mean. With mean 100, w = 0 gives 0..133
           and 75..255; w = 1 makes both meet at 100. */
        const float k = w >= 1.0f ? 1.0f : (w <= 0.0f ? 1.33f : 1.33f - 0.33f * w);
        const float f1 = (float)ae_tuning_u16(s, AE_T_BRACKET_LOWER) * AE_Q15, f2 = (float)ae_tuning_u16(s, AE_T_BRACKET_UPPER) * AE_Q15;
        const int32_t upper = qv_sat_f32_to_i32(m * k + 0.5f);
        const int32_t lower = qv_sat_f32_to_i32(m / k + 0.5f);
        bracket_one(s, stats, &v, 0, upper < 255 ? upper : 255, f1, f2, smooth, 0);
        bracket_one(s, stats, &v, lower > 0 ? lower : 0, 255, f1, f2, smooth, 1);
        first = 2;
    }
    const uint32_t n = count - first;
    if (n >= 2) {
        int32_t p10 = oxa_statistics_percentile_value(stats, OXA_PERCENTILE_LIST_FRAME, 0.1f, v.positions_luma);
        int32_t p95 = oxa_statistics_percentile_value(stats, OXA_PERCENTILE_LIST_FRAME, 0.95f, v.positions_luma);
        p10 = p10 < 0 || p10 > (int32_t)b ? (int32_t)b : p10;
        p95 = p95 < 0 || p95 > (int32_t)b ? (int32_t)b : p95;
        const int32_t pairs = (int32_t)(n / 2);
        const int32_t low_floor = qv_sat_f32_to_i32(0.06f * b), high_floor = qv_sat_f32_to_i32(0.31f * b);
        /* Each pair covers one step further in from the ends. For b = 255, p10 = 40, p95 = 200 and
           two pairs, low is 20 and high 39: the dark ranges are 0..40 and 20..40, the bright ones
           200..255 and 177..216. */
        const int32_t low = (low_floor > p10 ? low_floor : p10) / pairs;
        const int32_t high = ((int32_t)b - p95 > high_floor ? (int32_t)b - p95 : high_floor) / pairs;
        const float vv = clamp01((float)ae_tuning_u16(s, AE_T_BRACKET_DARK) * AE_Q15);
        const float ww = clamp01((float)ae_tuning_u16(s, AE_T_BRACKET_BRIGHT) * AE_Q15);
        for (int32_t i = 0; i < pairs; ++i) {
            const int32_t a_hi = (i + 1) * low > p10 ? (i + 1) * low : p10;
            bracket_one(s, stats, &v, i * low, a_hi, 0.16f + 0.05f * vv, 0.25f + 0.05f * vv, smooth,
                        first + 2 * (uint32_t)i);
            const int32_t b_lo = p95 < 255 - (i + 1) * high ? p95 : 255 - (i + 1) * high;
            bracket_one(s, stats, &v, b_lo, 255 - i * high, 0.16f - 0.08f * ww, 0.25f - 0.12f * ww, smooth,
                        first + 2 * (uint32_t)i + 1);
        }
    }
}
