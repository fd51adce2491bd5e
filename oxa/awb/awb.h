#ifndef QV_OXA_AWB_AWB_H
#define QV_OXA_AWB_AWB_H

/* Auto white balance: estimates once per frame the scene's white point (R/G, B/G of the raw
 * channels), its colour temperature and how far the estimate still is from convergence. The
 * state is one record grouped by lifetime: the result at its head, what init fixes from the
 * tuning (parameter block, colour-temperature tables, gamut, reference gains), what runs from
 * frame to frame (counters, histories, candidate work areas). */

#include <stdint.h>

#include "oxa/maths/gamut_geometry.h"
#include "oxa/maths/history_filter.h"
#include "oxa/oxa_modules.h"
#include "oxa/statistics_store.h"
#include "qv/qv_oxa_awb.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Words of the tuning parameter block (f: float). */
enum {
    AWB_W_MAIN_WEIGHT = 1,          /* f */
    AWB_W_INITIAL_CCT = 2,
    AWB_W_TABLE_ENTRIES = 3,
    AWB_W_BINS = 4,
    AWB_W_CONVERGED_DEVIATION = 5,  /* f */
    AWB_W_DIVERGED_DEVIATION = 6,   /* f */
    AWB_W_DARK_BASE = 7,            /* f */
    AWB_W_DARK_PER_GAIN = 8,        /* f */
    AWB_W_SATURATION_MAX = 9,
    AWB_W_MIN_GREY_POINTS = 11,
    AWB_W_MARGIN_LEFT = 12,
    AWB_W_MARGIN_TOP = 13,
    AWB_W_MARGIN_RIGHT = 14,
    AWB_W_MARGIN_BOTTOM = 15,
    AWB_W_BRIGHTEST_WEIGHT = 16,    /* f */
    AWB_W_GREY_WORLD_FACTOR = 17,   /* f */
    AWB_W_HISTOGRAM_WEIGHT = 18,    /* f */
    AWB_W_ESTIMATOR_19 = 19,        /* f */
    AWB_W_ESTIMATOR_20 = 20,        /* f */
    AWB_W_HISTOGRAM_BASE = 21,      /* f */
    AWB_W_HISTOGRAM_PER_GAIN = 22,  /* f */
    AWB_W_LOW_PERCENTILE = 23,      /* f */
    AWB_W_HIGH_PERCENTILE = 24,     /* f */
    AWB_W_TIME_CONSTANT_0 = 25,     /* f, frame kind 0 */
    AWB_W_TIME_CONSTANT_3 = 26,     /* f, frame kind 3 */
    AWB_W_TIME_CONSTANT_OTHER = 27, /* f */
    AWB_W_HISTORY_PUSH_COUNT = 28,
    AWB_W_WINDOW_HISTORY = 29,
    AWB_W_LOW_CONFIDENCE = 30,      /* f */
    AWB_W_MIN_HISTORY_SAMPLES = 31,
    AWB_W_RAMP_RUNS = 32,
    AWB_W_RUN_RATE = 33,
    AWB_W_WINDOW_NOMINAL = 46,
    AWB_W_WINDOW_MIN = 47,
    AWB_W_CONFIDENCE_SCALE = 48,    /* f */
    AWB_W_CLASS_1 = 49,             /* f */
    AWB_W_CLASS_2 = 50,             /* f */
    AWB_W_CLASS_3 = 51,             /* f */
    AWB_W_BRIGHT_FULL = 52,         /* f */
    AWB_W_BRIGHT_RAMP = 53,         /* f */
    AWB_W_BRIGHT_FLOOR = 54,        /* f */
    AWB_W_REGION_SPREAD = 58,       /* f */
    AWB_W_REGION_FULL = 59,         /* f */
    AWB_W_RATIO_ZERO = 63,          /* f */
    AWB_W_RATIO_ONE = 64,           /* f */
    AWB_W_PRESETS = 77,             /* 77 to 98: lower, upper per preset mode */
    AWB_W_NEUTRAL_CCT = 99,
    AWB_W_POWER_EXPONENT = 100,
    AWB_W_POWER_DIVISOR = 101,
    AWB_W_REGION_LOW = 102,         /* f */
    AWB_W_REGION_HIGH = 103,        /* f */
    AWB_W_REGION_MIN_WEIGHT = 104,  /* f */
    AWB_W_REGION_FULL_WEIGHT = 105, /* f */
    AWB_W_FOURTH_HISTORY = 106,
    AWB_BLOCK_WORDS = 110
};

