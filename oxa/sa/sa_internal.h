#ifndef QV_OXA_SA_SA_INTERNAL_H
#define QV_OXA_SA_SA_INTERNAL_H

/* The shading adaptor's records: its tuned settings, the view of the characterisation's shading
 * tables, the working table, the transition state, the persisted correction table, the adaptive
 * object with its fit and segmentation, and the module block that holds them. Shared by the
 * module's files and its tests; other folders reach the module only through its operations. */

#include <stdint.h>

#include "oxa/maths/history_filter.h"
#include "oxa/oxa_modules.h"
#include "oxa/statistics_store.h"
#include "oxa/tuning_context.h"
#include "qv/qv_mkn.h"
#include "qv/qv_oxa_sa.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SA_LIGHTS_MAX QV_OXA_SA_LIGHTS_MAX
#define SA_KINDS_MAX 20u
#define SA_NO_LIGHT 255u

/* Settings of private tuning record 262 and their defaults. */
#define SA_DEFAULT_MODE 2u
#define SA_DEFAULT_CCT_TOLERANCE 6553u     /* 1/65536 */
#define SA_DEFAULT_UPDATE_PERIOD 1000000u  /* microseconds */
#define SA_DEFAULT_TRANSITION_TIME 300000u /* microseconds */

/* Without white balance the run assumes this colour temperature. */
#define SA_DEFAULT_CCT 4500u
/* A colour-temperature jump counts only this long after the last change or update. */
#define SA_CCT_SETTLE_US 100000u
/* The mired rule switches to kelvin at and above this colour temperature. */
#define SA_KELVIN_FROM 5500u

/* Unit scales: tuned grids and the working table, persisted corrections. */
#define SA_TUNED_ONE 4096u
#define SA_CORRECTION_ONE 1024u
/* Stored corrections stay within half and twice the tuned shading. */
#define SA_CORRECTION_MIN 512u
#define SA_CORRECTION_MAX 2048u

/* Persisted table. */
#define SA_PERSISTED_VERSION 100u
#define SA_PERSISTED_HEADER 16u
#define SA_PAYLOAD_FIXED 320u
#define SA_PAYLOAD_KINDS 14u
#define SA_PAYLOAD_STAMPS 56u
#define SA_PAYLOAD_COUNTS 136u
#define SA_PAYLOAD_GRIDS 296u

/* Makernote records of the run. */
enum {
    SA_MKN_WEIGHTS = 51,        /* u16 per light: the current weights */
    SA_MKN_FALLOFF_BASE = 166,  /* f32: the interpolated fall-off base x 100 */
    SA_MKN_UPDATE_COUNTS = 170  /* u64 per light: adaptive updates of the persisted table */
};

/* sa_check_update's decisions. */
enum {
    SA_DECISION_NONE = 0,
    SA_DECISION_CONFIG = 1,
    SA_DECISION_RESTART = 2,
    SA_DECISION_CONTINUE = 3
};

typedef struct sa_settings {
    uint16_t mode; /* 0 off, 1 interpolation, 2 adaptive weights, 3 and above persisted learning */
    uint16_t cct_tolerance;
    uint32_t update_period;
    uint32_t transition_time;
} sa_settings;

/* A key and a value of record 262's fall-off list ({brightness, base x 100}). */
typedef struct sa_pair {
    uint16_t key;
    uint16_t value;
} sa_pair;

/* One tuned light of the characterisation's shading record. */
typedef struct sa_light {
    uint16_t kind;
    uint16_t scalar;
    uint16_t cie_x; /* 1/65536 */
    uint16_t cie_y;
    uint16_t ratio_rg; /* 1/256, with has_ratios */
    uint16_t ratio_bg;
    const uint16_t* planes[4]; /* width x height each, 4096 = 1.0 */
} sa_light;

typedef struct sa_shading {
    uint8_t version;
    uint8_t has_ratios;
    uint16_t count;
    uint16_t width;
    uint16_t height;
    sa_light lights[SA_LIGHTS_MAX];
} sa_shading;

/* The table the run builds: one light, the cut grid, 4096 = 1.0. */
typedef struct sa_table {
    uint16_t width;
    uint16_t height;
    uint16_t scalar;
    uint16_t* planes[4]; /* capacity: the tuned grid */
} sa_table;

