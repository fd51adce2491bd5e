#ifndef QV_DVS_H
#define QV_DVS_H

/* Digital video stabilisation: the corner motion-statistics converter (qv_me_corner_*) and the
 * stabiliser (qv_dvs_*). Both work in the half-resolution pixel units the camera engine passes;
 * the luma grid of the morph table is twice that resolution. Results are qv_err codes. Neither
 * takes a lock: one handle serves one caller at a time. */

#include <stddef.h>
#include <stdint.h>

#include "qv_api.h"
#include "qv_binary_data.h"
#include "qv_cmc.h"

QV_EXTERN_C_BEGIN

#if defined(__cplusplus)
#define QV_DVS_LAYOUT(cond, what) static_assert(cond, what)
#else
#define QV_DVS_LAYOUT(cond, what) _Static_assert(cond, what)
#endif

enum {
    QV_ME_CORNER_LEVELS = 3,
    QV_ME_CORNER_LEVEL0_ENTRIES = 84,
    QV_ME_CORNER_LEVEL1_ENTRIES = 66,
    QV_ME_CORNER_LEVEL2_ENTRIES = 45,
    QV_ME_CORNER_MAX_VECTORS = 195, /* the three level capacities together */
    QV_ME_CORNER_CONFIG_BYTES = 58, /* what the ISP parameter buffer takes */
    QV_DVS_MAX_VECTORS = 5000,
    QV_DVS_MAX_DISTORTION_POINTS = 40000
};

/* One motion vector, centre-relative, in units of half the input diagonal. */
typedef struct qv_dvs_motion_vector {
    float x0, y0; /* the point in the previous frame */
    float x1, y1; /* the same point in the current frame */
    float weight;
} qv_dvs_motion_vector;

typedef struct qv_dvs_statistics {
    uint32_t vector_count;
    qv_dvs_motion_vector* vectors;
} qv_dvs_statistics;

/* ---- corner motion statistics ---- */

typedef struct qv_me_corner qv_me_corner;

typedef struct qv_me_corner_resolution {
    uint32_t width;
    uint32_t height;
} qv_me_corner_resolution;

/* One pyramid level of the ISP's statistics configuration (little-endian wire records). */
typedef struct qv_me_corner_level {
    uint8_t grid_width;
    uint8_t grid_height;
    uint8_t block_width;
    uint8_t block_height;
    uint16_t grid_start_x; /* 4 */
    uint16_t grid_start_y; /* 4 */
    uint8_t enable;        /* 1 */
    uint8_t reserved;
    uint16_t grid_end_x; /* block width x grid width + 3 */
    uint16_t grid_end_y;
} qv_me_corner_level;

/* The feature-extraction window inside every block of a level. */
typedef struct qv_me_corner_roi {
    uint8_t x_start, y_start, x_end, y_end;
} qv_me_corner_roi;

#pragma pack(push, 1)
typedef struct qv_me_corner_statistics_config {
    uint8_t kind;    /* 6 */
    uint16_t header; /* 0 */
    uint8_t reserved;
    qv_me_corner_level levels[QV_ME_CORNER_LEVELS];
    qv_me_corner_roi rois[QV_ME_CORNER_LEVELS];
} qv_me_corner_statistics_config;
#pragma pack(pop)

/* One block's corner: coordinates in half pixels. */
typedef struct qv_me_corner_feature {
    uint16_t x_a, y_a, x_b, y_b;
    uint32_t score;
    uint16_t cost;
    uint16_t reserved;
} qv_me_corner_feature;

/* The driver's corner statistics buffer (3180 bytes). */
typedef struct qv_me_corner_statistics {
    qv_me_corner_feature level0[QV_ME_CORNER_LEVEL0_ENTRIES];
    qv_me_corner_feature level1[QV_ME_CORNER_LEVEL1_ENTRIES];
    qv_me_corner_feature level2[QV_ME_CORNER_LEVEL2_ENTRIES];
    qv_me_corner_statistics_config config; /* as the ISP used it: its grid counts are authoritative */
    uint8_t reserved[2];
} qv_me_corner_statistics;

QV_API int32_t qv_me_corner_init(qv_me_corner** out);
QV_API int32_t qv_me_corner_config(qv_me_corner* handle, const qv_me_corner_resolution* resolution);
/* The out pointer refers into the handle; valid until the next call or deinit. */
QV_API int32_t qv_me_corner_get_statistics_config(qv_me_corner* handle, qv_me_corner_statistics_config** out);
QV_API int32_t qv_me_corner_allocate_statistics(qv_me_corner_statistics** out);
/* A buffer whose grid counts give a level more entries than its area holds is refused (8). The
 * output refers into the handle; valid until the next conversion or deinit. */
QV_API int32_t qv_me_corner_convert_statistics(qv_me_corner* handle, const qv_me_corner_statistics* statistics,
                                               qv_dvs_statistics** out);
QV_API int32_t qv_me_corner_free_statistics(qv_me_corner_statistics* statistics);
QV_API void qv_me_corner_deinit(qv_me_corner* handle);
QV_API const char* qv_me_corner_get_version(void);

/* ---- the stabiliser ---- */

