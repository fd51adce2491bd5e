#ifndef QV_OXA_STATISTICS_H
#define QV_OXA_STATISTICS_H

/* The statistics and sensor events that the 3A control engine hands to the 3A library once per
 * frame. The records are in-memory structures filled by the engine; the library copies what it
 * needs and never keeps a pointer of the caller's. A null pointer stands for an absent part, a
 * count of 0 for an empty array.
 *
 * The layouts are fixed (64-bit builds): the engine's converter and the exposure module's result
 * records share them. */

#include <stddef.h>
#include <stdint.h>

#include "qv_api.h"

QV_EXTERN_C_BEGIN

#if defined(__cplusplus)
#define QV_OXA_LAYOUT(cond, what) static_assert(cond, what)
#else
#define QV_OXA_LAYOUT(cond, what) _Static_assert(cond, what)
#endif

/* Statistics inputs a frame may carry at most (the store's own limit may be lower). */
#define QV_OXA_STATISTICS_INPUTS_MAX 5u
/* Bins of a histogram that the store takes; a histogram with more is skipped. */
#define QV_OXA_HISTOGRAM_BINS_MAX 256u
/* ROIs kept of a frame. */
#define QV_OXA_ROI_MAX 10u
/* The ROI coordinate space: 0 to 8192 across the frame in each direction. */
#define QV_OXA_ROI_SPACE 8192

/* Exposure of one statistics input; the exposure module's planned exposures use the same
 * layout. */
typedef struct qv_oxa_exposure_record {
    int32_t exposure_time_us;
    float analog_gain;
    float digital_gain;
    float aperture_fn;     /* f-number; 0 or less when unknown */
    int32_t total_target_exposure;
    uint8_t nd_filter;     /* non-zero: an ND filter is in the light path */
    uint8_t reserved_21[3];
    int32_t iso;
} qv_oxa_exposure_record;

/* Sensor register values of an exposure: copied whole and handed to the modules. */
typedef struct qv_oxa_sensor_exposure {
    uint16_t fine_integration_time;
    uint16_t coarse_integration_time;
    uint16_t analog_gain_code;
    uint16_t digital_gain_code;
    uint16_t line_length_pixels;
    uint16_t frame_length_lines;
} qv_oxa_sensor_exposure;

/* One entry of the frame-parameter list (the layout of a planned exposure of the exposure
 * module's results, so that the engine can hand those over as they stand). */
typedef struct qv_oxa_frame_parameter_entry {
    uint32_t statistics_index;  /* which statistics input the entry describes */
    uint32_t reserved_4;
    const qv_oxa_exposure_record* exposure;
    const qv_oxa_sensor_exposure* sensor_exposure;
    float distance_to_convergence; /* kept for the modules */
    uint8_t converged;             /* kept for the modules */
    uint8_t reserved_29[3];
    uint32_t plan_length;          /* not read by the library */
    uint32_t reserved_36;
    const uint32_t* plan_frame_ids; /* not read by the library */
} qv_oxa_frame_parameter_entry;

/* Weights per statistics-grid cell; 0 excludes a cell. */
typedef struct qv_oxa_weight_grid {
    uint16_t width;
    uint16_t height;
    uint32_t reserved_4;
    const uint8_t* weights; /* width x height, row-major */
} qv_oxa_weight_grid;

/* Kind of the frame; a first code of 2 or 3 (a flash still) routes the frame to the store's
 * second slot. */
typedef struct qv_oxa_frame_kind {
    uint32_t code;
    uint8_t value;
    uint8_t reserved_5[3];
} qv_oxa_frame_kind;

typedef struct qv_oxa_frame_parameters {
    const qv_oxa_frame_parameter_entry* entries;
    uint32_t entry_count;
    uint32_t reserved_12;
    const qv_oxa_weight_grid* weight_grid;
    const qv_oxa_frame_kind* kinds;
    uint32_t kind_count; /* at most 2 are kept */
    uint32_t reserved_36;
} qv_oxa_frame_parameters;

/* Per-frame bookkeeping of the engine, copied whole for the modules. */
typedef struct qv_oxa_frame_flags {
    uint32_t words[4];
    uint8_t skip_brightness_history; /* non-zero: keep the frame's brightness out of the history */
    uint8_t reserved_17[3];
} qv_oxa_frame_flags;

