#ifndef QV_OXA_STATISTICS_DERIVED_H
#define QV_OXA_STATISTICS_DERIVED_H

/* Values the 3A modules read of the current statistics, each computed at most once per frame
 * id and statistics index and cached in the slot. Every accessor takes the slot view first; a
 * null view, a missing input or an index the frame did not name gives the neutral result
 * (0 or null). */

#include <stdint.h>

#include "oxa/statistics_store.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Null when the index is not below the number of indices used, has no RGBS grid or a grid
 * without cells. */
oxa_statistics_frame* oxa_statistics_frame_get(oxa_statistics_slot* view, uint32_t index);
/* One byte per RGBS cell, (Gr + R + B + Gb) / 4; null without an RGBS grid. */
const uint8_t* oxa_statistics_luma_grid_get(oxa_statistics_slot* view, uint32_t index);
/* Exposure time x analog gain x digital gain, normalised for the aperture and an ND filter
 * where the characterisation describes them; 0 without an exposure record. */
uint32_t oxa_statistics_total_exposure_get(oxa_statistics_slot* view, uint32_t index);
/* Scene brightness of index 0; 0 without a total exposure or frame record. */
uint32_t oxa_statistics_brightness_get(oxa_statistics_slot* view);
/* The brightness history's output, after this frame's brightness was computed. */
uint32_t oxa_statistics_brightness_filtered_get(oxa_statistics_slot* view);
/* 1 when the brightness of index 0 is below 101. */
uint8_t oxa_statistics_is_low_light(oxa_statistics_slot* view);
/* Percentage (0..100, filtered) of the 8 x 6 AF blocks whose focus value changed by 16 % or
 * more since the previous frame; 0 without an AF grid (or its first plane) for index 0. */
uint8_t oxa_statistics_af_motion_get(oxa_statistics_slot* view);
/* Mean absolute luma change against the previous frame, in percent of 8 levels per cell
 * (0..100, filtered); 0 without statistics. */
uint8_t oxa_statistics_frame_difference_get(oxa_statistics_slot* view);
/* The position stored for a requested fraction (exact comparison), or 1 when the view is null
 * or the fraction was never requested in that list. */
int32_t oxa_statistics_percentile_value(const oxa_statistics_slot* view, uint32_t list, float fraction,
                                        const uint32_t* positions);
/* Copies up to n (at most 20) events of the first event list, newest first, stopping at the first
 * one older than `lowest` or newer than `highest` (bounds of 0 do not count); the number copied. */
uint32_t oxa_sensor_events_get(oxa_statistics_slot* view, uint64_t lowest, uint64_t highest, uint32_t n,
                               qv_oxa_sensor_event* out);

#ifdef __cplusplus
}
#endif

#endif
