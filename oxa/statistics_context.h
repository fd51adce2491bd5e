#ifndef QV_OXA_STATISTICS_CONTEXT_H
#define QV_OXA_STATISTICS_CONTEXT_H

/* What the statistics store reads of a 3A instance's tuning and calibration context, taken out
 * of the context's characterisation copy and private tuning records once, when the instance is
 * made. The calibration borrows the context's record copies, which stay until the instance is
 * released; the few arrays that have to be rearranged for the store are owned here. */

#include "oxa/statistics_calibration.h"
#include "oxa/tuning_context.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct oxa_statistics_context {
    oxa_statistics_calibration calibration;
    /* Owned: the colour-matrix sets of the characterisation and of the private tuning, and the
     * light-source chromaticities as u16 pairs. */
    oxa_ccm_set_entry* colour_matrix_sets;
    oxa_ccm_set_entry* tuned_matrix_sets;
    uint16_t* light_source_chromaticities;
} oxa_statistics_context;

/* Null when it cannot be allocated. A null context, or one without characterisation, gives a
 * calibration with only what the private records hold; an array that cannot be allocated
 * leaves its part absent. Release it after the store made from it. */
oxa_statistics_context* oxa_statistics_context_create(const oxa_tuning_context* context);
void oxa_statistics_context_free(oxa_statistics_context* stats_context);

#ifdef __cplusplus
}
#endif

#endif