/* Cells of five bytes: Gr, R, B, Gb (0..255) and a fifth byte (the saturation count). */
#define QV_OXA_RGBS_CELL_BYTES 5u
typedef struct qv_oxa_rgbs_grid {
    const uint8_t* cells; /* width x height cells, row-major */
    uint16_t width;
    uint16_t height;
    /* Low byte non-zero: the grid covers the whole sensor field after the ISP's lens shading,
     * so that the shading adaptor may learn from it. */
    uint32_t flags;
} qv_oxa_rgbs_grid;

typedef struct qv_oxa_af_grid {
    uint16_t width;
    uint16_t height;
    uint16_t block_width;  /* the engine's grid geometry, scaled when the store resizes the grid */
    uint16_t block_height;
    int32_t* planes[2];    /* width x height focus values each, row-major; either may be null */
} qv_oxa_af_grid;

/* A histogram of up to 256 bins in six channels. For the driver's histograms channels 0 to 3
 * are red, green, blue and luminance. */
#define QV_OXA_HISTOGRAM_CHANNELS 6u
typedef struct qv_oxa_histogram {
    uint32_t bins;
    uint32_t reserved_4;
    uint32_t* channels[QV_OXA_HISTOGRAM_CHANNELS]; /* bins counts each, null where absent */
    uint32_t totals[QV_OXA_HISTOGRAM_CHANNELS];    /* samples counted per channel */
} qv_oxa_histogram;

/* Colour matrices per light source, interpolated by the parameter adaptor. */
typedef struct qv_oxa_light_matrix_table {
    uint32_t count;
    uint32_t reserved_4;
    float* keys;     /* count values */
    float* matrices; /* count 3x3 matrices, row-major */
} qv_oxa_light_matrix_table;

/* The parameter adaptor's colour lookup planes: three u16 planes of width x height values. */
typedef struct qv_oxa_lut_planes {
    uint32_t width;
    uint32_t height;
    uint16_t* planes[3];
} qv_oxa_lut_planes;

/* The ISP settings in force for the frame (the parameter adaptor's result layout). */
typedef struct qv_oxa_isp_parameters {
    float color_matrix[9]; /* row-major, applied to (R, G, B) column vectors */
    float black_level[4];
    float wb_gains[4];      /* Gr, R, B, Gb */
    uint8_t reserved_68[44];
    float saturation_factor;
    float mean_level;
    qv_oxa_light_matrix_table* matrix_set;
    qv_oxa_lut_planes* lut;
} qv_oxa_isp_parameters;

/* A region of interest (a face): its rectangle in the 0..8192 space, then the detector's
 * fields, copied for the modules. */
typedef struct qv_oxa_roi {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
    uint32_t words[21]; /* words[2], the entry's seventh 32-bit field, goes into the ROI statistics */
} qv_oxa_roi;

typedef struct qv_oxa_roi_list {
    uint32_t count; /* at most 10 are kept */
    uint32_t reserved_4;
    const qv_oxa_roi* entries;
} qv_oxa_roi_list;

typedef struct qv_oxa_white_point {
    float values[2];
    float x; /* chromaticity */
    float y;
    uint32_t words[2];
} qv_oxa_white_point;

/* Lens-shading tables in force, one float plane per Bayer channel. */
#define QV_OXA_SHADING_PAIRS 20u
typedef struct qv_oxa_shading_pair {
    float value;
    uint32_t word;
} qv_oxa_shading_pair;

typedef struct qv_oxa_shading_record {
    const float* planes[4]; /* width x height each */
    uint16_t width;
    uint16_t height;
    uint8_t valid;
    uint8_t reserved_37[3];
    qv_oxa_shading_pair pairs[QV_OXA_SHADING_PAIRS];
    uint32_t value_200;
    uint16_t value_204;
    uint16_t reserved_206;
    uint32_t value_208;
    uint32_t reserved_212;
} qv_oxa_shading_record;

