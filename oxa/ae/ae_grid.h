#ifndef QV_OXA_AE_AE_GRID_H
#define QV_OXA_AE_AE_GRID_H

/* Dark-region analysis of the statistics grid. */

#include <stdint.h>

#include "oxa/ae/ae_state.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ae_grid_result {
    float score;    /* 0..1: how clearly one large dark region stands against brighter surroundings */
    float level;    /* its mean luma */
    uint32_t cells; /* its cell count */
} ae_grid_result;

/* orientation 1 to 4 (0 taken as 1). A frame without a luma grid, or with a grid larger than
 * the work areas, gives score 0. */
void ae_grid_analysis(ae_state* s, oxa_statistics_slot* stats, uint32_t orientation, ae_grid_result* out);

/* Smallest bin from `from` where the smoothed histogram climbs out of its valley. */
uint32_t grid_valley_search(const uint32_t* hist, uint32_t bins, uint32_t peak, uint32_t from, uint32_t to);
/* Box mean over 7 bins in place; the largest inner value through peak. */
void grid_box_smooth(uint32_t* hist, uint32_t bins, uint32_t* peak);
/* Hump of a profile of cell counts (length values) against the other dimension. */
float grid_hump_score(const uint16_t* profile, uint32_t length, uint32_t other, uint32_t* start, uint32_t* end,
                      uint32_t* span);
/* Band reaching in from one end of a profile (from_start: the band ends at the profile's end). */
float grid_band_score(const uint16_t* profile, uint32_t length, uint32_t other, int from_start, uint32_t* band_start,
                      uint32_t* band_end);

#ifdef __cplusplus
}
#endif

#endif
