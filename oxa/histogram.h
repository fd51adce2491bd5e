#ifndef QV_OXA_HISTOGRAM_H
#define QV_OXA_HISTOGRAM_H

/* Per-cell maps of an RGBS grid and the histogram builders of the derived statistics. A cell's
 * processed colour is its red, green (mean of the greens) and blue after the white-balance gains
 * (Gr, R, B, Gb order; the first is the green gain), each limited to 255, then the 3x3 colour
 * matrix, rounded and clamped to 0..255. None of these takes a lock. */

#include <stdint.h>

#include "oxa/statistics_store.h"
#include "oxa/statistics_types.h"
#include "qv/qv_oxa_statistics.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Zeroes the present channel arrays (bins entries, at most 256) and all totals; sets the bins. */
void oxa_histogram_reset(qv_oxa_histogram* histogram, uint32_t bins);

/* One byte per cell, (Gr + R + B + Gb) / 4. 32 for a null argument. */
int32_t oxa_grid_luma_map(const qv_oxa_rgbs_grid* grid, uint8_t* out);
/* Hue, saturation and value per cell of (R / 255, (Gr + Gb) / 510, B / 255). 32 for a null
 * argument. */
int32_t oxa_grid_hsv_map(const qv_oxa_rgbs_grid* grid, float* out);
/* The same for the cells of a rectangle only (clipped to the grid); the others are left as they
 * are. */
int32_t oxa_grid_hsv_map_rect(const qv_oxa_rgbs_grid* grid, const oxa_grid_rect* rect, float* out);
/* The same values for the cells of a rectangle (clipped to the grid) in three planes, hue,
 * saturation and value, each holding the clipped rectangle's rows one after the other. */
int32_t oxa_grid_hsv_planes_rect(const qv_oxa_rgbs_grid* grid, const oxa_grid_rect* rect, float* h, float* s,
                                 float* v);

/* The raw, processed and weighted sets of a frame record (each reset to 256 bins first), and
 * the record's set pointers, bin counts and mean fifth byte. weights counts only when it has
 * the grid's size (otherwise every cell weighs 1). */
void oxa_histograms_from_rgbs(const qv_oxa_rgbs_grid* grid, const uint8_t* luma, const float* gains,
                              const float* matrix, const oxa_weight_copy* weights, qv_oxa_histogram* raw,
                              qv_oxa_histogram* processed, qv_oxa_histogram* weighted,
                              oxa_statistics_frame* frame);

/* Region histogram (reset first) over the rectangle, clipped to the grid: cells whose gate byte
 * is 0 are skipped (gate optional), each cell weighs its weight (weights optional, used only at
 * the grid's size) or 1. */
void oxa_histogram_rect(const qv_oxa_rgbs_grid* grid, const oxa_roi_mask* gate, const oxa_grid_rect* rect,
                        const float* gains, const float* matrix, const oxa_weight_copy* weights,
                        qv_oxa_histogram* histogram);
/* The same over every cell with low <= luma <= high, each counted once; luma has the grid's
 * size. */
void oxa_histogram_luma_range(const qv_oxa_rgbs_grid* grid, const uint8_t* luma, uint8_t low, uint8_t high,
                              const float* gains, const float* matrix, qv_oxa_histogram* histogram);

/* The scene-detection histograms over a reduced grid of w x h cells (Gr, R, B, Gb bytes): cells
 * labelled as region go to `region`, the others to `rest`, in channels 0 to 2 (R', G', B') and 3
 * (Y), each weighted by the reduced weight grid when it has the grid's size, else by 1. */
void oxa_histogram_region_split(const uint8_t* cells, uint32_t width, uint32_t height, const uint32_t* labels,
                                const oxa_weight_copy* weights, const float* gains, const float* matrix,
                                qv_oxa_histogram* region, qv_oxa_histogram* rest);

/* Per-component minimum and maximum of an HSV map (three floats per cell, rows of `width`
 * cells) over a non-empty rectangle. */
void hsv_minmax_rect(const float* hsv, uint16_t width, const oxa_grid_rect* rect, float* minimum, float* maximum);

/* Positions of the list's fractions in a bin array: the first bin from 1 upward at which the
 * running count (starting with bin 0's) reaches truncate(total x fraction), OXA_PERCENTILE_NONE
 * where none does (positions has room for 20; the list may be null). mean (optional) becomes
 * the count-weighted mean bin, left as it was for an empty histogram. */
void oxa_histogram_percentiles(const oxa_percentile_list* list, const uint32_t* bins, uint32_t total,
                               uint32_t bin_count, uint32_t* positions, float* mean);

#ifdef __cplusplus
}
#endif

#endif
