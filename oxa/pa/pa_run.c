/* Parameter adaptor run.
 *
 * Gains come straight from the final white point, normalised so that the smallest is 1 (the ISP
 * only amplifies). The colour matrix and the lookup planes are blended over the calibrated light
 * sources at the accurate white point: the preference shift of the final point is a look, the
 * sensor's colour response follows the light actually measured. Saturation follows the scene
 * brightness from a tuned curve and is halved in the dark, where chroma noise dominates. */

#include <string.h>

#include "common/byte_reader.h"
#include "oxa/pa/pa.h"
#include "oxa/statistics_colour.h"
#include "oxa/statistics_derived.h"
#include "oxa/tuning_context.h"

/* Record 263: pairs {u16 key, u16 factor x 100} from offset 12. */
enum { SAT_ENABLE_AT = OXA_PA_ENABLE, SAT_COUNT_AT = OXA_PA_FACTOR_COUNT, SAT_PAIRS_AT = 12 };
enum { TUNED_ENABLE_AT = OXA_PA_ENABLE };

static const float dark_level = 20.0f;   /* below this mean level saturation is reduced */
static const uint32_t darkest_level = 5; /* at or below it, halved */

/* The pairs may come in any order: one pass finds the nearest key on each side of b. Of equal keys
   the first wins, because the comparisons are strict. */
uint32_t pa_saturation_value(const uint8_t* pairs, uint32_t pair_count, uint16_t b)
{
    if (pair_count == 0)
        return 100;
    int64_t lo = -1, hi = -1;
    uint16_t lo_key = 0, hi_key = 0;
    for (uint32_t i = 0; i < pair_count; ++i) {
        const uint16_t key = qv_load_u16le(pairs + 4 * (size_t)i);
        if (key <= b && (lo < 0 || key > lo_key)) {
            lo = i;
            lo_key = key;
        }
        if (key >= b && (hi < 0 || key < hi_key)) {
            hi = i;
            hi_key = key;
        }
    }
    /* Outside the curve the one neighbour found serves for both sides, which holds the end value.
       Both cannot be missing, since any key is at or below b or at or above it. */
    if (lo < 0)
        lo = hi;
    if (hi < 0)
        hi = lo;
    const uint32_t lk = qv_load_u16le(pairs + 4 * (size_t)lo), lf = qv_load_u16le(pairs + 4 * (size_t)lo + 2);
    const uint32_t hk = qv_load_u16le(pairs + 4 * (size_t)hi), hf = qv_load_u16le(pairs + 4 * (size_t)hi + 2);
    /* This takes an exact match and a b above the last key; the next test takes a b below the
       first. What is left has lk < b < hk, so the division below never meets a zero. */
    if (b >= hk)
        return hf;
    if (b <= lk)
        return lf;
    /* The position between the keys is truncated to 1/64 steps. For pairs {100, 80} and {200, 120}
       with b = 150 it is 50 * 64 / 100 = 32, giving (5120 + 32 * 40) / 64 = 100. On a falling
       curve hf - lf wraps, but the whole sum is not negative and fits 32 bits, so it comes out
       right. */
    return (lf * 64u + (((uint32_t)b - lk) * 64u / (hk - lk)) * (hf - lf)) / 64u;
}

static float brightness_factor(const oxa_tuning_records* r, oxa_statistics_slot* stats)
{
    if (r == NULL || r->record_263 == NULL || qv_load_u32le(r->record_263) < SAT_PAIRS_AT ||
        qv_load_u16le(r->record_263 + SAT_ENABLE_AT) == 0)
        return 1.0f;
    const uint64_t size = qv_load_u32le(r->record_263);
    const uint64_t room = size > SAT_PAIRS_AT ? (size - SAT_PAIRS_AT) / 4 : 0;
    uint64_t n = qv_load_u16le(r->record_263 + SAT_COUNT_AT);
    /* If nothing is left after this limit, pa_saturation_value returns 100 and the factor is 1. */
    if (n > room)
        n = room;
    const uint32_t filtered = oxa_statistics_brightness_filtered_get(stats);
    /* Keys have 16 bits, so a larger brightness is held at 65535; a plain cast would turn 65537
       into 1. */
    const uint16_t b = filtered > 0xFFFFu ? 0xFFFFu : (uint16_t)filtered;
    return (float)pa_saturation_value(r->record_263 + SAT_PAIRS_AT, (uint32_t)n, b) / 100.0f;
}