/* A cut of the tuned grid, in cells. */
typedef struct sa_cells {
    uint16_t x;
    uint16_t y;
    uint16_t width;
    uint16_t height;
} sa_cells;

typedef struct sa_transition {
    uint16_t target[SA_LIGHTS_MAX];
    uint16_t start[SA_LIGHTS_MAX];
    uint16_t current[SA_LIGHTS_MAX];
    uint16_t applied[SA_LIGHTS_MAX];
    uint32_t last_cct;
    uint32_t last_frame_use;
    uint32_t step;
    uint8_t crop[12];
    uint8_t has_crop;
    uint8_t running;
    uint8_t config_changed;
    uint8_t times_set;
    uint64_t last_change;
    uint64_t last_update;
    uint32_t last_brightness;
} sa_transition;

/* The persisted correction table: the 16-byte header {u32 version, u32 0, u64 size} and the
 * payload of that size. */
typedef struct sa_persisted {
    uint8_t header[SA_PERSISTED_HEADER];
    uint8_t* payload;
    uint64_t size;
} sa_persisted;

/* Uniform-region segmentation. */
#define SA_REGIONS_MAX 10u
#define SA_SEED_BLOCK 3u
#define SA_SEGMENT_PERIOD_US 1000000u
#define SA_NO_CELL 65535u

typedef struct sa_region {
    uint16_t cells;
    uint16_t centre_x;
    uint16_t centre_y;
    uint32_t first; /* index of its first cell in the cell list */
} sa_region;

typedef struct sa_segmentation {
    uint32_t count;
    uint16_t max_width;
    uint16_t max_height;
    uint16_t width; /* of the last segmentation */
    uint16_t height;
    uint64_t last_time;
    uint64_t period;
    sa_region regions[SA_REGIONS_MAX];
    uint16_t* cell_x;
    uint16_t* cell_y;
    float* cell_rg;
    float* cell_bg;
    uint16_t* block_labels;
    uint16_t* cell_labels;
    float seed[3][SA_SEED_BLOCK * SA_SEED_BLOCK];
    float candidate[3][SA_SEED_BLOCK * SA_SEED_BLOCK];
} sa_segmentation;

typedef int (*sa_match_fn)(const float* a, const float* b, uint32_t n, float threshold);

/* Adaptive stage. */
#define SA_CANDIDATES 120u
#define SA_BEST_CANDIDATES 8u
#define SA_HISTORY_LENGTH 16u
#define SA_HISTORY_WINDOW_US 1500000u
#define SA_HISTORY_MIN_SAMPLES 3

typedef struct sa_candidate {
    float error[SA_LIGHTS_MAX];
    float position_weight;
    uint16_t valid_fraction; /* 0..255 */
    uint16_t x;
    uint16_t y;
} sa_candidate;

/* The learnt corrections of every light at the analysis size (1.0 = none), and the fit's work. */
typedef struct sa_fit {
    float* corrections[SA_LIGHTS_MAX][4];
    uint16_t width;
    uint16_t height;
    uint8_t refresh; /* set when the fit renewed planes, cleared when they are read back */
    uint8_t renewed[SA_LIGHTS_MAX]; /* per light: its red and blue planes hold increments */
    float* work;     /* one plane */
    uint32_t capacity; /* cells of each plane */
} sa_fit;

