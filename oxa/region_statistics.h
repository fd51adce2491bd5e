#ifndef QV_OXA_REGION_STATISTICS_H
#define QV_OXA_REGION_STATISTICS_H

/* Statistics of parts of the frame: each region of interest (a face, colour-segmented inside its
 * rectangle), an arbitrary rectangle, and the cells whose luma lies in a range. Rectangles are
 * {left, top, right, bottom} in the 0..8192 space; results are cached per frame in the slot. */

#include <stdint.h>

#include "oxa/statistics_store.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Clamps the four values to 0..8192 and raises right and bottom to at least left and top. */
void oxa_roi_clamp(int32_t* rect);
/* The grid cells of a clamped rectangle on a grid of width x height cells. */
oxa_grid_rect oxa_roi_to_grid(const int32_t* rect, uint16_t width, uint16_t height);

/* One record per ROI of the frame that covers at least one cell (at most 10); null when the
 * index is not below the number used, has no RGBS grid, or the frame has no ROI. */
const oxa_roi_result* oxa_statistics_roi_get(oxa_statistics_slot* view, uint32_t index);
/* Statistics of a rectangle (four i32) on statistics index 0: null without statistics, for a
 * rectangle that covers no cell, or when 20 other rectangles are cached in this frame. */
const oxa_rect_statistics* oxa_statistics_rect_get(oxa_statistics_slot* view, const int32_t* rect);
/* Statistics of the cells of index `index` whose luma on index 0 lies in [low, high]: null when
 * the index is not below the number used or has no RGBS grid, index 0 has no luma map of the
 * same size, or 10 other ranges are cached in this frame. */
const oxa_luma_range_statistics* oxa_statistics_luma_range_get(oxa_statistics_slot* view, uint8_t low, uint8_t high,
                                                               uint32_t index);

#ifdef __cplusplus
}
#endif

#endif
