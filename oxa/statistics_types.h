#ifndef QV_OXA_STATISTICS_TYPES_H
#define QV_OXA_STATISTICS_TYPES_H

/* The records the statistics store derives from a frame and hands to the 3A modules: the frame
 * record with its histogram sets, the region statistics and the scene-detection features. They
 * live in the store's slots; a pointer handed out stays valid until the store is freed and its
 * contents until the next frame id of that slot. */

#include <stdint.h>

#include "qv/qv_oxa_statistics.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Entries of a percentile request list, and of each position array. */
#define OXA_PERCENTILES_MAX 20u
/* A position no target reached. */
#define OXA_PERCENTILE_NONE 0xFFFFFFFFu

/* Request lists: 0 whole-frame histograms, 1 ROI statistics, 2 rectangles and luma ranges. */
enum {
    OXA_PERCENTILE_LIST_FRAME = 0,
    OXA_PERCENTILE_LIST_ROI = 1,
    OXA_PERCENTILE_LIST_REGION = 2,
    OXA_PERCENTILE_LISTS = 3
};

typedef struct oxa_percentile_list {
    uint32_t count;
    float fractions[OXA_PERCENTILES_MAX]; /* ascending */
} oxa_percentile_list;

/* A rectangle of statistics-grid cells, right and bottom exclusive. */
typedef struct oxa_grid_rect {
    int32_t x0;
    int32_t y0;
    int32_t x1;
    int32_t y1;
} oxa_grid_rect;

/* Whole-frame statistics of one statistics input. Raw set: channels 0 to 2 red, green (mean of
 * the greens), blue, 3 their per-bin sum, 4 empty, 5 cell luma. Processed set (after the
 * white-balance gains and the colour matrix): 0 to 2 R', G', B', 3 luminance Y, 4 the per-bin
 * sum of 0 to 2, 5 cell luma. Weighted set: as the processed one, cells counted by weight. */
typedef struct oxa_statistics_frame {
    qv_oxa_histogram* raw;
    uint32_t raw_positions[5][OXA_PERCENTILES_MAX]; /* raw channels 0, 1, 2, 3, 5 */
    float mean_red;
    float mean_green;
    float mean_blue;
    float mean_combined; /* (red + 2 green + blue) / 4 */
    uint32_t raw_bins;
    uint16_t mean_fifth;  /* mean of the cells' fifth byte */
    qv_oxa_histogram* processed;
    uint32_t processed_positions[2][OXA_PERCENTILES_MAX]; /* processed channels 3, 4 */
    float processed_mean;
    uint32_t processed_bins;
    qv_oxa_histogram* weighted;
    uint32_t weighted_positions[2][OXA_PERCENTILES_MAX]; /* weighted channels 3, 4 */
    float weighted_mean;
    uint32_t weighted_bins;
} oxa_statistics_frame;

/* Histogram of a region: channel 3 luminance Y, 4 R', G' and B' together, 5 L = (R' + 2 G' +
 * B') / 4; the positions are those of channels 3, 4 and 5, the mean that of channel 5. */
typedef struct oxa_region_histogram {
    qv_oxa_histogram histogram;
    uint32_t positions[3][OXA_PERCENTILES_MAX];
    float mean;
} oxa_region_histogram;

typedef struct oxa_roi_mask {
    uint8_t* cells; /* grid-sized: 0 outside the region, 1 or 255 inside */
    uint16_t width;
    uint16_t height;
} oxa_roi_mask;

typedef struct oxa_roi_statistics {
    uint32_t value;        /* the ROI entry's seventh 32-bit field */
    oxa_grid_rect rect;
    oxa_grid_rect sub_region;
    oxa_region_histogram region;
    float area;            /* of the frame, 0..1 */
    oxa_roi_mask mask;
} oxa_roi_statistics;

typedef struct oxa_roi_result {
    uint32_t count;
    oxa_roi_statistics* records;
} oxa_roi_result;

typedef struct oxa_rect_statistics {
    oxa_grid_rect rect;
    oxa_region_histogram region;
} oxa_rect_statistics;

typedef struct oxa_luma_range_statistics {
    uint32_t statistics_index;
    uint8_t low;
    uint8_t high;
    oxa_region_histogram region;
} oxa_luma_range_statistics;

/* Labels of the reduced grid: 0 not visited, 1 outside the region, 2 in the region. */
enum { OXA_DSD_UNVISITED = 0, OXA_DSD_OUTSIDE = 1, OXA_DSD_REGION = 2 };
#define OXA_DSD_WIDTH_MAX 24u
#define OXA_DSD_HEIGHT_MAX 18u

typedef struct oxa_dsd_label_grid {
    uint32_t* labels;
    uint32_t width;
    uint32_t height;
    uint32_t region_count;
} oxa_dsd_label_grid;

/* Scene-detection features: a region grown from the top of the image over smooth, similar
 * cells, and colour histograms (channels 0 to 2 R', G', B', 3 Y) of the region and the rest. */
typedef struct oxa_dsd_features {
    qv_oxa_histogram* rest_histograms;
    uint32_t* rest_positions;  /* channel 3 against list 0 */
    uint8_t rest_share;
    float rest_mean;
    qv_oxa_histogram* region_histograms;
    uint32_t* region_positions;
    uint8_t region_share;      /* percent of the reduced grid */
    float region_mean;
    oxa_dsd_label_grid* label_grid;
    float confidence;          /* 0..1 */
} oxa_dsd_features;

#ifdef __cplusplus
}
#endif

#endif
