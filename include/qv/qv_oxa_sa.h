#ifndef QV_OXA_SA_H
#define QV_OXA_SA_H

/* The shading adaptor's result record: the lens-shading gain planes for the ISP, owned by the
 * module and valid until its next run or qv_oxa_deinit. */

#include <stddef.h>
#include <stdint.h>

#include "qv_api.h"
#include "qv_oxa.h"

QV_EXTERN_C_BEGIN

#define QV_OXA_SA_LIGHTS_MAX 20u

typedef struct qv_oxa_sa_light_source {
    float weight;  /* share of the light in the planes, 0..1 */
    uint32_t kind; /* light-source kind code of the tuned shading table, 1 to 20 */
} qv_oxa_sa_light_source;

struct qv_oxa_sa_results {
    float* planes[4]; /* width x height gains each, row-major, in the sensor's Bayer order; 1.0 is unity */
    uint16_t width;   /* the planes' grid, cut to the sensor crop */
    uint16_t height;
    uint8_t updated;  /* 1 when this run produced new planes */
    uint8_t reserved_37[3];
    qv_oxa_sa_light_source light_sources[QV_OXA_SA_LIGHTS_MAX];
    float adaptive_error;      /* residual of the adaptive stage's best light per accepted candidate */
    uint16_t adaptive_count;   /* candidates the adaptive stage accepted, 0 when none */
    uint16_t reserved_206;
    float adaptive_confidence; /* 0 when none */
    uint8_t reserved_212[12];
};

QV_OXA_LAYOUT(sizeof(qv_oxa_sa_results) == 224 && offsetof(qv_oxa_sa_results, width) == 32 &&
                  offsetof(qv_oxa_sa_results, height) == 34 && offsetof(qv_oxa_sa_results, updated) == 36 &&
                  offsetof(qv_oxa_sa_results, light_sources) == 40 &&
                  offsetof(qv_oxa_sa_results, adaptive_error) == 200 &&
                  offsetof(qv_oxa_sa_results, adaptive_count) == 204 &&
                  offsetof(qv_oxa_sa_results, adaptive_confidence) == 208,
              "qv_oxa_sa_results layout");

QV_EXTERN_C_END

#endif
