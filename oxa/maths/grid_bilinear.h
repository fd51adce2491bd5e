#ifndef QV_OXA_MATHS_GRID_BILINEAR_H
#define QV_OXA_MATHS_GRID_BILINEAR_H

/* The plain per-cell forms of the bilinear resizes of grid_resize.h: same arguments and
 * results, kept as the reference that the row-pass forms are checked against. */

#include <stdint.h>

#include "qv/qv_err.h"

#ifdef __cplusplus
extern "C" {
#endif

qv_err resize_2d_array_uint32_reference(const uint32_t* src, int32_t src_width,
                                        int32_t src_height, uint32_t* dst, int32_t dst_width,
                                        int32_t dst_height);
qv_err resize_2d_array_uint16_reference(const uint16_t* src, int32_t src_width,
                                        int32_t src_height, uint16_t* dst, int32_t dst_width,
                                        int32_t dst_height);
qv_err resize_2d_array_uint8_reference(const uint8_t* src, int32_t src_width, int32_t src_height,
                                       uint8_t* dst, int32_t dst_width, int32_t dst_height);
qv_err resize_2d_array_float_reference(const float* src, uint16_t src_width, int32_t src_height,
                                       float* dst, uint16_t dst_width, int32_t dst_height);

#ifdef __cplusplus
}
#endif

#endif
