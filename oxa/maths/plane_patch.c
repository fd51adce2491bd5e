/*
 * Tests the cells of an 8-bit plane that a square byte mask selects, in two ways that share the
 * centring but differ at the rectangle's edge. The range test drops cells outside the rectangle
 * and stops at the first selected cell out of range. The check refuses a patch that sticks out
 * before it reads a cell. Neither writes to its inputs nor keeps state between calls.
 */
#include "oxa/maths/plane_patch.h"

#include <stddef.h>

bool plane_patch_in_range(const uint8_t* cells, uint16_t width, const plane_rect* rect,
                          const uint8_t* patch, uint16_t n, uint16_t x, uint16_t y, uint8_t low,
                          uint8_t high)
{
    if (cells == NULL || rect == NULL || patch == NULL)
        return false;
    const int32_t h = n >> 1;
    /* Signed, since a centre near the edge puts the corner below 0. With left 0, right 100, x = 1
       and n = 5, x0 is -1 and i runs from 1 to 4, reading plane columns 0 to 3. */
    const int32_t x0 = (int32_t)x - h, y0 = (int32_t)y - h;
    /* Clip each side on its own: a patch wider than the rectangle must not read past it. */
    int32_t i0 = rect->left > x0 ? rect->left - x0 : 0;
    int32_t i1 = rect->right - x0 < (int32_t)n ? rect->right - x0 : (int32_t)n;
    int32_t j0 = rect->top > y0 ? rect->top - y0 : 0;
    int32_t j1 = rect->bottom - y0 < (int32_t)n ? rect->bottom - y0 : (int32_t)n;
    for (int32_t j = j0; j < j1; ++j) {
        const uint8_t* row = cells + (size_t)(y0 + j) * width;
        const uint8_t* mask = patch + (size_t)j * n;
        for (int32_t i = i0; i < i1; ++i) {
            uint8_t v = row[x0 + i];
            if (mask[i] && (v < low || v > high))
                return false;
        }
    }
    return true;
}

uint8_t plane_patch_check(const uint8_t* cells, uint16_t width, const plane_rect* rect,
                          const uint8_t* patch, uint16_t n, uint16_t x, uint16_t y, uint8_t low,
                          uint8_t high)
{
    if (cells == NULL || rect == NULL || patch == NULL)
        return 0;
    const int32_t h = n >> 1;
    if ((int32_t)x < rect->left + h || (int32_t)x + h >= rect->right ||
        (int32_t)y < rect->top + h || (int32_t)y + h >= rect->bottom)
        return 0;
    uint8_t dark = 0;
    for (int32_t j = 0; j < (int32_t)n; ++j) {
        const uint8_t* row = cells + (size_t)((int32_t)y - h + j) * width;
        const uint8_t* mask = patch + (size_t)j * n;
        for (int32_t i = 0; i < (int32_t)n; ++i) {
            if (!mask[i])
                continue;
            uint8_t v = row[(int32_t)x - h + i];
            if (v > high)
                return 0;
            /* No early return here: a later selected cell above high must still turn the answer to
               0. */
            if (v <= low)
                dark = 1;
        }
    }
    return dark;
}
