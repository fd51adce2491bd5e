/* Brightness-contrast enhancement: state, tuned parameter sets and the module's table. Two
 * parameter sets come from the two tables of the tone-curve tuning record (the second serves
 * still captures, frame use 3, and falls back to the first): the percentiles the control points
 * are read at, the contrast-ratio ranges that shape them, the limits, the strength ramps and the
 * time constant of their smoothing. Everything is read once here, never per frame. */

#include "oxa/gbce/gbce.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "qv/qv_err.h"

#if defined(__cplusplus)
#define GBCE_LAYOUT(cond, what) static_assert(cond, what)
#else
#define GBCE_LAYOUT(cond, what) _Static_assert(cond, what)
#endif
/* gbce_init records the sets as raw bytes, so a new or resized field changes that record too; the
   build stops here until the word count is brought into line. */
GBCE_LAYOUT(sizeof(gbce_params) == 42 * 4, "a parameter set is 42 words");

/* Defaults before the tuning values. */
static const gbce_params k_defaults = {
    .gbce_mode = 1,
    .tone_map_mode = 0,
    .percentiles = {0.005f, 0.1f, 0.5f, 0.9f, 0.993f, 0.999f, 0.999f},
    .r2_range = {1228, 2457},
    .r3_range = {2048, 6144},
    .r1_range = {3174, 6144},
    .white_min = 96,
    .white_brightness = {40, 400},
    .strength_brightness = {1500, 5000},
    .strength_contrast = {1280, 3840},
    .strength_dark = {40, 800},
    .roi_fractions = {0.25f, 0.75f},
    .time_us = 500000,
    .anchors = {0.0157f, 0.9882f},
    .key_target = 0.18f,
};

/* Fractions of the run's fixed-ratio branch (both normalising switches on). */
#define Q16_TO_CURVE(v) ((int32_t)(((uint32_t)(v) * GBCE_CURVE_POINTS) >> 16))
#define Q16_FRACTION(v) ((float)(v) / 65536.0f)
/* The factor is about 1/32768, so a stored 8192 gives about 0.25. */
#define Q15_FRACTION(v) ((float)(v) * 3.0518e-5f)
#define LIMIT_SCALE 4           /* brightness limits are stored divided by 4 */
/* A stored 128 gives 499968 us, close to the default of 500000. */
#define TIME_SCALE 3906u        /* 1/256 s in microseconds */
#define EV_BIAS_SCALE (1.0f / 256.0f)

/* Writes every field of p: the defaults first, then the table's values over them. A null table
   leaves the pure defaults. The row pointers are not handled here; gbce_init copies them. */