static void colour_matrix(pa_state* s, const oxa_tuning_records* r, float x, float y)
{
    if (s->tuned_entry_count == 0) {
        ccm_interpolate(&s->colour_matrices, x, y, s->result.color_matrix, s->light_weights, 1, 0);
        s->logged_count = s->colour_matrices.count;
        return;
    }
    /* A nonzero entry count means that init found record 264 in this context, so r and its record
       are used without a test. The run must therefore get the same tuning records as init. */
    s->matrix_set.keys = r->pa_keys;
    s->logged_count = s->tuned_entry_count;
    if (qv_load_u16le(r->pa_record + TUNED_ENABLE_AT) != 0) {
        ccm_table_interpolate(s->tuned_entries, s->tuned_entry_count, s->matrix_set.count, x, y,
                              s->matrix_set.matrices, s->result.color_matrix, s->light_weights, 0);
    } else {
        mat3_set_identity(s->result.color_matrix, 1);
        mat3_set_identity(s->matrix_set.matrices, s->matrix_set.count);
    }
}

static void black_levels(pa_state* s, const qv_cmc_t* cmc, const void* exposure)
{
    /* Without the record the levels keep their earlier values, which are zeros after init. */
    if (cmc->black_level == NULL)
        return;
    /* Entries of 16 bytes from offset 12, as many as the record's size covers. */
    const uint64_t size = cmc->black_level->header.size;
    const uint64_t room = size > 12 ? (size - 12) / sizeof(qv_cmc_black_level_entry) : 0;
    uint64_t n = cmc->black_level->entry_count;
    if (n > room)
        n = room;
    /* The exposure block is read by offset: the time as a 32-bit integer at 0, the gain as a float
       at 4. The copy avoids any demand on alignment. */
    const uint8_t* e = (const uint8_t*)exposure;
    float gain;
    memcpy(&gain, e + 4, sizeof gain);
    const float g = gain * 65536.0f;
    /* A gain of 2.0 becomes 131072. The negated test sends not-a-number to 0 along with zero and
       negative gains, and the upper limit is the largest float below 2^32, beyond which the
       conversion would be undefined. */
    pa_black_query q = {qv_load_u32le(e), !(g > 0.0f) ? 0u : (g >= 4294967040.0f ? 0xFFFFFF00u : (uint32_t)g)};
    uint16_t levels[4];
    pa_black_levels_bracket(cmc->black_level_entries, (uint32_t)n, q, levels);
    float scaled[4];
    /* The factor is 1/256, so a stored level of 4096 becomes 16.0. */
    for (int k = 0; k < 4; ++k)
        scaled[k] = (float)levels[k] * 0.00390625f;
    pa_bayer_to_canonical(cmc->sensor != NULL ? cmc->sensor->bayer_order : 0, scaled, s->result.black_level);
}

