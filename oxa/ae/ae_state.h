#ifndef QV_OXA_AE_AE_STATE_H
#define QV_OXA_AE_AE_STATE_H

/* The exposure module's state: one zero-filled block that holds the state record, the result
 * record with every array it points to, the persisted record and the work areas of the grid
 * analysis and the flicker detector, each at an 8-byte aligned offset. What is fixed at init
 * (tuning, conversion contexts, sizes) comes first, then the per-slot and per-run memory. */

#include <stdint.h>

#include "oxa/maths/history_filter.h"
#include "oxa/statistics_store.h"
#include "oxa/tuning_context.h"
#include "qv/qv_exc.h"
#include "qv/qv_mkn.h"
#include "qv/qv_oxa_ae.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    AE_EXPOSURES_MAX = 10,
    AE_PLAN_MAX = 4,
    AE_FLASHES_MAX = 2,
    AE_VERSION_WORD = 0x141030,
    AE_PERSISTED_SIZE = 40,
    AE_VOTE_RING = 30,
    AE_METER_RING = 5,
    AE_GRID_HISTORY_LENGTH = 16,
    AE_HISTOGRAM_AREA = 1024
};

/* Persisted data: flicker detections and the last target of a run without compensation. */
typedef struct ae_persisted {
    uint32_t count;
    uint8_t voted;
    uint8_t ring[AE_VOTE_RING];
    uint8_t unused;
    uint32_t last_target;
} ae_persisted;

/* One plan of an exposure slot. */
typedef struct ae_plan_block {
    qv_oxa_exposure_parameters exposure[AE_PLAN_MAX];
    qv_oxa_sensor_exposure sensor[AE_PLAN_MAX];
    uint32_t frame_ids[AE_PLAN_MAX];
} ae_plan_block;

/* Memory of one exposure slot between runs. */
typedef struct ae_slot {
    int32_t target;          /* T: the smoothed target (total exposure) */
    int32_t raw_target;      /* P: the last metering's target before smoothing */
    int32_t previous;        /* S: T before the last smoothing step */
    float stages[3];
    uint8_t stages_used;
    int32_t flicker_time;    /* the last flicker-rounded exposure time */
    float threshold;         /* C: convergence threshold in EV */
    int32_t trend;
    uint64_t roi_time;
    int32_t roi_sum;
    int32_t bracket_value;
} ae_slot;

/* Intermediate values of one metering run, logged as makernote records. */
enum {
    AE_RING_L, AE_RING_P1, AE_RING_P2, AE_RING_LO, AE_RING_HI, AE_RING_S, AE_RING_C, AE_RING_LO_F, AE_RING_HI_F,
    AE_RING_LO_PRIORITY, AE_RING_A_KNEES, AE_RING_A_LIMITS, AE_RING_A_SHADOW, AE_RING_A_CAP, AE_RING_A_GRID,
    AE_RING_A_ROI, AE_RING_A_SPOT, AE_RING_B, AE_RING_TARGET, AE_RING_MEAN, AE_RING_M50, AE_RING_Y,
    AE_RING_VALUES
};
typedef union ae_ring_value {
    uint32_t u;
    int32_t i;
    float f;
} ae_ring_value;

/* The anti-flicker detector's memory (rows_max rows in each array). */
typedef struct ae_flicker_state {
    uint32_t result;
    uint32_t last_direct_decision;
    uint32_t last_median_decision;
    int32_t* valley_values;
    int32_t* peak_values;
    float* valley_refined;
    float* peak_refined;
    float* valley_positions;
    float* peak_positions;
    float* listed;
    uint32_t* row_profile;   /* 4 x rows_max */
    int32_t* ratio_signal;   /* 3 x rows_max */
    int32_t* ratio_smoothed; /* 3 x rows_max */
    int32_t* row_average;    /* 4 x rows_max */
    int32_t* row_highpass;   /* 4 x rows_max */
    oxa_history* frequency_history;
    float sum_a[3];
    float sum_b[3];
    float period[3];
    uint32_t count_a[3];
    uint32_t count_b[3];
    uint32_t amplitude[3];
    int32_t frame_counter;
    uint32_t rows;
    uint32_t samples;
    uint32_t rows_max;
    uint8_t confirmed;
    uint8_t ratio_found;
    uint8_t computed;         /* the mark: computed_frame is valid */
    uint64_t computed_frame;  /* frame id of the last computation */
} ae_flicker_state;