void gbce_params_from_table(gbce_params* p, const oxa_table_258* t)
{
    *p = k_defaults;
    if (t == NULL)
        return;
    const uint16_t* h = t->words;
    /* The words of this first block replace the defaults even when they are zero, unlike the later
       groups. Percentiles without a word here keep their default. */
    p->gbce_mode = h[0];
    p->percentiles[GBCE_P28] = Q16_FRACTION(h[1]);
    p->percentiles[GBCE_P27] = Q16_FRACTION(h[2]);
    p->white_offsets[0] = Q16_TO_CURVE(h[3]);
    p->white_offsets[1] = Q16_TO_CURVE(h[4]);
    p->white_min = Q16_TO_CURVE(h[5]);
    p->percentiles[GBCE_P23] = Q16_FRACTION(h[6]);
    p->black_offset = Q16_TO_CURVE(h[7]);
    p->black_max = Q16_TO_CURVE(h[8]);
    p->white_brightness[0] = h[9] * LIMIT_SCALE;
    p->white_brightness[1] = h[10] * LIMIT_SCALE;
    p->table_length = t->values_per_row;
    /* gbce_init uses this count as its loop bound when it fills the state's row pointers, so the
       limit has to be applied here. */
    p->table_count = t->row_count < GBCE_TABLES_MAX ? t->row_count : GBCE_TABLES_MAX;
    /* From version 101 (zero in older records keeps the defaults). */
    const uint16_t* v = t->v101_words;
    /* The pair is tested as a whole: {0, 3840} is taken as a range starting at zero, and only {0,
       0} keeps the default. */
    if (v[0] != 0 || v[1] != 0) {
        p->strength_contrast[0] = v[0];
        p->strength_contrast[1] = v[1];
    }
    if (v[2] != 0 || v[3] != 0) {
        p->strength_brightness[0] = v[2];
        p->strength_brightness[1] = v[3];
    }
    if (v[4] != 0 || v[5] != 0) {
        p->strength_dark[0] = v[4] * LIMIT_SCALE;
        p->strength_dark[1] = v[5] * LIMIT_SCALE;
    }
    if (v[6] != 0)
        p->time_us = v[6] * TIME_SCALE;
    /* From version 102 and 103. */
    p->tone_map_mode = t->v102_words[0];
    /* The word is signed, so the cast must come before the conversion to float: 0xFF80 becomes
       -128 and gives -0.5. Zero needs no test because the default bias is zero too. */
    p->ev_bias = (float)(int16_t)t->v102_words[1] * EV_BIAS_SCALE;
    if (t->v103_word != 0)
        p->roi_fractions[0] = Q15_FRACTION(t->v103_word);
    /* Only the low 16 bits count; when they are zero the default 0.75 stays, whatever the upper
       bits hold. */
    if ((t->v103_value & 0xFFFFu) != 0)
        p->roi_fractions[1] = Q15_FRACTION(t->v103_value & 0xFFFFu);
}

/* Fills the sRGB encoding curve for 10-bit input. The scale folds the division by 1023 into the
   power term, so x = 1023 gives 1.055 - 0.055 = 1. Below x = 4 the linear toe applies, with slope
   12.92 / 1023, because 3/1023 lies under the standard's 0.0031308 threshold and 4/1023 above it. */
static void reference_fill(float* curve)
{
    const float scale = 1.055f * powf(1023.0f, -0.41666666f);
    for (uint32_t x = 0; x < GBCE_LUT_SIZE; ++x)
        curve[x] = x < 4 ? 0.012629521f * (float)x : scale * powf((float)x, 0.41666666f) - 0.055f;
}

static const float k_extra_percentiles[] = {0.01f, 0.99f};

/* Returns a state to be released with gbce_deinit, or null after undoing a partial setup. The
   state starts zeroed, so the failure path can run at any step: whatever was not yet created is
   still null. A null context gives two default sets. */
