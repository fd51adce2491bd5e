#ifndef QV_OXA_AE_AE_FLICKER_H
#define QV_OXA_AE_AE_FLICKER_H

/* Detection of mains flicker from the banding it paints into rolling-shutter frames. */

#include <stdint.h>

#include "oxa/ae/ae_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 50 Hz, 2 60 Hz, 3 undecided; 0 (state untouched) without statistics, luma map, or for a
 * grid taller than the detector was sized for. A second call for the same frame id answers the
 * last answer again. vote: the caller's ring vote (only 1 and 2 count). */
uint32_t ae_flicker_detect(ae_flicker_state* f, oxa_statistics_slot* stats, int32_t readout_us, uint32_t vote);

/* Mains frequency from a mean half-period in rows; 0 for no rows, period or readout time. */
int32_t flicker_frequency_from_period(float mean, int32_t readout_us, uint32_t rows);
/* The two-in-a-row decision: 1 or 2 once the same mains frequency was seen twice, else 3. */
uint32_t flicker_frequency_decide(int32_t frequency, uint32_t* previous);
/* Mean half-period of the alternating extrema of x (n samples), or -1 when they are not regular;
 * slot i's sums, counts and amplitude take the accepted half-periods. */
float flicker_period_analyze(ae_flicker_state* f, const int32_t* x, uint32_t n, int32_t threshold, float window,
                             uint32_t i, float tolerance, int threshold_mode);

#ifdef __cplusplus
}
#endif

#endif
