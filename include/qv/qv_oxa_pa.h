#ifndef QV_OXA_PA_H
#define QV_OXA_PA_H

/* The parameter adaptor's result record, handed out by qv_oxa_pa_run: the colour parameters of
 * the ISP for one frame. The engine copies all 136 bytes; the two pointers lead into module
 * memory that stays valid until the next run or qv_oxa_deinit. */

#include <stddef.h>
#include <stdint.h>

#include "qv_api.h"
#include "qv_oxa.h"
#include "qv_oxa_statistics.h"

QV_EXTERN_C_BEGIN

/* The tuned set of colour matrices, one per key. */
typedef struct qv_oxa_pa_matrix_set {
    uint32_t count;
    uint32_t reserved_4;
    const uint32_t* keys; /* count values */
    float* matrices;      /* count row-major 3x3 matrices */
} qv_oxa_pa_matrix_set;

struct qv_oxa_pa_results {
    float color_matrix[9]; /* row-major, applied to (R, G, B) */
    float black_level[4];  /* Gr, R, B, Gb, in the black-level table's units / 256 */
    float wb_gains[4];     /* Gr, R, B, Gb */
    uint8_t reserved_68[44];
    float saturation_factor;
    float mean_level;      /* 0..1 */
    qv_oxa_pa_matrix_set* matrix_set;
    qv_oxa_lut_planes* lut; /* null without a tuned colour lookup */
};

#if defined(__cplusplus)
#define QV_OXA_PA_LAYOUT(cond, what) static_assert(cond, what)
#else
#define QV_OXA_PA_LAYOUT(cond, what) _Static_assert(cond, what)
#endif
QV_OXA_PA_LAYOUT(sizeof(qv_oxa_pa_results) == 136 && offsetof(qv_oxa_pa_results, black_level) == 36 &&
                     offsetof(qv_oxa_pa_results, wb_gains) == 52 &&
                     offsetof(qv_oxa_pa_results, saturation_factor) == 112 &&
                     offsetof(qv_oxa_pa_results, mean_level) == 116 &&
                     offsetof(qv_oxa_pa_results, matrix_set) == 120 && offsetof(qv_oxa_pa_results, lut) == 128,
                 "qv_oxa_pa_results layout");
QV_OXA_PA_LAYOUT(sizeof(qv_oxa_pa_results) == sizeof(qv_oxa_isp_parameters), "the ISP parameters' layout");
QV_OXA_PA_LAYOUT(sizeof(qv_oxa_pa_matrix_set) == 24, "qv_oxa_pa_matrix_set layout");
#undef QV_OXA_PA_LAYOUT

QV_EXTERN_C_END

#endif
