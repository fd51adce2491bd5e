#ifndef QV_OXA_MATHS_PLANE_PATCH_H
#define QV_OXA_MATHS_PLANE_PATCH_H

/* Square-patch tests on an 8-bit plane: an n x n byte mask centred on (x, y) (centre offset
 * n >> 1) selects the cells tested; a non-zero mask byte selects a cell. */

#include <stdbool.h>
#include <stdint.h>

#include "oxa/maths/plane_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* True when every selected cell inside the rectangle lies in [low, high] (also when none
 * is left after clipping to the rectangle). */
bool plane_patch_in_range(const uint8_t* cells, uint16_t width, const plane_rect* rect,
                          const uint8_t* patch, uint16_t n, uint16_t x, uint16_t y, uint8_t low,
                          uint8_t high);

/* 1 when the whole patch lies inside the rectangle, no selected cell is above high and some
 * selected cell is at most low; else 0 (without reading the plane when the patch does not
 * fit). */
uint8_t plane_patch_check(const uint8_t* cells, uint16_t width, const plane_rect* rect,
                          const uint8_t* patch, uint16_t n, uint16_t x, uint16_t y, uint8_t low,
                          uint8_t high);

#ifdef __cplusplus
}
#endif

#endif
