#ifndef QV_OXA_MATHS_AREA_DOWNSCALE_H
#define QV_OXA_MATHS_AREA_DOWNSCALE_H

/* Kernels of image_downscale_32f_to_u16p10 (declared in qv/qv_resize.h). */

#include <stdint.h>

#include "qv/qv_resize.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The plain per-cell form of the export (each destination cell walks its block); the
 * export computes the same bytes a row band at a time. Same arguments and results. */
qv_err image_downscale_32f_to_u16p10_reference(const float* const* src_planes,
                                               uint16_t* const* dst_planes, uint16_t src_width,
                                               uint16_t src_height, uint16_t dst_width,
                                               uint16_t dst_height, uint16_t count,
                                               const qv_resize_crop* crop);

#ifdef __cplusplus
}
#endif

#endif
