#ifndef QV_OXA_MATHS_COLOUR_TEMPERATURE_H
#define QV_OXA_MATHS_COLOUR_TEMPERATURE_H

/* Correlated colour temperature of a CIE 1931 chromaticity (x, y), in kelvin. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Robertson's isotemperature lines: 100000 above the 0-mired line, 1667 beyond 600 mired. */
int64_t cct_robertson(float x, float y);

/* McCamy's cubic, rounded to the nearest kelvin; results beyond the 64-bit range saturate
 * (y = 0.1858 exactly gives INT64_MIN), not-a-number gives 0. */
int64_t cct_mccamy(float x, float y);

#ifdef __cplusplus
}
#endif

#endif
