#ifndef QV_OXA_MATHS_BICUBIC_U16P10_H
#define QV_OXA_MATHS_BICUBIC_U16P10_H

/* Kernels of bicubic_resize_32f_to_u16p10 (declared in qv/qv_resize.h). */

#include <stdint.h>

#include "qv/qv_err.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Catmull-Rom cubic through p0 .. p3 at fraction t of the way from p1 to p2, evaluated in
 * double precision and rounded to single. */
float catmull_rom_cubic(float p0, float p1, float p2, float p3, float t);

/* A 4 x 4 row-major patch interpolated along its rows at fx, then down the four results
 * at fy; the value times 1024, truncated, in u16p10. */
uint16_t bicubic_patch_u16p10(const float* patch, float fx, float fy);

/* The plain per-cell form of the export (one patch copy and five cubics per destination
 * cell); the export computes the same bytes separably. Same arguments and results. */
qv_err bicubic_resize_32f_to_u16p10_reference(const float* src, uint16_t src_height,
                                              uint16_t src_width, uint16_t* dst,
                                              uint16_t dst_height, uint16_t dst_width);

#ifdef __cplusplus
}
#endif

#endif
