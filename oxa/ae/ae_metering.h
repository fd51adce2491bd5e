#ifndef QV_OXA_AE_AE_METERING_H
#define QV_OXA_AE_AE_METERING_H

/* Histogram metering: the mean level a frame should have. */

#include <stdint.h>

#include "oxa/ae/ae_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Knees of the target, then the unsmoothed and smoothed target levels in histogram bins. */
typedef struct ae_metering {
    float lower_knee;
    float upper_knee;
    float one_a;
    float one_b;
    int32_t level_a;
    int32_t level_b;
} ae_metering;

/* The luma histogram metering reads of a statistics index: the weighted luminance channel,
 * its mean, and the percentile tables of that channel and of the colour sum. */
typedef struct ae_frame_view {
    const uint32_t* bins;
    uint32_t bin_count;
    uint32_t total;
    float mean;
    const uint32_t* positions_luma;
    const uint32_t* positions_colour;
    const uint32_t* bins_colour;
    uint32_t total_colour;
} ae_frame_view;

/* 0 without a frame record or histogram at that index. */
int ae_frame_view_get(oxa_statistics_slot* stats, uint32_t index, ae_frame_view* out);

/* The mean after a gain r, with what the gain pushes past the top bin clipped there. */
int32_t ae_predict_mean(const uint32_t* bins, uint32_t bin_count, uint32_t total, float mean, float r);

/* Inputs of one metering run besides the statistics. */
typedef struct ae_metering_input {
    uint32_t priority_mode;
    uint32_t frame_kind;
    const int32_t* exposure_point;
    const qv_oxa_rect* exposure_window;
    float ev_shift;
    int smooth;
    int window_changed;
    int locked;
} ae_metering_input;

/* 0 without a frame histogram (out untouched). */
int ae_meter(ae_state* s, oxa_statistics_slot* stats, const ae_metering_input* in, ae_metering* out);

/* Logs the ring of the last five runs and moves to the next slot. */
void ae_meter_log(ae_state* s);

/* The level a, corrected towards the regions of interest of the slot's statistics index
 * (faces); with luma_test only ROIs mostly within [luma_lo, luma_hi] count. */
int32_t ae_roi_correction(ae_state* s, oxa_statistics_slot* stats, uint32_t frame_kind, int32_t a,
                          const ae_frame_view* v, float f_lo, float f_hi, uint32_t slot, uint32_t index, int luma_test,
                          uint8_t luma_lo, uint8_t luma_hi);

#ifdef __cplusplus
}
#endif

#endif
