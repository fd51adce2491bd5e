#ifndef QV_OXA_DSD_FEATURES_H
#define QV_OXA_DSD_FEATURES_H

/* Features of the current frame for scene detection: a region grown from the top of the image
 * over smooth, similar cells of a reduced grid (at most 24 x 18), its share of the grid, a
 * confidence from that share, and the colour histograms of the region and of the rest. */

#include <stdint.h>

#include "oxa/statistics_store.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Computed once per frame id; null when the view is null or statistics index 0 lacks its RGBS
 * grid, its AF grid or the AF grid's first plane. */
const oxa_dsd_features* oxa_statistics_dsd_features_get(oxa_statistics_slot* view);

/* Confidence 0..1 of a rest share (percent of the reduced grid outside the region), before the
 * history: full between 58 and 60. */
float oxa_dsd_confidence_from_rest_share(uint32_t rest_share);

/* The region walk over a reduced grid of width x height cells: labels (this slot's, cleared
 * before) receive 1 or 2 per visited cell; luma, af (this slot's reduced AF values), other_af and
 * other_labels (the other slot's, zero when it has none) are read. t1, t2, t3 are the texture,
 * AF-step and luma thresholds; bright_top is the count of bright cells in the top row. Returns
 * the number of region cells. */
uint32_t oxa_dsd_region_walk(uint32_t width, uint32_t height, const uint8_t* luma, const uint32_t* af,
                             const uint32_t* other_af, uint32_t* labels, const uint32_t* other_labels, int32_t t1,
                             int32_t t2, int32_t t3, uint32_t bright_top);

#ifdef __cplusplus
}
#endif

#endif
