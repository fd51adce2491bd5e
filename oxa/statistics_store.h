#ifndef QV_OXA_STATISTICS_STORE_H
#define QV_OXA_STATISTICS_STORE_H

/* The statistics store: copies of the current frame's statistics in one of two slots (slot 1 for
 * flash stills, slot 0 for every other frame) and everything derived from them, sized once at
 * creation. The modules read a slot through its view (oxa_statistics_slot) and the accessors of
 * statistics_derived.h, histogram.h, statistics_colour.h, region_statistics.h and dsd_features.h.
 *
 * Locks: each slot has 13 mutexes. A statistics set takes all 13 of its slot in ascending order;
 * an accessor takes the one mutex of its value, having first called any accessor it depends on,
 * so it never holds two. State that both slots feed (the histories, the AF-motion and
 * frame-difference memory, the weight-grid copies, the event rings, the scene-detection labels
 * of each slot) sits behind one more store lock, taken last and held briefly. */

#include <stdint.h>

#include "common/qv_mutex.h"
#include "oxa/maths/gamut_geometry.h"
#include "oxa/maths/history_filter.h"
#include "oxa/maths/plane_types.h"
#include "oxa/statistics_types.h"
#include "oxa/statistics_calibration.h"
#include "qv/qv_mkn.h"
#include "qv/qv_oxa_statistics.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Capacity limits: grid columns and rows, and the reduced grid's minimum capacity. */
#define OXA_STATISTICS_GRID_MAX 200u
#define OXA_STATISTICS_REDUCED_MIN_WIDTH 24u
#define OXA_STATISTICS_REDUCED_MIN_HEIGHT 18u

#define OXA_STATISTICS_SLOTS 2u
#define OXA_STATISTICS_MUTEXES 13u
#define OXA_SENSOR_EVENT_LISTS 4u
#define OXA_SENSOR_EVENT_RING 20u
/* Room of the light-source matrix table in a slot's ISP parameters. */
#define OXA_LIGHT_MATRICES_MAX 36u
/* The frame kinds kept. */
#define OXA_FRAME_KINDS_MAX 2u

/* Slot mutexes, and the computed flag of each derived value. */
enum {
    OXA_MUTEX_TOTAL_EXPOSURE = 0,
    OXA_MUTEX_BRIGHTNESS = 1,
    OXA_MUTEX_LOW_LIGHT = 2,
    OXA_MUTEX_FRAME = 3,
    OXA_MUTEX_LUMA = 4,
    OXA_MUTEX_AF_MOTION = 6,
    OXA_MUTEX_FRAME_DIFFERENCE = 7,
    OXA_MUTEX_DSD = 8,
    OXA_MUTEX_RECT_CACHE = 9,
    OXA_MUTEX_LUMA_RANGE_CACHE = 10,
    OXA_MUTEX_ROI = 11
};
enum {
    OXA_COMPUTED_TOTAL_EXPOSURE = 0,
    OXA_COMPUTED_BRIGHTNESS = 1,
    OXA_COMPUTED_LOW_LIGHT = 2,
    OXA_COMPUTED_FRAME = 3,
    OXA_COMPUTED_AF_MOTION = 4,
    OXA_COMPUTED_FRAME_DIFFERENCE = 5,
    OXA_COMPUTED_DSD = 6,
    OXA_COMPUTED_ROI = 8,
    OXA_COMPUTED_LUMA = 9,
    OXA_COMPUTED_FLAGS = 10
};

/* Caches of region statistics per frame. */
#define OXA_RECT_CACHE 20u
#define OXA_LUMA_RANGE_CACHE 10u

typedef struct oxa_statistics_store oxa_statistics_store;

/* A u8 plane of weights with its size. */
typedef struct oxa_weight_copy {
    uint8_t* cells;
    uint16_t width;
    uint16_t height;
} oxa_weight_copy;

/* Values derived from one statistics input, each computed once per frame id. */
typedef struct oxa_statistics_derived {
    uint8_t computed[OXA_COMPUTED_FLAGS];
    uint32_t total_exposure;
    uint32_t brightness;
    uint8_t low_light;
    uint8_t af_motion;
    uint8_t frame_difference;
    oxa_statistics_frame frame;
    qv_oxa_histogram sets[3];  /* raw, processed, weighted; 256 bins in every channel */
    uint8_t* luma;             /* one byte per RGBS cell */
    float* hsv;                /* three floats per RGBS cell */
    oxa_roi_mask roi_mask;
    oxa_roi_result roi;
    oxa_roi_statistics roi_records[QV_OXA_ROI_MAX];
} oxa_statistics_derived;