/* Work areas of the grid analysis, sized for the store's grid. */
typedef struct ae_grid_work {
    uint32_t* histogram;      /* AE_HISTOGRAM_AREA bytes */
    uint8_t* labels;          /* width x height */
    uint8_t* region;          /* width x height */
    uint32_t* column_values;  /* width */
    uint16_t* row_counts;     /* height */
    uint16_t* column_counts;  /* width */
    uint32_t width;
    uint32_t height;
    fill_seed_stack seeds;
} ae_grid_work;

typedef struct ae_state {
    qv_oxa_ae_results* results; /* first: the interface hands it out */

    /* Fixed at init. */
    uint32_t oxad_header[2];      /* record 6: the version word and 0 */
    uint32_t persisted_size;
    const oxa_exposure_params* tuning;
    const oxa_exposure_program* programs;   /* program_count */
    const oxa_flash_threshold* thresholds;  /* program_count */
    const oxa_program_selector* selector;   /* selector_count */
    uint32_t program_count;
    uint32_t selector_count;
    qv_exc_analog_gain_conversion analog;
    qv_exc_digital_gain_conversion digital;
    uint8_t has_analog;
    uint8_t has_digital;
    uint16_t base_iso;
    const qv_cmc_record_header* sensor_limits;
    uint32_t weights_capacity;
    oxa_statistics_store* store;
    qv_mkn* mkn;
    const char* key;
    uint32_t damping_word;        /* seconds x 256 */
    uint32_t default_flicker;     /* the tuned flicker mode, or the persisted vote */

    /* The result record and its arrays. */
    qv_oxa_ae_results result;
    qv_oxa_ae_exposure_result exposures[AE_EXPOSURES_MAX];
    ae_plan_block plans[AE_EXPOSURES_MAX];
    qv_oxa_ae_weight_grid weight_grid;
    uint8_t* weights;
    qv_oxa_ae_flash flashes[AE_FLASHES_MAX];
    qv_oxa_ae_drive_state drive;
    ae_persisted persisted;

    uint32_t features;
    oxa_history* histories[AE_EXPOSURES_MAX];
    oxa_history* grid_threshold_history;
    oxa_history* grid_score_history;
    ae_slot slots[AE_EXPOSURES_MAX];
    uint32_t targets[AE_EXPOSURES_MAX][AE_PLAN_MAX];

    /* Run memory. */
    uint32_t previous_frame_kind;
    uint32_t previous_flash_state;
    float previous_ev_shift;
    int32_t previous_point[2];
    qv_oxa_rect previous_window;
    uint8_t had_point;
    uint8_t had_window;
    uint8_t had_sequence;
    uint8_t had_run;
    uint32_t previous_exposure_count;
    uint64_t previous_frame_id;
    uint64_t previous_timestamp;
    int32_t min_step;
    uint32_t frame_counter;
    uint32_t sequence_counter;
    uint32_t still_counter;
    uint32_t flash_counter;
    uint32_t still_hold_time;
    int32_t held_total;
    uint32_t flicker_state;       /* 1, 2 once decided; 3 while detecting */
    uint8_t equal_ring[2];
    uint32_t equal_position;
    uint8_t status_ring[8];
    uint32_t status_position;
    int32_t locked_count;
    int32_t locked_target;
    float locked_distance;
    uint8_t locked_converged;
    int32_t locked_level;
    uint32_t running_frame_id;
    int32_t pre_compensation_level;
    int32_t base_target;
    uint32_t ring_index;
    ae_ring_value ring[AE_METER_RING][AE_RING_VALUES];
    int32_t bracket_values[AE_EXPOSURES_MAX];

    ae_grid_work grid;
    ae_flicker_state flicker;
} ae_state;