typedef struct qv_oxa_statistics_input {
    uint64_t frame_id;  /* a change of id starts a new frame */
    uint64_t timestamp; /* microseconds, the clock of the sensor events */
    const qv_oxa_frame_parameters* frame_parameters;
    const qv_oxa_frame_flags* frame_flags;
    /* The N-th entry of each array belongs to the statistics index of the N-th frame-parameter
     * entry. */
    const qv_oxa_rgbs_grid* const* rgbs_grids;
    uint32_t rgbs_grid_count;
    uint32_t reserved_44;
    const qv_oxa_af_grid* const* af_grids;
    uint32_t af_grid_count;
    uint32_t reserved_60;
    const qv_oxa_histogram* const* histograms;
    uint32_t histogram_count;
    uint32_t reserved_76;
    const qv_oxa_isp_parameters* isp_parameters;
    const qv_oxa_roi_list* roi_list;
    uint32_t roi_orientation; /* 0 to 5 */
    uint32_t reserved_100;
    const qv_oxa_white_point* white_point;
    const qv_oxa_shading_record* shading;
} qv_oxa_statistics_input;

/* Motion-sensor events; every event begins with its timestamp (microseconds). The first list
 * carries accelerometer samples: three axis values after the timestamp. */
typedef struct qv_oxa_sensor_event {
    uint64_t timestamp;
    float values[6];
} qv_oxa_sensor_event;

typedef struct qv_oxa_sensor_event_short {
    uint64_t timestamp;
    uint8_t data[16];
} qv_oxa_sensor_event_short;

typedef struct qv_oxa_sensor_event_list {
    const qv_oxa_sensor_event* events;
    uint32_t count;
    uint32_t reserved_12;
} qv_oxa_sensor_event_list;

typedef struct qv_oxa_sensor_event_short_list {
    const qv_oxa_sensor_event_short* events;
    uint32_t count;
    uint32_t reserved_12;
} qv_oxa_sensor_event_short_list;

/* Three lists of 32-byte events and one of 24-byte events. */
typedef struct qv_oxa_sensor_events {
    qv_oxa_sensor_event_list lists[3];
    qv_oxa_sensor_event_short_list short_list;
} qv_oxa_sensor_events;

QV_OXA_LAYOUT(sizeof(qv_oxa_exposure_record) == 28 && offsetof(qv_oxa_exposure_record, aperture_fn) == 12 &&
                  offsetof(qv_oxa_exposure_record, total_target_exposure) == 16 &&
                  offsetof(qv_oxa_exposure_record, nd_filter) == 20 && offsetof(qv_oxa_exposure_record, iso) == 24,
              "exposure record");
QV_OXA_LAYOUT(sizeof(qv_oxa_sensor_exposure) == 12, "sensor exposure");
QV_OXA_LAYOUT(sizeof(qv_oxa_frame_parameter_entry) == 48 &&
                  offsetof(qv_oxa_frame_parameter_entry, exposure) == 8 &&
                  offsetof(qv_oxa_frame_parameter_entry, sensor_exposure) == 16 &&
                  offsetof(qv_oxa_frame_parameter_entry, distance_to_convergence) == 24 &&
                  offsetof(qv_oxa_frame_parameter_entry, converged) == 28 &&
                  offsetof(qv_oxa_frame_parameter_entry, plan_length) == 32 &&
                  offsetof(qv_oxa_frame_parameter_entry, plan_frame_ids) == 40,
              "frame-parameter entry");
QV_OXA_LAYOUT(sizeof(qv_oxa_weight_grid) == 16 && offsetof(qv_oxa_weight_grid, weights) == 8, "weight grid");
QV_OXA_LAYOUT(sizeof(qv_oxa_frame_kind) == 8, "frame kind");
QV_OXA_LAYOUT(sizeof(qv_oxa_frame_parameters) == 40 && offsetof(qv_oxa_frame_parameters, entry_count) == 8 &&
                  offsetof(qv_oxa_frame_parameters, weight_grid) == 16 &&
                  offsetof(qv_oxa_frame_parameters, kinds) == 24 && offsetof(qv_oxa_frame_parameters, kind_count) == 32,
              "frame parameters");
QV_OXA_LAYOUT(sizeof(qv_oxa_frame_flags) == 20 && offsetof(qv_oxa_frame_flags, skip_brightness_history) == 16,
              "frame flags");
QV_OXA_LAYOUT(sizeof(qv_oxa_rgbs_grid) == 16 && offsetof(qv_oxa_rgbs_grid, width) == 8 &&
                  offsetof(qv_oxa_rgbs_grid, height) == 10 && offsetof(qv_oxa_rgbs_grid, flags) == 12,
              "RGBS grid");
