#ifndef QV_RESIZE_H
#define QV_RESIZE_H

/* Resize functions of the 3A library's plain C interface. Results are the libraries'
 * codes: 0 success, 4 out of memory, 32 invalid argument (nothing is written then).
 * Source and destination must not overlap. */

#include <stdint.h>

#include "qv_api.h"
#include "qv_err.h"

QV_EXTERN_C_BEGIN

/* Crop rectangle of image_downscale_32f_to_u16p10, in source cells; laid out as four
 * u16 values x, y, width, height. */
typedef struct qv_resize_crop {
    uint16_t x;
    uint16_t y;
    uint16_t width;
    uint16_t height;
} qv_resize_crop;

/* Bilinear resize of a u32 grid, positions with 12 fractional bits, rounding half up; the
 * weighted sum is formed in 64 bits, so it is exact for any cell value. 32 when a side is
 * below 2 or too large for the fixed-point position, or a grid pointer is null. */
QV_API qv_err resize_2d_array_uint32(const uint32_t* src, int32_t src_width, int32_t src_height,
                                     uint32_t* dst, int32_t dst_width, int32_t dst_height);

/* Catmull-Rom bicubic resize of a float plane into u16 cells with 10 fractional bits
 * (1024 = 1.0), borders extended linearly. Heights come before widths. 32 when a side is
 * below 2 or a pointer is null, 4 when the work plane cannot be allocated. */
QV_API qv_err bicubic_resize_32f_to_u16p10(const float* src, uint16_t src_height,
                                           uint16_t src_width, uint16_t* dst,
                                           uint16_t dst_height, uint16_t dst_width);

/* Area-average reduction of `count` float planes into u16p10 planes, from the whole plane
 * or from a crop rectangle of it (crop may be null). 32 when a destination side is not
 * below the source side or is below 3, when the crop is empty or does not lie inside the
 * source, or when a pointer is null. */
QV_API qv_err image_downscale_32f_to_u16p10(const float* const* src_planes,
                                            uint16_t* const* dst_planes, uint16_t src_width,
                                            uint16_t src_height, uint16_t dst_width,
                                            uint16_t dst_height, uint16_t count,
                                            const qv_resize_crop* crop);

QV_EXTERN_C_END

#endif