/* Makernote records of the module (added without key). */
enum {
    AWB_MKN_CCT = 14,
    AWB_MKN_FINAL_ADJUSTMENT = 29,
    AWB_MKN_LIGHT_RATIO_WEIGHT = 45,
    AWB_MKN_SECOND_SLOT_ESTIMATE = 47,
    AWB_MKN_FRAME_POINT_GAMUT = 48,
    AWB_MKN_BLOCK = 79,
    AWB_MKN_DISTANCE = 80,
    AWB_MKN_POINTS = 81,
    AWB_MKN_FRAME_POINT = 82,
    AWB_MKN_HISTORY_POINT = 83,
    AWB_MKN_LIGHT_RATIO_INPUTS = 84,
    AWB_MKN_MAIN_FIRST = 85,
    AWB_MKN_MAIN_LOCATED = 86,
    AWB_MKN_MAIN_POINT = 87,
    AWB_MKN_MAIN_BLEND = 88,
    AWB_MKN_MAIN_BANDS = 89,
    AWB_MKN_MAIN_WINDOW = 90,
    AWB_MKN_MAIN_BRIGHTNESS = 91,
    AWB_MKN_STATUS = 92,
    AWB_MKN_REFINE_GAMUT = 93,
    AWB_MKN_REFINE_RESULT = 94,
    AWB_MKN_MAIN_LIGHTS = 97,
    AWB_MKN_MAIN_LIGHT_WEIGHTS = 98,
    AWB_MKN_SETUP_COUNT = 99,
    AWB_MKN_HISTORY = 100,
    AWB_MKN_HISTORY_COUNT = 101,
    AWB_MKN_HISTORY_VALID = 102,
    AWB_MKN_CONFIDENCE = 126,
    AWB_MKN_REGION_POINT = 156,
    AWB_MKN_REGION_NEAREST = 157,
    AWB_MKN_REGION_COUNTS = 158
};

#define AWB_LIGHTS_MAX 10u
#define AWB_NEUTRAL_CACHE 4096u
#define AWB_CLASS_CACHE 4096u
#define AWB_GAMUT_POINTS_MAX 64u

typedef union awb_word {
    uint32_t u;
    float f;
} awb_word;

/* A white point, or any (R/G, B/G) pair. */
typedef struct awb_point {
    float r;
    float b;
} awb_point;

/* Tuned points of an entry, in the order of the tuning item: B, A (the isotemperature segment,
 * its mean the white point), F, E (the middle band), D, C (the outer band, its mean the second
 * point). */
enum { AWB_PT_B = 0, AWB_PT_A, AWB_PT_F, AWB_PT_E, AWB_PT_D, AWB_PT_C, AWB_PTS };

typedef struct awb_entry {
    awb_point points[AWB_PTS];
    awb_point white;
    awb_point second;
    geom_segment iso; /* B -> A: negative on the lower-temperature side */
    int32_t kelvin;
} awb_entry;

typedef struct awb_light_table {
    uint32_t key; /* the scene brightness the light-source set is tuned for */
    awb_entry* entries;
} awb_light_table;

/* Where a point lies in the colour-temperature table. */
typedef struct awb_location {
    uint32_t bracket; /* entries bracket and bracket + 1 */
    float fraction;
    int32_t kelvin;
} awb_location;