static void write_makernote(pa_state* s, const oxa_tuning_records* r, const qv_oxa_awb_results* awb,
                            const void* exposure)
{
    if (s->mkn == NULL)
        return;
    if (awb != NULL) {
        if (s->tuned_entry_count != 0 && r != NULL && r->pa_record != NULL) {
            /* Only the record is limited: of 40 matrices the first 36 are logged, as 324 floats,
               while the result keeps all 40. */
            const uint32_t n =
                s->matrix_set.count < PA_MATRIX_SET_LOGGED_MAX ? s->matrix_set.count : PA_MATRIX_SET_LOGGED_MAX;
            qv_mkn_add_record(s->mkn, QV_MKN_FORMAT_FLOAT, PA_MKN_MATRIX_SET, s->matrix_set.matrices, 9u * n, NULL);
        }
        qv_mkn_add_record(s->mkn, QV_MKN_FORMAT_FLOAT, PA_MKN_COLOR_MATRIX, s->result.color_matrix, 9, NULL);
        qv_mkn_add_record(s->mkn, QV_MKN_FORMAT_FLOAT, PA_MKN_LIGHT_WEIGHTS, s->light_weights, s->logged_count,
                          NULL);
    }
    /* The factor is recomputed in every run but logged only when an exposure is given. */
    if (exposure != NULL)
        qv_mkn_add_record(s->mkn, QV_MKN_FORMAT_FLOAT, PA_MKN_SATURATION, &s->result.saturation_factor, 1, NULL);
}

/* Each input is optional and feeds its own outputs: the white-balance results drive the gains,
   matrices, planes and mean level, and the exposure drives the black levels. */
int32_t pa_run_internal(oxa_statistics_store* store, void* state, oxa_tuning_context* context,
                        oxa_statistics_slot* stats, const qv_oxa_awb_results* awb_results, const void* exposure,
                        const float* gain_factors)
{
    (void)store; /* the statistics come through the slot view */
    pa_state* s = (pa_state*)state;
    if (s == NULL || context == NULL || context->cmc == NULL)
        return QV_ERR_ARGUMENT;
    const qv_cmc_t* cmc = context->cmc;
    const oxa_tuning_records* r = context->records;
    qv_oxa_pa_results* out = &s->result;

    if (awb_results != NULL)
        wb_gains_normalize(awb_results->final_r_per_g, awb_results->final_b_per_g, out->wb_gains);
    /* The factors come after the normalisation, so one below 1 can take a gain under 1. */
    if (gain_factors != NULL)
        for (int k = 0; k < 4; ++k)
            out->wb_gains[k] *= gain_factors[k];

    oxa_statistics_frame* frame = stats != NULL ? oxa_statistics_frame_get(stats, 0) : NULL;
    if (awb_results != NULL) {
        const float x = awb_results->accurate_r_per_g, y = awb_results->accurate_b_per_g;
        colour_matrix(s, r, x, y);
        if (out->lut != NULL)
            ccm_interpolate_fixed_set(&s->lut_table, x, y, &s->lut, NULL, 0);
        /* The mean is divided by the bin count to give a fraction, such as 64 of 256 bins as 0.25.
           Without a frame or with no bins, mid-scale stands in and avoids a division by zero. */
        out->mean_level =
            frame != NULL && frame->raw_bins != 0 ? frame->mean_combined / (float)frame->raw_bins : 0.5f;
    }

    /* This assignment must come before the dark reduction: it starts the factor afresh, so the
       multiplication below does not build up over runs. */
    out->saturation_factor = brightness_factor(r, stats);
    if (frame != NULL) {
        const uint32_t level = (uint32_t)(frame->mean_combined + 0.5f);
        /* The reduction is a ramp that meets both ends without a step: level 5 gives 0.5, level 11
           gives 0.5 + 6 / 15 * 0.5 = 0.7, and level 20 would give 1. The level is rounded first,
           so a mean of 19.5 already counts as 20 and is left alone. */
        if ((float)level < dark_level)
            out->saturation_factor *=
                level <= darkest_level ? 0.5f : 0.5f + (float)(level - darkest_level) / 15.0f * 0.5f;
    }

    if (exposure != NULL)
        black_levels(s, cmc, exposure);
    /* Logging comes last because it reads the matrix, weights and saturation that the steps above
       leave in the block. */
    write_makernote(s, r, awb_results, exposure);
    return QV_ERR_NONE;
}
