#ifndef QV_OXA_GBCE_GBCE_H
#define QV_OXA_GBCE_GBCE_H

/* Global brightness and contrast enhancement: a tone curve per frame from the luma histogram.
 * The folder's one header: the operations table, the state, the tuned parameter sets and the
 * steps the tests call one by one. */

#include <stdint.h>

#include "oxa/maths/history_filter.h"
#include "oxa/oxa_modules.h"
#include "oxa/statistics_store.h"
#include "oxa/tuning_context.h"
#include "qv/qv_oxa.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GBCE_CURVE_POINTS 256         /* the 0..256 scale of the control points */
#define GBCE_CURVE_POINTS_LOG2 8
#define GBCE_LUT_SIZE 1024u           /* input codes of the handed-out curves */
#define GBCE_TABLES_MAX 10u           /* tuned curve rows per parameter set */
#define GBCE_TABLE_MIN 16u            /* values a tuned row needs at least */
#define GBCE_HISTORY 64u
#define GBCE_WORK_BYTES 1536u
#define GBCE_KEEP_MODE 0xFFFFFFFFu    /* an input mode that keeps the tuned one */
#define GBCE_SECOND_SET_USE 3u        /* frame_use that selects the second set */

/* Percentiles of a set, in the order of the run: P23 (black), P24, P25, P26, P27 and P28
 * (white), P29. */
enum { GBCE_P23, GBCE_P24, GBCE_P25, GBCE_P26, GBCE_P27, GBCE_P28, GBCE_P29, GBCE_PERCENTILES };

/* One parameter set: 42 words. Levels are on the 0..256 scale, ratios in Q10, brightness in
 * the store's scene-brightness unit. */
typedef struct gbce_params {
    uint32_t gbce_mode;            /* below 1: the curve spans the whole input range */
    uint32_t tone_map_mode;        /* 0 off, 1 key from merged frames, 2 key from the grid */
    uint32_t table_count;          /* tuned rows, at most 10 */
    uint32_t table_length;         /* values per row */
    float percentiles[GBCE_PERCENTILES];
    uint32_t normalise[2];         /* both set: contrast ratios as (a - b) / (a + b) */
    int32_t r2_range[2];           /* median over P10: black level */
    int32_t r3_range[2];           /* P99.9 over P90: white percentile */
    int32_t r1_range[2];           /* P90 over P10: white offset */
    int32_t black_offset;
    int32_t black_max;
    int32_t white_offsets[2];      /* at the low and the high end of the R1 range */
    int32_t white_min;
    int32_t white_brightness[2];   /* below the first, no white stretch */
    float ev_bias;                 /* EV added to the input's ev_shift */
    int32_t strength_brightness[2];
    int32_t strength_contrast[2];  /* R1 x 255 / P29 */
    int32_t strength_dark[2];      /* negative strength below the second */
    float roi_fractions[2];        /* of the black-to-white span: below, no black; above, no white */
    uint32_t time_us;              /* window of the history filters */
    float log_shift;               /* added to the mean log of the grid's key */
    float tone_map_weights[2];     /* both above 0: the keyed curve blends with the plain one */
    float anchors[2];              /* curve outputs at the black and the white anchor */
    float key_target;              /* mid grey */
} gbce_params;

/* Control values of a frame: black, white and strength, and the three tone-map key values. */
typedef struct gbce_control {
    int32_t black;
    int32_t white;
    int32_t strength; /* Q10, -1024..1024 */
    float key[3];
} gbce_control;

typedef struct gbce_state {
    qv_oxa_gbce_results results; /* first: the interface hands out the state itself */
    int32_t curve_points;
    int32_t curve_points_log2;
    uint32_t modes[2][2];        /* per set: tuned GBCE and tone-map mode */
    const uint16_t* tables[2][GBCE_TABLES_MAX];
    uint32_t table_counts[2];
    float* reference_curve;      /* sRGB encoding over the input codes */
    float* curves[2];            /* gamma, tone map */
    gbce_params sets[2];
    oxa_history* histories_u32[3];
    oxa_history* histories_float[3];
    gbce_control current;
    gbce_control filtered;       /* after the tuned stage read the filters */
    int32_t anchors[2];          /* black and white input codes of the last curve */
    oxa_statistics_store* store;
    qv_mkn* mkn;
    const char* key;
    uint8_t* work;
} gbce_state;

/* Makernote records (ids). */
enum {
    GBCE_MKN_SETS = 103,      /* u8: the two parameter sets */
    GBCE_MKN_CONTROL = 104,   /* i32 x 15: B, W, S, P29 .. P23, brightness, gain, R1, R2, R3 */
    GBCE_MKN_FILTERED = 105,  /* i32 x 3: filtered B, W, S */
    GBCE_MKN_HISTORY = 106,   /* u32: the B, W, S filters' samples */
    GBCE_MKN_ANCHORS = 107,   /* i32 x 2: black and white input codes of the curve */
    GBCE_MKN_KEY = 108,       /* i32 x 3: filtered key values x 65536 */
    GBCE_MKN_INPUT = 109,     /* u32 x 4: the input's modes, frame use, ev_shift x 1000 */
    GBCE_MKN_MODES = 110      /* u32 x 4: set, GBCE mode, tone-map mode, rows */
};

/* Null on a failed allocation or percentile request. */
gbce_state* gbce_init(oxa_tuning_context* context, oxa_statistics_store* store, qv_mkn* mkn, const char* key);
void gbce_deinit(gbce_state* state);
/* 32 without slot or state; 8 without the derived record of input 0; else 0. */
int32_t gbce_run_internal(oxa_statistics_slot* slot, const qv_oxa_gbce_input* input, gbce_state* state);
/* 32 when the set has no usable row or the working curves are missing; else 0 with the curves
 * in the results. */
int32_t gbce_run_tuned_stage(gbce_state* state, const qv_oxa_gbce_input* input);

/* Fills one set from its record-258 table (null: the defaults alone). */
void gbce_params_from_table(gbce_params* p, const oxa_table_258* table);

/* a when v <= lo, b when v >= hi, linear between in 1/64 steps. */
int32_t gbce_interp(int64_t v, int64_t lo, int64_t hi, int64_t a, int64_t b);

/* Newton iteration for the log-curve parameter; 0 on success with *a. */
int gbce_log_curve_solve(double x, double m, double tolerance, double* error, double* a);

/* Builds the 1024-point curve: the tuned row(s) shaped by strength and the key values between
 * the black and the white anchor (input codes, 0..1024). rows: count rows of length values. */
void gbce_build_curve(float* curve, const uint16_t* const* rows, uint32_t count, uint32_t length,
                      const gbce_params* p, uint32_t gbce_mode, uint32_t tone_map_mode, const gbce_control* c,
                      int32_t anchors[2]);
/* The tone-map gain curve from the GBCE curve through the inverse of the reference curve. */
void gbce_tone_map_from_curve(float* tone, const float* curve, const float* reference, const gbce_params* p);

extern const oxa_gbce_ops oxa_gbce_module;

#ifdef __cplusplus
}
#endif

#endif