/* Grey candidates of one frame. */
typedef struct awb_candidates {
    uint32_t count;
    geom_point* points;   /* R/G, B/G, G per accepted cell */
    float* histograms[3]; /* R, G, B byte values, block word 4 bins each */
    uint64_t sum[3];
    uint32_t brightest[3];
    double neutral_sum[3];
    double neutral_weight; /* mean per-candidate neutral weight */
    double power_sum[3];
    double power_weight;   /* mean weight-grid value */
    int power_valid;
    int has_hull;         /* the points are not all on one line */
    float* rgb;           /* R, G, B per accepted cell (3 x grid) */
} awb_candidates;

typedef struct awb_calibration_source {
    uint16_t key;
    awb_point white;
} awb_calibration_source;

typedef struct awb_state {
    qv_oxa_awb_results result; /* first: handed out as the state itself */
    awb_word block[AWB_BLOCK_WORDS];
    float estimator_words[5];  /* block words 16 to 20 */

    uint32_t run_count;
    uint32_t previous_mode;
    float last_damping;
    uint64_t rate_accumulator;
    uint64_t last_push_time;
    uint32_t ramp_length;

    uint32_t ratio_box[4];     /* R/G lower, upper, B/G lower, upper in 1/1024 */
    uint32_t grid_capacity;
    awb_candidates candidates;
    uint8_t* mask;

    awb_point calibrated;
    oxa_history* white_history;  /* float, mode 2, 2 channels */
    oxa_history* window_history; /* u32, mode 2, 2 channels */
    oxa_history* second_history; /* float, mode 0, 2 channels, 2 samples */
    oxa_history* region_history; /* float, mode 1, 3 channels */
    uint32_t region_key;
    int region_key_valid;

    /* Colour-temperature tables: one per light-source set, in ascending order of keys. */
    uint32_t light_count;
    uint32_t entry_count;        /* N */
    awb_light_table lights[AWB_LIGHTS_MAX];
    int tables_ready;
    float locus_limit;           /* D of the neutral weight */
    awb_point* locus_seconds;    /* the second points of table 0, for the neutral weight's walk */
    float reference_gains[3];
    int has_reference_gains;

    geom_point gamut_points[AWB_GAMUT_POINTS_MAX];
    uint32_t gamut_count;
    geom_polygon* gamut;         /* hull of the gamut points, or null */
    awb_point gamut_mean;

    /* Preference table of the final adjustment (record 260's 18-byte items). */
    const uint8_t* preferences;
    uint32_t preference_count;
    /* Brightness table of the colour-temperature window: u32 {brightness, lower, upper kelvin}
     * triples, little-endian. */
    const uint8_t* brightness_table;
    uint32_t brightness_count;

    float* band_record;          /* record (14, 89): 6 N + 3 floats */
    float* band_quads;           /* 3 bands x 12 edge-line values per entry pair of a window */
    uint32_t neutral_keys[AWB_NEUTRAL_CACHE]; /* R | G << 8 | B << 16, all ones when empty */
    float neutral_values[AWB_NEUTRAL_CACHE];
    uint64_t class_keys[AWB_CLASS_CACHE]; /* a candidate's (R/G, B/G) bits, all ones when empty */
    int8_t class_values[AWB_CLASS_CACHE];  /* its band, -1 outside the outer band */
    float bright_slope;
    float bright_intercept;
    float reciprocal[256];

    oxa_statistics_store* store;
    qv_mkn* mkn;
} awb_state;

/* ---- init and tables (awb_init.c, awb_tables.c) ---- */

extern const oxa_awb_ops oxa_awb_module_ops;

/* Time constant of a frame kind (block words 25, 26, 27). */
float awb_time_constant(const awb_state* s, uint32_t frame_kind);

/* Builds the tables of every light-source set from record 260's sub-tables (items of thirteen
 * u16: kelvin, then B, A, F, E, D, C as R/G, B/G in 1/1024, listed from the highest temperature
 * down). 0 when all are complete; 8 (with nothing kept) for fewer than two entries, unequal
 * entry counts, coincident isotemperature points or an allocation failure. */
