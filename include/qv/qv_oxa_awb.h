#ifndef QV_OXA_AWB_H
#define QV_OXA_AWB_H

/* The white-balance module's result record, handed out by qv_oxa_awb_run. White points are
 * (R/G, B/G) of the sensor's raw channels. */

#include <stddef.h>
#include <stdint.h>

#include "qv_api.h"
#include "qv_oxa.h"

QV_EXTERN_C_BEGIN

struct qv_oxa_awb_results {
    float accurate_r_per_g; /* the white point estimated from the statistics */
    float accurate_b_per_g;
    float final_r_per_g;    /* after the colour-temperature preference; else the accurate point */
    float final_b_per_g;
    uint32_t cct;           /* kelvin, of the accurate point */
    float distance_from_convergence; /* 0 converged .. 1 */
};

#if defined(__cplusplus)
static_assert(sizeof(qv_oxa_awb_results) == 24 && offsetof(qv_oxa_awb_results, cct) == 16 &&
                  offsetof(qv_oxa_awb_results, distance_from_convergence) == 20,
              "qv_oxa_awb_results layout");
#else
_Static_assert(sizeof(qv_oxa_awb_results) == 24 && offsetof(qv_oxa_awb_results, cct) == 16 &&
                   offsetof(qv_oxa_awb_results, distance_from_convergence) == 20,
               "qv_oxa_awb_results layout");
#endif

QV_EXTERN_C_END

#endif
