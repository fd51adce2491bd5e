#ifndef QV_OXA_STATISTICS_COLOUR_H
#define QV_OXA_STATISTICS_COLOUR_H

/* Colour routines of the white-balance, parameter-adaptor and shading modules: gain
 * normalisation, Bayer channel mapping, colour matrices interpolated over the calibrated light
 * sources, colour temperature on the store's locus, light-source shares, and two summaries of
 * the current statistics. None takes a lock of its own. */

#include <stdint.h>

#include "oxa/statistics_store.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Light sources the interpolations and shares take at most. */
#define OXA_CCM_LIGHTS_MAX 15u
#define OXA_CCM_SET_MATRICES_MAX 36u
#define OXA_LUT_ENTRIES_MAX 30u
#define OXA_LUT_CELLS_MAX 480u

/* Three u16 planes of width x height (the parameter adaptor's colour lookup planes). */
typedef struct oxa_lut_planes {
    uint32_t width;
    uint32_t height;
    uint16_t* planes[3];
} oxa_lut_planes;

/* m = max(red, blue, 1); gains {m, m / red, m / blue, m} in the order Gr, R, B, Gb. A ratio that
 * is not above 0 counts as 1. */
void wb_gains_normalize(float red, float blue, float* gains);

/* The plane index of each of the four channels for a Bayer-order code 0 to 3; 8 (and out
 * untouched) for another code. */
int32_t bayer_order_channel_map(uint32_t code, uint8_t* out);

void mat3_set_identity(float* matrices, uint32_t count);

/* Inverse-distance weights of n light sources for squared distances d: 1 / (1 + the sum over
 * j != i of d_i / max(d_j, 1e-6)). */
void oxa_light_weights(const float* distances, uint32_t n, float* weights);

/* The matrix at (x, y) interpolated over the first 15 light sources of the characterisation's
 * colour-matrix record: their second matrices with second_matrix, else the first; chromaticity
 * in 1/65536 units with fine_units, else 1/256. Identity without a record or light source.
 * weights (optional) receives one weight per light source. */
void ccm_interpolate(const oxa_ccm_light_table* record, float x, float y, float* matrix, float* weights,
                     int32_t second_matrix, int32_t fine_units);

/* The matrix and the set matrices (matrix_count, at most 36, 3x3 each) at (x, y) over the first
 * 15 entries; alternative selects chromaticity positions 3, 4 instead of 1, 2. Identity without
 * entries. */
void ccm_table_interpolate(const oxa_ccm_set_entry* entries, uint32_t light_count, uint32_t matrix_count,
                           float x, float y, float* set, float* matrix, float* weights, int32_t alternative);

/* The three planes at (x, y) over the first 30 entries of a lookup-plane table: the planes take
 * the table's width and height and are cleared; above 480 cells they stay cleared. The caller's
 * planes hold width x height values each. */
void ccm_interpolate_fixed_set(const oxa_ccm_plane_table* table, float x, float y, oxa_lut_planes* planes,
                               float* weights, int32_t alternative);

/* Colour temperature of a point on the store's locus table; 0 without a table. */
int32_t oxa_cct_from_chromaticity(const oxa_statistics_slot* view, float x, float y);

/* The percentage share of each light source of the characterisation's light-source list (at most
 * 15) for the frame's white point; equal shares without a white point. The first two shares are
 * 50 when there is no list. Returns the number of shares written (2 without a list). */
uint32_t oxa_light_source_mix_get(const oxa_statistics_slot* view, float* shares);

/* Mean count of the cell-luma bins a to b (at most the last bin) over the frame records of the
 * first n statistics indices; 0 for n = 0 or b < a. */
float oxa_histogram_range_mean(oxa_statistics_slot* view, uint32_t a, uint32_t b, uint32_t n);

/* Of the ROI's masked cells, the fraction whose luma (statistics index 0) lies in [low, high];
 * 0 without statistics or luma map, not-a-number for a ROI without masked cells. */
float oxa_grid_fraction_in_range(oxa_statistics_slot* view, uint8_t low, uint8_t high, const oxa_roi_statistics* roi);

#ifdef __cplusplus
}
#endif

#endif