gbce_state* gbce_init(oxa_tuning_context* context, oxa_statistics_store* store, qv_mkn* mkn, const char* key)
{
    gbce_state* s = (gbce_state*)calloc(1, sizeof *s);
    if (s == NULL)
        return NULL;
    s->curve_points = GBCE_CURVE_POINTS;
    s->curve_points_log2 = GBCE_CURVE_POINTS_LOG2;
    s->reference_curve = (float*)calloc(GBCE_LUT_SIZE, sizeof(float));
    if (s->reference_curve == NULL)
        goto fail;
    reference_fill(s->reference_curve);

    const oxa_tuning_records* records = context != NULL ? context->records : NULL;
    for (int set = 0; set < 2; ++set) {
        int from = set;
        if (records == NULL || records->table_258[set] == NULL)
            from = 0;
        /* The same index picks the parameters and the rows below, so a set that falls back never
           mixes two tables. */
        const oxa_table_258* table = records != NULL ? records->table_258[from] : NULL;
        gbce_params_from_table(&s->sets[set], table);
        s->modes[set][0] = s->sets[set].gbce_mode;
        s->modes[set][1] = s->sets[set].tone_map_mode;
        /* Only the row pointers are copied, so the tuning records must outlive their use through
           this state. Without rows table_counts stays 0 even if the set's own table_count does
           not, which makes table_counts the bound for reading tables. */
        if (table != NULL && records->table_258_rows[from] != NULL) {
            s->table_counts[set] = s->sets[set].table_count;
            for (uint32_t r = 0; r < s->table_counts[set]; ++r)
                s->tables[set][r] = records->table_258_rows[from][r];
        }
        for (int i = 0; i < GBCE_PERCENTILES; ++i)
            if (oxa_statistics_request_percentile(store, OXA_PERCENTILE_LIST_FRAME, s->sets[set].percentiles[i]) != 0)
                goto fail;
    }
    for (size_t i = 0; i < sizeof k_extra_percentiles / sizeof k_extra_percentiles[0]; ++i)
        if (oxa_statistics_request_percentile(store, OXA_PERCENTILE_LIST_FRAME, k_extra_percentiles[i]) != 0)
            goto fail;

    for (int i = 0; i < 3; ++i) {
        s->histories_u32[i] = history_create_u32(OXA_HISTORY_WINDOWED_TRIMMED_MEAN, GBCE_HISTORY, NULL, 1);
        s->histories_float[i] = history_create_float(OXA_HISTORY_WINDOWED_TRIMMED_MEAN, GBCE_HISTORY, NULL, 1);
        /* Tested after both creations; if just one succeeded, it is already stored in the state
           and gbce_deinit releases it. */
        if (s->histories_u32[i] == NULL || s->histories_float[i] == NULL)
            goto fail;
    }
    for (int i = 0; i < 2; ++i) {
        s->curves[i] = (float*)calloc(GBCE_LUT_SIZE, sizeof(float));
        if (s->curves[i] == NULL)
            goto fail;
    }
    s->work = (uint8_t*)calloc(1, GBCE_WORK_BYTES);
    if (s->work == NULL)
        goto fail;
    s->store = store;
    s->mkn = mkn;
    s->key = key;
    /* Set before the copy below, so the current and filtered points both start with white at the
       top of the curve and their other fields at zero. */
    s->current.white = GBCE_CURVE_POINTS;
    s->filtered = s->current;
    /* The numbers of the state, never its pointers. */
    (void)qv_mkn_add_record(mkn, 2, GBCE_MKN_SETS, s->sets, (uint32_t)sizeof s->sets, NULL);
    return s;
fail:
    gbce_deinit(s);
    return NULL;
}

/* Releases what gbce_init allocated and accepts null or a partly built state. The store, mkn, key
   and table rows are only borrowed and are left alone. */
void gbce_deinit(gbce_state* s)
{
    if (s == NULL)
        return;
    for (int i = 0; i < 3; ++i) {
        history_free(s->histories_u32[i]);
        history_free(s->histories_float[i]);
    }
    free(s->curves[0]);
    free(s->curves[1]);
    free(s->reference_curve);
    free(s->work);
    free(s);
}

/* The adapters from here on give the module table its untyped state; the pointer handed to the
   others must be one that this function returned. */
static void* ops_init(struct oxa_tuning_context* context, struct oxa_statistics_store* store, qv_mkn* mkn,
                      const char* key)
{
    return gbce_init(context, store, mkn, key);
}

static void ops_deinit(void* state)
{
    gbce_deinit((gbce_state*)state);
}

static int32_t ops_run(struct oxa_statistics_slot* stats, const qv_oxa_gbce_input* input, void* state)
{
    return gbce_run_internal(stats, input, (gbce_state*)state);
}

static int32_t ops_tuned(void* state, const qv_oxa_gbce_input* input)
{
    return gbce_run_tuned_stage((gbce_state*)state, input);
}

/* The initialiser is positional, so its order must follow the members of oxa_gbce_ops. */
const oxa_gbce_ops oxa_gbce_module = {ops_init, ops_deinit, ops_run, ops_tuned};