typedef struct sa_adaptive {
    uint16_t linked[SA_LIGHTS_MAX];
    uint16_t analysed[SA_LIGHTS_MAX];
    uint16_t work[SA_LIGHTS_MAX];
    uint16_t stored[SA_LIGHTS_MAX];
    float* references[SA_LIGHTS_MAX][4]; /* Gr, R, B, Gb; 1.0 = unity */
    float* corrected[4];
    float* triple; /* R, G, B per cell */
    float* inverse[4];
    float residual[SA_LIGHTS_MAX];
    uint8_t measured[SA_LIGHTS_MAX]; /* this analysis measured a residual for the light */
    oxa_history* histories[SA_LIGHTS_MAX];
    sa_candidate candidates[SA_CANDIDATES];
    uint16_t* work_planes[2];
    uint8_t reconvert;
    sa_cells cells;
    sa_cells reference_cells; /* the cut the reference planes were made from */
    uint16_t lights;
    uint16_t max_width;
    uint16_t max_height;
    uint16_t width; /* analysis grid, 0 until the first analysis */
    uint16_t height;
    uint16_t mode;
    uint8_t light_of_kind[SA_KINDS_MAX + 1];
    uint8_t portrait;
    uint32_t excluded;
    float summed_error;
    uint16_t count;
    float confidence;
    uint8_t fit_succeeded;
    const sa_shading* shading;
    uint16_t bayer_order;
    sa_fit* fit;                   /* mode 3 and above */
    sa_segmentation* segmentation; /* mode 3 and above */
} sa_adaptive;

typedef struct sa_block {
    qv_oxa_sa_results results;
    sa_settings settings;
    sa_shading shading;
    sa_table table;
    sa_transition transition;
    sa_adaptive* adaptive;
    qv_mkn* mkn;
    const char* key;
    sa_persisted* persisted; /* mode 3 and above */
    uint16_t falloff_count;
    sa_pair* falloff_pairs;
    float* falloff_grids; /* falloff_count grids of the tuned size */
    uint16_t sensor_width;
    uint16_t sensor_height;
    uint16_t bayer_order;
    uint32_t max_width;
    uint32_t max_height;
} sa_block;

/* Carving of the module's zeroed allocations into 8-byte-aligned parts. */
typedef struct sa_carver {
    uint8_t* next;
} sa_carver;

static inline uint64_t sa_up8(uint64_t v)
{
    return (v + 7u) & ~(uint64_t)7u;
}

static inline void* sa_carve(sa_carver* c, uint64_t bytes)
{
    void* p = c->next;
    c->next += sa_up8(bytes);
    return p;
}

/* ---- records and initialisation (sa_records.c) ---- */

/* The defaults, then record 262 when the records hold it; list and count receive the fall-off
 * list of a version-103 record (null and 0 otherwise). 1 when record 262 is present. */
int sa_settings_read(const oxa_tuning_records* records, sa_settings* out, const oxa_sa_falloff** list,
                     uint16_t* count);
/* 0, or 8 when the characterisation has no usable shading record (more than 20 lights, an empty
 * grid). */
int32_t sa_shading_read(const qv_cmc_t* cmc, sa_shading* out);
uint64_t sa_payload_size(uint16_t width, uint16_t height, uint16_t lights);
/* 1 when a stored payload describes exactly this shading record. */
int sa_payload_matches(const uint8_t* payload, uint64_t size, const sa_shading* shading);
void sa_payload_build(uint8_t* payload, const sa_shading* shading);
uint16_t* sa_payload_grid(uint8_t* payload, const sa_shading* shading, uint32_t light, uint32_t plane);

void* sa_init(oxa_tuning_context* context, struct oxad_handler* oxad, uint32_t max_width, uint32_t max_height,
              qv_mkn* mkn, const char* key);
void sa_deinit(void* block);
void sa_get_oxad_record(qv_binary_data* out, void* block, uint32_t id);
qv_oxa_sa_results* sa_results(void* block);

/* ---- fall-off (sa_falloff.c) ---- */

void sa_falloff_grid(uint16_t width, uint16_t height, float* out, float base);
void sa_falloff_grids(const sa_pair* pairs, uint16_t count, uint16_t width, uint16_t height, float* grids);
int32_t sa_bracket_light_sources(const sa_pair* pairs, uint32_t count, uint32_t x, uint32_t* lower,
                                 uint32_t* upper);

/* ---- run (sa_run.c) ---- */

uint32_t sa_cct_threshold(uint32_t cct, uint16_t tolerance);
uint32_t sa_check_update(sa_transition* state, uint32_t cct, uint32_t frame_use, uint32_t threshold, uint16_t mode,
                         const uint8_t* sensor_crop, uint32_t lights, uint32_t update_period,
                         uint32_t transition_time, uint64_t now);