/* Byte offsets of the exposure tuning record (the private record image). */
enum {
    AE_T_ENABLE = 8, /* u32: 0 leaves the module out */
    AE_T_FEATURES = 12, /* u32: feature bits */
    AE_T_DEFAULT_TIME = 16, /* u32: exposure time without statistics */
    AE_T_DEFAULT_GAIN = 20, /* u32 Q16 */
    AE_T_DEFAULT_GAIN_2 = 24, /* u32 Q16 */
    AE_T_PERCENTILE = 28, /* u32 Q16: percentile of the percentile positions */
    AE_T_TARGET_LEVEL = 32, /* u32 Q16: target level of that percentile */
    AE_T_TOP_BIN_WEIGHT = 40, /* u32 Q16: top-bin weight */
    AE_T_DARK_HIGH = 44, /* u16: scene brightness below which the dark factor applies */
    AE_T_DARK_LOW = 46, /* u16 */
    AE_T_DARK_FACTOR = 48, /* u16 Q15 */
    AE_T_LEVEL_LOW = 50, /* u16 Q15: lowest target level */
    AE_T_LEVEL_HIGH = 52, /* u16 Q15: highest target level */
    AE_T_CONVERGENCE = 54, /* u16: convergence threshold in 1/1000 EV */
    AE_T_DAMPING = 64, /* u16: damping time in 1/256 s */
    AE_T_PLAN = 69, /* u8: bit 7 no plan, bits 0-6 plan steps */
    AE_T_EV_BASE = 72, /* i32 Q16: base compensation in EV */
    AE_T_SHADOW_LEVEL = 76, /* u16 Q15: shadow level */
    AE_T_SMOOTHING = 80, /* u16: smoothing weight in 1/256 */
    AE_T_ROI_LOWER = 82, /* u16 Q15 */
    AE_T_ROI_UPPER = 88, /* u16 Q15 */
    AE_T_GRID_LEVEL = 90, /* u16 Q15: grid-analysis level */
    AE_T_ROI_WINDOW = 92, /* u32: ROI hold time in microseconds */
    AE_T_ROI_NORMALISER = 96, /* u16 Q15: ROI weight normaliser */
    AE_T_FLICKER_DEFAULT = 100, /* u16: flicker mode when undecided */
    AE_T_THRESHOLD_CONVERGED = 102, /* u16: threshold once converged, 1/1000 EV */
    AE_T_THRESHOLD_ROI = 104, /* u16: the same after a recent ROI */
    AE_T_SPOT_LOWER = 106, /* u16 Q15 */
    AE_T_SPOT_UPPER = 108, /* u16 Q15 */
    AE_T_SHADOW_CAP = 110, /* u16 Q15: shadow-lift cap */
    AE_T_BRIGHT_HIGH = 112, /* u16 */
    AE_T_BRIGHT_LOW = 114, /* u16 */
    AE_T_BRIGHT_FACTOR = 116, /* u16 Q15: bright factor */
    AE_T_BRACKET_LOWER = 118, /* u16 Q15 */
    AE_T_BRACKET_UPPER = 120, /* u16 Q15 */
    AE_T_BRACKET_SPLIT = 122, /* u16 Q15: split of a two-exposure bracket */
    AE_T_BRACKET_DARK = 124, /* u16 Q15 */
    AE_T_BRACKET_BRIGHT = 126, /* u16 Q15 */
    AE_T_BOUND_LOW = 128, /* u32: lowest default bracket total */
    AE_T_BOUND_HIGH = 132, /* u32: highest default bracket total */
    AE_T_LIFT_LOW = 136, /* u16 */
    AE_T_LIFT_HIGH = 138, /* u16 */
    AE_T_SPOT_SIZE = 160, /* u16 Q15: spot size */
};

/* Words of the exposure tuning record by their byte offset in the record. */
uint32_t ae_tuning_u32(const ae_state* s, uint32_t offset);
uint16_t ae_tuning_u16(const ae_state* s, uint32_t offset);
uint8_t ae_tuning_u8(const ae_state* s, uint32_t offset);

/* Q15 tuning fractions use this single-precision constant, slightly above 1 / 32768. */
#define AE_Q15 3.0518e-5f

#ifdef __cplusplus
}
#endif

#endif
