#ifndef QV_OXA_AF_H
#define QV_OXA_AF_H

/* The focus module's result records, handed out by qv_oxa_af_run and qv_oxa_af_bracket; they
 * live inside the module's state and stay valid until its next run or qv_oxa_deinit. The engine
 * copies the first 16 bytes and the four bytes from assist_light, so the layout is fixed. */

#include <stddef.h>
#include <stdint.h>

#include "qv_oxa.h"

QV_EXTERN_C_BEGIN

enum {
    QV_OXA_AF_STATUS_IDLE = 0,      /* no search running */
    QV_OXA_AF_STATUS_SWEEP = 1,     /* first sweep running */
    QV_OXA_AF_STATUS_VERIFY = 2,    /* verification sweep running */
    QV_OXA_AF_STATUS_FOCUSED = 3,   /* a result is ready */
    QV_OXA_AF_STATUS_FAILED = 4     /* the search was given up */
};

#define QV_OXA_AF_BRACKET_MAX 12u

struct qv_oxa_af_results {
    uint32_t status;
    uint16_t object_distance; /* mm, at most 10000 */
    uint16_t reserved_6;
    int32_t lens_position;    /* where the lens should go, in the lens driver's scale, never negative */
    uint32_t lens_move;       /* 1: move the lens to lens_position */
    uint8_t assist_light;     /* 1: the assist light is requested */
    uint8_t converged;
    uint8_t reserved_18[2];
};

struct qv_oxa_af_bracket_results {
    const uint16_t* object_distances; /* one per position */
    const int32_t* lens_positions;
};

QV_OXA_LAYOUT(sizeof(qv_oxa_af_results) == 20 && offsetof(qv_oxa_af_results, object_distance) == 4 &&
                  offsetof(qv_oxa_af_results, lens_position) == 8 && offsetof(qv_oxa_af_results, lens_move) == 12 &&
                  offsetof(qv_oxa_af_results, assist_light) == 16 && offsetof(qv_oxa_af_results, converged) == 17,
              "qv_oxa_af_results layout");

QV_EXTERN_C_END

#endif