/* 1 when current weights were produced. */
int sa_transition_step(sa_transition* state, uint32_t lights, uint32_t decision, uint32_t transition_time,
                       uint64_t now);
/* The light's colour temperature: the store's locus for its sensor ratios where the record has
 * them and statistics exist, else McCamy's of its chromaticity. */
uint32_t sa_light_cct(const sa_shading* shading, uint32_t light, const oxa_statistics_slot* stats);
void sa_cct_weights(uint16_t* weights, const sa_shading* shading, uint32_t cct, const oxa_statistics_slot* stats);
int32_t sa_crop_to_grid(const uint8_t* crop, uint16_t sensor_width, uint16_t sensor_height, uint16_t width,
                        uint16_t height, sa_cells* cells);
int32_t sa_run_internal(oxa_statistics_store* store, void* block, oxa_tuning_context* context,
                        oxa_statistics_slot* stats, const qv_oxa_awb_results* awb_results, const void* sensor_crop,
                        uint32_t frame_use);

/* ---- table and planes (sa_table.c) ---- */

void sa_build_table(sa_table* table, const uint8_t* payload, const uint16_t* weights, const sa_shading* shading,
                    const sa_cells* cells);
/* The base x 100 it interpolated. */
float sa_build_falloff_table(sa_table* table, const sa_pair* pairs, uint16_t count, const float* grids,
                             uint32_t brightness, const uint16_t* weights, const sa_shading* shading,
                             const sa_cells* cells);
int32_t sa_table_from_store(sa_table* table, const qv_oxa_shading_record* record, uint16_t bayer_order,
                            uint16_t capacity_width, uint16_t capacity_height);
int32_t sa_planes_from_table(float* const* planes, const sa_table* table, uint16_t bayer_order);
/* The placement of the four planes for a Bayer order: plane p takes channel map[p]; 8 for an
 * order outside 0..3. */
int32_t sa_plane_map(uint16_t bayer_order, uint8_t* map);

/* ---- segmentation (sa_segment.c) ---- */

sa_segmentation* sa_segmentation_create(uint16_t max_width, uint16_t max_height);
void sa_segmentation_free(sa_segmentation* seg);
int32_t sa_rgbs_to_ratios(const qv_oxa_rgbs_grid* grid, float* rg, float* bg, float* luma);
int sa_block_match(const float* a, const float* b, uint32_t n, float threshold);
int32_t sa_segment(const float* rg, const float* bg, const float* luma, sa_segmentation* seg, uint16_t width,
                   uint16_t height, float threshold_rg, float threshold_bg, float threshold_luma, sa_match_fn match);
int sa_segmentation_due(const sa_segmentation* seg, uint64_t now);
/* Region 0's cell count x its width x its height in cells (spans of its cell positions); 0
 * without a region. */
uint32_t sa_region_area(const sa_segmentation* seg);

/* ---- adaptive stage (sa_adaptive.c) and its fit (sa_fit.c) ---- */

sa_adaptive* sa_adaptive_create(const sa_shading* shading, uint16_t max_width, uint16_t max_height, uint16_t lights,
                                uint16_t mode, uint16_t bayer_order);
void sa_adaptive_free(sa_adaptive* adaptive);
int32_t sa_adaptive_run(sa_adaptive* adaptive, const sa_table* table, uint16_t* weights, uint8_t* payload,
                        const oxa_tuning_context* context, oxa_statistics_slot* stats, const sa_cells* cells,
                        uint32_t cct, int segmented);
/* Stability of the scene, 0 (moving or textured) to 255 (steady and flat). */
uint8_t sa_stability(oxa_statistics_slot* stats);
/* 1 when the statistics' first grid, or a second one, is flagged for learning. */
int sa_grid_flagged(const oxa_statistics_slot* stats);

sa_fit* sa_fit_create(uint16_t lights, uint32_t cells);
void sa_fit_free(sa_fit* fit);
/* Renews the red and blue correction planes of one light from the triple plane over region 0;
 * 0 when at least one of the two was solved. */
int32_t sa_fit_light(sa_fit* fit, uint32_t light, const float* triple, uint16_t width, uint16_t height,
                     const sa_segmentation* seg);

#ifdef __cplusplus
}
#endif

#endif