QV_OXA_LAYOUT(sizeof(qv_oxa_af_grid) == 24 && offsetof(qv_oxa_af_grid, block_width) == 4 &&
                  offsetof(qv_oxa_af_grid, planes) == 8,
              "AF grid");
QV_OXA_LAYOUT(sizeof(qv_oxa_histogram) == 80 && offsetof(qv_oxa_histogram, channels) == 8 &&
                  offsetof(qv_oxa_histogram, totals) == 56,
              "histogram");
QV_OXA_LAYOUT(sizeof(qv_oxa_lut_planes) == 32 && offsetof(qv_oxa_lut_planes, planes) == 8, "LUT planes");
QV_OXA_LAYOUT(sizeof(qv_oxa_light_matrix_table) == 24 && offsetof(qv_oxa_light_matrix_table, keys) == 8 &&
                  offsetof(qv_oxa_light_matrix_table, matrices) == 16,
              "light-source matrix table");
QV_OXA_LAYOUT(sizeof(qv_oxa_isp_parameters) == 136 && offsetof(qv_oxa_isp_parameters, black_level) == 36 &&
                  offsetof(qv_oxa_isp_parameters, wb_gains) == 52 &&
                  offsetof(qv_oxa_isp_parameters, saturation_factor) == 112 &&
                  offsetof(qv_oxa_isp_parameters, matrix_set) == 120 &&
                  offsetof(qv_oxa_isp_parameters, lut) == 128,
              "ISP parameters");
QV_OXA_LAYOUT(sizeof(qv_oxa_roi) == 100 && offsetof(qv_oxa_roi, words) == 16, "ROI");
QV_OXA_LAYOUT(sizeof(qv_oxa_roi_list) == 16 && offsetof(qv_oxa_roi_list, entries) == 8, "ROI list");
QV_OXA_LAYOUT(sizeof(qv_oxa_white_point) == 24 && offsetof(qv_oxa_white_point, x) == 8 &&
                  offsetof(qv_oxa_white_point, y) == 12,
              "white point");
QV_OXA_LAYOUT(sizeof(qv_oxa_shading_record) == 216 && offsetof(qv_oxa_shading_record, width) == 32 &&
                  offsetof(qv_oxa_shading_record, height) == 34 && offsetof(qv_oxa_shading_record, valid) == 36 &&
                  offsetof(qv_oxa_shading_record, pairs) == 40 &&
                  offsetof(qv_oxa_shading_record, value_200) == 200 &&
                  offsetof(qv_oxa_shading_record, value_204) == 204 &&
                  offsetof(qv_oxa_shading_record, value_208) == 208,
              "shading record");
QV_OXA_LAYOUT(sizeof(qv_oxa_statistics_input) == 120 && offsetof(qv_oxa_statistics_input, timestamp) == 8 &&
                  offsetof(qv_oxa_statistics_input, frame_parameters) == 16 &&
                  offsetof(qv_oxa_statistics_input, frame_flags) == 24 &&
                  offsetof(qv_oxa_statistics_input, rgbs_grids) == 32 &&
                  offsetof(qv_oxa_statistics_input, rgbs_grid_count) == 40 &&
                  offsetof(qv_oxa_statistics_input, af_grids) == 48 &&
                  offsetof(qv_oxa_statistics_input, af_grid_count) == 56 &&
                  offsetof(qv_oxa_statistics_input, histograms) == 64 &&
                  offsetof(qv_oxa_statistics_input, histogram_count) == 72 &&
                  offsetof(qv_oxa_statistics_input, isp_parameters) == 80 &&
                  offsetof(qv_oxa_statistics_input, roi_list) == 88 &&
                  offsetof(qv_oxa_statistics_input, roi_orientation) == 96 &&
                  offsetof(qv_oxa_statistics_input, white_point) == 104 &&
                  offsetof(qv_oxa_statistics_input, shading) == 112,
              "statistics input");
QV_OXA_LAYOUT(sizeof(qv_oxa_sensor_event) == 32 && sizeof(qv_oxa_sensor_event_short) == 24, "sensor events");
QV_OXA_LAYOUT(sizeof(qv_oxa_sensor_event_list) == 16 && sizeof(qv_oxa_sensor_events) == 64 &&
                  offsetof(qv_oxa_sensor_events, short_list) == 48,
              "sensor event lists");

QV_EXTERN_C_END

#endif
