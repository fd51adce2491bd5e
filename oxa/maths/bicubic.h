#ifndef QV_OXA_MATHS_BICUBIC_H
#define QV_OXA_MATHS_BICUBIC_H

/* Catmull-Rom enlargement of small integer planes (NVM shading tables) into float planes.
 * Plane p of `src` (W x H cells) goes to plane p of `dst` (Wo x Ho floats). Results: 0;
 * 32 when the destination is smaller than the source in a side ("Not upscaling") or a
 * side is below 2; 4 when a work buffer cannot be allocated. */

#include <stdint.h>

#include "qv/qv_err.h"

#ifdef __cplusplus
extern "C" {
#endif

qv_err bicubic_resize_u8(const uint8_t* const* src, float* const* dst, uint16_t width,
                         uint16_t height, uint16_t dst_width, uint16_t dst_height, uint16_t count);
qv_err bicubic_resize_u16(const uint16_t* const* src, float* const* dst, uint16_t width,
                          uint16_t height, uint16_t dst_width, uint16_t dst_height,
                          uint16_t count);

#ifdef __cplusplus
}
#endif

#endif