int32_t awb_tables_build(awb_state* s, const uint16_t* const* items, const uint32_t* item_counts,
                         const uint32_t* keys, uint32_t light_count);
void awb_tables_release(awb_state* s);

/* The bracket of a point in table 0; 32 without tables. */
int32_t awb_locate(const awb_state* s, awb_point p, awb_location* out);
/* The bracket index of a temperature in table 0, within [0, N - 2]. */
uint32_t awb_cct_index(const awb_state* s, uint32_t kelvin);
/* The mean of the white points of entries i and i + 1 of table 0. */
awb_point awb_bracket_point(const awb_state* s, uint32_t i);

/* ---- estimators (awb_candidates.c) ---- */

/* Collects the grey candidates of the current statistics: 0, or 8 without a grid or hull. */
int32_t awb_collect_candidates(awb_state* s, oxa_statistics_slot* stats);
/* The weighted mean of the elementary estimators; 8 when the grey world fails. */
int32_t awb_first_estimate(awb_state* s, oxa_statistics_slot* stats, awb_point* out);
/* Light-ratio weight of a flash frame against the ordinary one. */
float awb_light_ratio_weight(awb_state* s, oxa_statistics_slot* stats);
/* Dark floor of the analog gain of the first frame-parameter record. */
uint32_t awb_dark_floor(const awb_state* s, const oxa_statistics_slot* stats);

/* ---- colour-temperature window (awb_window.c) ---- */

/* The window [lo, hi] of table indices for the point; range {0, 0} is automatic mode. */
void awb_window(awb_state* s, oxa_statistics_slot* stats, awb_point p, const uint32_t* range, uint32_t frame_kind,
                uint32_t* lo, uint32_t* hi);
/* The clamp of [lo, hi] into [a, b]. */
void awb_window_clamp(const awb_state* s, int32_t* lo, int32_t* hi, int32_t a, int32_t b);
/* The automatic window of a point before smoothing: 0, 8 for (1, 1), 32 when not located. */
int32_t awb_window_of_point(awb_state* s, oxa_statistics_slot* stats, awb_point p, int32_t* lo, int32_t* hi,
                            int32_t* a, int32_t* b);

/* ---- main estimate (awb_main_estimate.c) ---- */

/* The main estimate from the first estimate: 0 with the point and its confidence, else 8. */
int32_t awb_main_estimate(awb_state* s, oxa_statistics_slot* stats, awb_point first, const uint32_t* range,
                          uint32_t frame_kind, awb_point* out, float* confidence);

/* The brightness weight of a candidate of mean level m. */
float awb_brightness_weight(const awb_state* s, float mean);

/* ---- refinement, preference and calibrated point (awb_adjust.c) ---- */

void awb_refine(awb_state* s, oxa_statistics_slot* stats, awb_point* accurate);
/* The final point of the preference table; the accurate point when none applies. */
awb_point awb_final_adjustment(awb_state* s, oxa_statistics_slot* stats, awb_point accurate, uint32_t cct);
/* Updates the stored calibrated point from the ordinary frame's light-source mix. */
void awb_calibrated_update(awb_state* s, oxa_statistics_slot* stats);
/* The point moved onto the gamut boundary when it lies outside. */
awb_point awb_gamut_pull(const awb_state* s, awb_point p);

/* ---- the run (awb_run.c) ---- */

int32_t awb_run_internal(oxa_statistics_slot* stats, void* state, uint32_t frame_kind, uint32_t mode,
                         const uint32_t* manual_cct_range, const int32_t* manual_white_point, float damping_time);
/* Mode 9: the first qualifying cell from the position; 0, 2 when none qualifies, 32 without grid
 * or for a position outside 0..8191. */
int32_t awb_pick_white_point(awb_state* s, oxa_statistics_slot* stats, const int32_t* position, awb_point* out);

/* Logs count values of format f as record id. */
void awb_log(const awb_state* s, uint8_t format, uint32_t id, const void* data, uint32_t count);

#ifdef __cplusplus
}
#endif

#endif
