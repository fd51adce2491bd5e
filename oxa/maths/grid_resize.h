#ifndef QV_OXA_MATHS_GRID_RESIZE_H
#define QV_OXA_MATHS_GRID_RESIZE_H

/* Resize routines for the 3A library's small grids. Grids are row-major, width = row
 * length. Every routine writes a complete destination grid of the asked size and returns
 * 0, or 32 when an argument check fails (4 only for the bicubic export's work plane).
 * Source and destination must not overlap. The three exported members are declared in
 * qv/qv_resize.h. */

#include <stdint.h>

#include "qv/qv_resize.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Nearest neighbour with 16.16 steps. 32 when a side is below 1 or above 32767, or a
 * grid pointer is null. */
qv_err resize_2d_array_uint32_nearest(const uint32_t* src, int32_t src_width, int32_t src_height,
                                      uint32_t* dst, int32_t dst_width, int32_t dst_height);

/* Block reduction: mode 1 takes each block's maximum (signed compare, from 0), any other
 * mode the block's last cell. 32 when a side is below 2. */
qv_err downsample_2d_array_uint32(const uint32_t* src, uint32_t* dst, uint16_t src_width,
                                  uint16_t src_height, uint16_t dst_width, uint16_t dst_height,
                                  uint8_t mode);

/* Linear resize of a u16 curve of n points to m floats (value / 256), with an optional
 * blend toward curve b by weight w / 1024 and gain g / 1024 (g = 0: no gain). 32 when n or
 * m is below 2, n is too large for the fixed-point position, or a / out is null. */
qv_err resize_1d_array_uint16_to_float(const uint16_t* a, int32_t n, const uint16_t* b,
                                       int32_t w, uint32_t g, float* out, int32_t m);

/* Bilinear resize with 8 fractional bits of position, rounding half up. 32 when a side is
 * below 2 or too large for the fixed-point position. */
qv_err resize_2d_array_uint16(const uint16_t* src, int32_t src_width, int32_t src_height,
                              uint16_t* dst, int32_t dst_width, int32_t dst_height);
qv_err resize_2d_array_uint8(const uint8_t* src, int32_t src_width, int32_t src_height,
                             uint8_t* dst, int32_t dst_width, int32_t dst_height);

/* Bilinear resize in single precision. 32 when a side is below 2. */
qv_err resize_2d_array_float(const float* src, uint16_t src_width, int32_t src_height, float* dst,
                             uint16_t dst_width, int32_t dst_height);

#ifdef __cplusplus
}
#endif

#endif