typedef struct qv_dvs_handle qv_dvs_handle;

typedef struct qv_dvs_rect {
    int32_t x, y, width, height;
} qv_dvs_rect;

/* Zero-filled by the caller, then set. */
typedef struct qv_dvs_configuration {
    uint32_t mode;         /* 2, 3, 4, 5, 6, 10, 100, 200 pick a motion model; else the tuned one */
    float non_blank_ratio; /* 0 ... 1 */
    int32_t input_width;   /* 160 ... 3840 */
    int32_t input_height;  /* 120 ... 4160 */
    int32_t output_width;  /* 64 ... input width */
    int32_t output_height; /* 64 ... input height */
    int32_t margin_x;      /* 0 <= m < input width */
    int32_t margin_y;
    int32_t envelope_x; /* stabilisation reserve, half each side; 0 ... 64 */
    int32_t envelope_y;
    int32_t grid_offset_x; /* -64 ... 64 */
    int32_t grid_offset_y;
    int32_t luma_cell_width; /* 1 ... 128 */
    int32_t luma_cell_height;
    int32_t chroma_cell_width; /* 1 ... 128, at least half the luma cell */
    int32_t chroma_cell_height;
    uint32_t warp_check_variant;      /* fetch check: 0 the column-rounding variant */
    uint32_t warp_check_margin;       /* 1 -> 1, 2 -> 3, other -> 0 */
    uint32_t warp_check_type;         /* 0 ... 3 */
    uint32_t distortion_correction;   /* low byte: 0 off, 1 on */
    uint32_t frame_rate;              /* frames per second, at least 1 */
    qv_dvs_rect placement;            /* in the full frame; all zero: {0, 0, input size} */
    qv_dvs_rect distortion_reference; /* zero width or height: {0, 0, input size} */
    uint8_t second_grid_set;
    uint8_t reserved[3];
} qv_dvs_configuration;

/* The exposure values the blend reads: analogue gain at byte 4, digital gain at byte 8. */
typedef struct qv_dvs_exposure_record {
    uint32_t reserved_0;
    float analogue_gain;
    float digital_gain;
    uint8_t reserved_12[16];
} qv_dvs_exposure_record;

typedef struct qv_dvs_frame_list {
    const void* first;
    const qv_dvs_exposure_record* exposure;
} qv_dvs_frame_list;

/* The caller's per-frame parameter record. */
typedef struct qv_dvs_frame_record {
    const qv_dvs_frame_list* list;
    uint8_t reserved[28];
    uint32_t frame_value; /* byte 36 */
} qv_dvs_frame_record;

/* Motion-sensor events: kinds 0 to 2 are 32-byte events, kind 3 24-byte events. */
typedef struct qv_dvs_sensor_event {
    uint64_t timestamp;
    float values[6];
} qv_dvs_sensor_event;

typedef struct qv_dvs_sensor_event_short {
    uint64_t timestamp;
    float values[4];
} qv_dvs_sensor_event_short;

typedef struct qv_dvs_sensor_event_list {
    const void* events;
    uint32_t count;
} qv_dvs_sensor_event_list;

typedef struct qv_dvs_sensor_events {
    qv_dvs_sensor_event_list kinds[4];
} qv_dvs_sensor_events;

typedef struct qv_dvs_zoom_region {
    int32_t left, top, right, bottom;
} qv_dvs_zoom_region;

typedef struct qv_dvs_zoom_coordinate {
    int32_t x, y;
} qv_dvs_zoom_coordinate;

/* A lens-distortion grid of width x height displacements (float, in doubled pixels). */
typedef struct qv_dvs_distortion_config {
    int16_t x_offset;
    uint16_t y_offset;
    int16_t grid_width;
    int16_t grid_height;
    uint16_t cell_width;
    uint16_t cell_height;
    uint32_t reserved;
    const float* x_grid;
    const float* y_grid;
} qv_dvs_distortion_config;

/* Sent to the driver unchanged. Grids hold 24.8 fixed-point input positions. */
typedef struct qv_dvs_morph_table {
    uint32_t luma_width, luma_height; /* points across and down */
    uint32_t chroma_width, chroma_height;
    int32_t* luma_x;
    int32_t* luma_y;
    int32_t* chroma_x;
    int32_t* chroma_y;
    uint8_t new_table; /* 1 when it differs from the table last taken */
    uint8_t reserved[7];
} qv_dvs_morph_table;

/* tuning and characterisation may be null. Seeds the library's generator with 0. */
QV_API int32_t qv_dvs_init(qv_dvs_handle** out, const qv_binary_data* tuning, const qv_cmc_t* characterisation);
QV_API int32_t qv_dvs_config(qv_dvs_handle* handle, const qv_dvs_configuration* configuration, float zoom_factor);
QV_API int32_t qv_dvs_set_statistics(qv_dvs_handle* handle, const qv_dvs_statistics* statistics,
                                     const qv_dvs_frame_record* frame, const void* block20,
                                     const qv_dvs_sensor_events* events);
