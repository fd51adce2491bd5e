#ifndef QV_OXA_MATHS_BORDER_EXTEND_H
#define QV_OXA_MATHS_BORDER_EXTEND_H

/* Padding of a W x H plane into a float work plane of (W + 3) x (H + 3) cells for the
 * 4 x 4 bicubic kernels: the source sits at offset (1, 1), with one extrapolated row and
 * column before it and two after it. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Border a cell lies on, which fixes the two inward neighbours it is extrapolated from. */
enum {
    BORDER_TOP = 0,
    BORDER_BOTTOM = 1,
    BORDER_LEFT = 2,
    BORDER_RIGHT = 3,
    BORDER_TOP_LEFT = 4,
    BORDER_TOP_RIGHT = 5,
    BORDER_BOTTOM_LEFT = 6,
    BORDER_BOTTOM_RIGHT = 7
};

/* Writes into *cell the linear extrapolation 2 * near - far from its inward neighbours
 * (row length `stride` cells); corners take the mean of both directions, an unknown mode
 * writes 0. The stride is 32-bit: W + 3 does not fit 16 bits for the widest planes. */
void border_extend(float* cell, uint32_t stride, uint8_t mode);

/* work must hold (W + 3) * (H + 3) floats; W and H at least 2. */
void pad_plane_u8(const uint8_t* src, float* work, uint16_t width, uint16_t height);
void pad_plane_u16(const uint16_t* src, float* work, uint16_t width, uint16_t height);
void pad_plane_float(const float* src, float* work, uint16_t width, uint16_t height);

#ifdef __cplusplus
}
#endif

#endif