/* What a module reads of one statistics input; null where the frame brought nothing. */
typedef struct oxa_statistics_input_view {
    const qv_oxa_exposure_record* exposure;
    const qv_oxa_sensor_exposure* sensor_exposure;
    const qv_oxa_rgbs_grid* rgbs_grid;
    const qv_oxa_af_grid* af_grid;
    const qv_oxa_histogram* histogram;
    float distance_to_convergence;
    uint8_t converged;
} oxa_statistics_input_view;

typedef struct oxa_statistics_derived_block {
    qv_mutex mutexes[OXA_STATISTICS_MUTEXES];
    oxa_statistics_store* store;
    oxa_statistics_derived* records[QV_OXA_STATISTICS_INPUTS_MAX];
} oxa_statistics_derived_block;

/* The view of a slot. Its pointers lead into the slot's own copies. */
typedef struct oxa_statistics_slot {
    uint64_t frame_id;
    uint64_t timestamp;
    oxa_statistics_input_view inputs[QV_OXA_STATISTICS_INPUTS_MAX];
    uint32_t indices_used; /* highest statistics index given + 1 */
    const qv_oxa_roi_list* roi_list;
    const qv_oxa_frame_kind* frame_kinds;
    uint32_t frame_kind_count;
    const qv_oxa_frame_flags* frame_flags;
    const qv_oxa_white_point* white_point;
    const qv_oxa_isp_parameters* isp_parameters; /* always the slot's copy (defaults until a frame brings one) */
    uint32_t roi_orientation;
    uint8_t valid;
    uint8_t grid_size_changed;
    uint8_t weight_grid_changed;
    oxa_statistics_derived_block derived;
} oxa_statistics_slot;

/* Copies of one statistics input, sized by the store's capacity. */
typedef struct oxa_statistics_input_copy {
    qv_oxa_exposure_record exposure;
    qv_oxa_sensor_exposure sensor_exposure;
    qv_oxa_rgbs_grid rgbs;
    uint8_t* rgbs_cells;
    qv_oxa_af_grid af;
    int32_t* af_buffers[2];
    qv_oxa_histogram histogram;
    uint32_t* histogram_buffers[4];
} oxa_statistics_input_copy;

/* The scene-detection work areas of a slot. labels and af are this slot's last result, read
 * by the other slot's computation under the store lock; the walk runs on the work copies. */
typedef struct oxa_dsd_work {
    oxa_dsd_label_grid grid;      /* the published labels */
    uint32_t* af;                 /* the published reduced AF values */
    uint32_t* work_labels;
    uint32_t* work_af;
    uint32_t* other_labels;       /* the other slot's, copied for one computation */
    uint32_t* other_af;
    uint32_t other_width;
    uint32_t other_height;
    uint8_t* reduced_cells;       /* Gr, R, B, Gb per reduced cell */
    uint8_t* reduced_luma;
    qv_oxa_histogram rest;
    qv_oxa_histogram region;
    uint32_t rest_positions[OXA_PERCENTILES_MAX];
    uint32_t region_positions[OXA_PERCENTILES_MAX];
    oxa_dsd_features features;
} oxa_dsd_work;

typedef struct oxa_statistics_slot_data {
    oxa_statistics_input_copy inputs[QV_OXA_STATISTICS_INPUTS_MAX];
    qv_oxa_roi_list roi_list;
    qv_oxa_roi roi_entries[QV_OXA_ROI_MAX];
    qv_oxa_frame_kind kinds[OXA_FRAME_KINDS_MAX];
    qv_oxa_frame_flags flags;
    qv_oxa_white_point white_point;
    qv_oxa_isp_parameters isp;
    qv_oxa_light_matrix_table light_matrices;
    oxa_weight_copy weights;         /* the store's RGBS-size weight grid when the frame was set */
    oxa_weight_copy reduced_weights; /* and its reduced copy */
    oxa_rect_statistics rects[OXA_RECT_CACHE];
    uint32_t rect_count;
    oxa_luma_range_statistics luma_ranges[OXA_LUMA_RANGE_CACHE];
    uint32_t luma_range_count;
    oxa_dsd_work dsd;
    fill_seed_stack seeds;
    oxa_statistics_derived derived[QV_OXA_STATISTICS_INPUTS_MAX];
} oxa_statistics_slot_data;

typedef struct oxa_locus_table {
    uint32_t count;
    geom_segment* segments;
    int32_t* temperatures;
} oxa_locus_table;