QV_API int32_t qv_dvs_execute(qv_dvs_handle* handle, uint16_t lens_position);
QV_API int32_t qv_dvs_allocate_morph_table(qv_dvs_handle* handle, qv_dvs_morph_table** out);
QV_API int32_t qv_dvs_get_morph_table(qv_dvs_handle* handle, qv_dvs_morph_table* table);
QV_API int32_t qv_dvs_free_morph_table(qv_dvs_morph_table* table);
QV_API int32_t qv_dvs_set_digital_zoom_magnitude(qv_dvs_handle* handle, float magnitude);
QV_API int32_t qv_dvs_set_digital_zoom_mode(qv_dvs_handle* handle, uint32_t mode);
QV_API int32_t qv_dvs_set_digital_zoom_region(qv_dvs_handle* handle, const qv_dvs_zoom_region* region);
QV_API int32_t qv_dvs_set_digital_zoom_coordinate(qv_dvs_handle* handle, const qv_dvs_zoom_coordinate* point);
QV_API int32_t qv_dvs_set_distortion_config(qv_dvs_handle* handle, const qv_dvs_distortion_config* config);
QV_API int32_t qv_dvs_set_non_blank_ratio(qv_dvs_handle* handle, float ratio);
QV_API const char* qv_dvs_get_version(void);
QV_API void qv_dvs_deinit(qv_dvs_handle* handle);

QV_DVS_LAYOUT(sizeof(qv_dvs_motion_vector) == 20, "motion vector");
QV_DVS_LAYOUT(sizeof(qv_me_corner_level) == 14 && offsetof(qv_me_corner_level, grid_start_x) == 4 &&
                  offsetof(qv_me_corner_level, enable) == 8 && offsetof(qv_me_corner_level, grid_end_x) == 10 &&
                  offsetof(qv_me_corner_level, grid_end_y) == 12,
              "corner level record");
QV_DVS_LAYOUT(sizeof(qv_me_corner_roi) == 4, "corner roi record");
QV_DVS_LAYOUT(sizeof(qv_me_corner_statistics_config) == QV_ME_CORNER_CONFIG_BYTES &&
                  offsetof(qv_me_corner_statistics_config, header) == 1 &&
                  offsetof(qv_me_corner_statistics_config, levels) == 4 &&
                  offsetof(qv_me_corner_statistics_config, rois) == 46,
              "corner statistics configuration");
QV_DVS_LAYOUT(sizeof(qv_me_corner_feature) == 16 && offsetof(qv_me_corner_feature, score) == 8 &&
                  offsetof(qv_me_corner_feature, cost) == 12,
              "corner feature");
QV_DVS_LAYOUT(sizeof(qv_me_corner_statistics) == 3180 && offsetof(qv_me_corner_statistics, level1) == 1344 &&
                  offsetof(qv_me_corner_statistics, level2) == 2400 &&
                  offsetof(qv_me_corner_statistics, config) == 3120,
              "corner statistics buffer");
QV_DVS_LAYOUT(sizeof(qv_dvs_configuration) == 120 && offsetof(qv_dvs_configuration, input_width) == 8 &&
                  offsetof(qv_dvs_configuration, envelope_x) == 32 &&
                  offsetof(qv_dvs_configuration, luma_cell_width) == 48 &&
                  offsetof(qv_dvs_configuration, warp_check_variant) == 64 &&
                  offsetof(qv_dvs_configuration, distortion_correction) == 76 &&
                  offsetof(qv_dvs_configuration, frame_rate) == 80 && offsetof(qv_dvs_configuration, placement) == 84 &&
                  offsetof(qv_dvs_configuration, distortion_reference) == 100 &&
                  offsetof(qv_dvs_configuration, second_grid_set) == 116,
              "stabiliser configuration");
QV_DVS_LAYOUT(sizeof(qv_dvs_exposure_record) == 28 && offsetof(qv_dvs_exposure_record, analogue_gain) == 4 &&
                  offsetof(qv_dvs_exposure_record, digital_gain) == 8,
              "exposure record");
QV_DVS_LAYOUT(offsetof(qv_dvs_frame_list, exposure) == sizeof(void*), "frame list");
QV_DVS_LAYOUT(offsetof(qv_dvs_frame_record, frame_value) == 36, "frame record");
QV_DVS_LAYOUT(sizeof(qv_dvs_sensor_event) == 32 && sizeof(qv_dvs_sensor_event_short) == 24, "sensor events");
QV_DVS_LAYOUT(sizeof(qv_dvs_zoom_region) == 16 && sizeof(qv_dvs_zoom_coordinate) == 8, "zoom records");
QV_DVS_LAYOUT(offsetof(qv_dvs_distortion_config, cell_height) == 10 &&
                  offsetof(qv_dvs_distortion_config, x_grid) == 16 && offsetof(qv_dvs_distortion_config, y_grid) == 24,
              "distortion configuration");
QV_DVS_LAYOUT(sizeof(qv_dvs_morph_table) == 56 && offsetof(qv_dvs_morph_table, luma_x) == 16 &&
                  offsetof(qv_dvs_morph_table, chroma_y) == 40 && offsetof(qv_dvs_morph_table, new_table) == 48,
              "morph table");

QV_EXTERN_C_END

#endif