typedef struct oxa_shading_copy {
    float* buffers[4];      /* capacity width x height each */
    uint16_t capacity_width;
    uint16_t capacity_height;
    qv_oxa_shading_record record; /* planes lead into buffers */
} oxa_shading_copy;

struct oxa_statistics_store {
    oxa_statistics_calibration calibration; /* zero without one; its arrays are borrowed */
    oxa_statistics_slot_data data[OXA_STATISTICS_SLOTS];
    oxa_statistics_slot views[OXA_STATISTICS_SLOTS];
    uint32_t last_slot;
    uint32_t width;          /* W: grid columns */
    uint32_t height;         /* H */
    uint32_t inputs;         /* N */
    uint32_t reduced_width;  /* RW x RH: reduced-grid capacity */
    uint32_t reduced_height;
    oxa_percentile_list percentiles[OXA_PERCENTILE_LISTS];

    /* Weight grids: the last one received, a copy at the RGBS grid's size and a reduced copy. */
    oxa_weight_copy weights_received;
    oxa_weight_copy weights_rgbs;
    oxa_weight_copy weights_reduced;

    uint32_t af_blocks[48];  /* 8 x 6 AF-motion blocks of the previous frame */
    oxa_history* af_motion_history;
    uint16_t previous_luma_width;
    uint16_t previous_luma_height;
    uint8_t* previous_luma;
    oxa_history* frame_difference_history;
    oxa_history* confidence_history;
    /* Kept for the modules. */
    oxa_history* reduced_grid_history;
    oxa_history* median_history;
    oxa_history* float_histories[10];
    oxa_history* float_history_extra;
    oxa_history* brightness_history;

    oxa_locus_table locus;

    qv_oxa_sensor_event* event_rings[3];   /* OXA_SENSOR_EVENT_RING each */
    qv_oxa_sensor_event_short* short_ring;
    uint32_t events_stored[OXA_SENSOR_EVENT_LISTS];
    uint64_t events_written[OXA_SENSOR_EVENT_LISTS];

    oxa_shading_copy shading;

    qv_mkn* mkn;     /* borrowed */
    const char* key; /* borrowed */
    qv_mutex shared_lock;
    uint32_t mutexes_made; /* slot mutexes created, for a partial teardown */
    uint8_t shared_lock_made;
};

/* Null for maximum inputs 0, or when the allocation or a history fails. calibration, mkn and key
 * may be null. */
oxa_statistics_store* oxa_statistics_init(const oxa_statistics_calibration* calibration, uint32_t max_width,
                                          uint32_t max_height, uint32_t max_inputs, qv_mkn* mkn, const char* key);
void oxa_statistics_deinit(oxa_statistics_store* store);

/* Stores one frame; the view of the slot written, or null when the frame was rejected (null
 * store, more frame-parameter entries or more grids or histograms than the store has inputs). */
oxa_statistics_slot* oxa_statistics_set_internal(oxa_statistics_store* store, uint64_t frame_id, uint64_t timestamp,
                                                 const qv_oxa_frame_parameters* frame_parameters,
                                                 const qv_oxa_frame_flags* frame_flags,
                                                 const qv_oxa_rgbs_grid* const* rgbs_grids, uint32_t rgbs_count,
                                                 const qv_oxa_af_grid* const* af_grids, uint32_t af_count,
                                                 const qv_oxa_histogram* const* histograms, uint32_t histogram_count,
                                                 const qv_oxa_roi_list* roi_list, uint32_t roi_orientation,
                                                 const qv_oxa_isp_parameters* isp_parameters,
                                                 const qv_oxa_shading_record* shading,
                                                 const qv_oxa_white_point* white_point);

/* 32 for a null store, else 0; a null events record changes nothing. */
int32_t oxa_sensor_events_set_internal(oxa_statistics_store* store, const qv_oxa_sensor_events* events);

/* 0 when stored or already present; 32 for a null store, a full list or another list number. */
int32_t oxa_statistics_request_percentile(oxa_statistics_store* store, uint32_t list, float fraction);

/* The view of slot 0, from any slot's view; null for null. */
oxa_statistics_slot* oxa_statistics_primary_slot_get(const oxa_statistics_slot* view);

/* The store's other slot's view. */
oxa_statistics_slot* oxa_statistics_other_slot(const oxa_statistics_slot* view);
/* The slot data behind a view. */
oxa_statistics_slot_data* oxa_statistics_slot_data_of(const oxa_statistics_slot* view);

#ifdef __cplusplus
}
#endif

#endif
