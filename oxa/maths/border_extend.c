/* Linear border extension of a plane into a bicubic work plane.
 *
 * The 4 x 4 Catmull-Rom kernel reads one cell before and two after the cell it
 * interpolates, so the plane is padded by extrapolating through the two nearest cells
 * inward (2 * near - far). A linear ramp therefore continues exactly across the border,
 * which keeps shading tables from drooping at the image edges. The order of the fill
 * matters: corners are extrapolated from border cells written before them. */

#include "oxa/maths/border_extend.h"

#include <stddef.h>

void border_extend(float* cell, uint32_t stride, uint8_t mode)
{
    const ptrdiff_t s = (ptrdiff_t)stride;
    const float* p = cell;
    switch (mode) {
    case BORDER_TOP:
        *cell = 2.0f * p[s] - p[2 * s];
        break;
    case BORDER_BOTTOM:
        *cell = 2.0f * p[-s] - p[-2 * s];
        break;
    case BORDER_LEFT:
        *cell = 2.0f * p[1] - p[2];
        break;
    case BORDER_RIGHT:
        *cell = 2.0f * p[-1] - p[-2];
        break;
    case BORDER_TOP_LEFT:
        *cell = ((2.0f * p[s] - p[2 * s]) + 2.0f * p[1] - p[2]) * 0.5f;
        break;
    case BORDER_TOP_RIGHT:
        *cell = ((2.0f * p[s] - p[2 * s]) + 2.0f * p[-1] - p[-2]) * 0.5f;
        break;
    case BORDER_BOTTOM_LEFT:
        *cell = ((2.0f * p[-s] - p[-2 * s]) + 2.0f * p[1] - p[2]) * 0.5f;
        break;
    case BORDER_BOTTOM_RIGHT:
        *cell = ((2.0f * p[-s] - p[-2 * s]) + 2.0f * p[-1] - p[-2]) * 0.5f;
        break;
    default:
        *cell = 0.0f;
        break;
    }
}

static void extend_row(float* row, size_t w, size_t s)
{
    border_extend(row, (uint32_t)s, BORDER_LEFT);
    border_extend(row + w + 1, (uint32_t)s, BORDER_RIGHT);
    border_extend(row + w + 2, (uint32_t)s, BORDER_RIGHT);
}

/* Top and bottom rows and the corners, once every source row is in place. */
static void extend_top_bottom(float* work, size_t w, size_t h)
{
    const size_t s = w + 3;
    for (size_t c = 1; c <= w; ++c)
        border_extend(work + c, (uint32_t)s, BORDER_TOP);
    border_extend(work, (uint32_t)s, BORDER_TOP_LEFT);
    border_extend(work + w + 1, (uint32_t)s, BORDER_TOP_RIGHT);
    border_extend(work + w + 2, (uint32_t)s, BORDER_TOP_RIGHT);
    for (size_t c = 1; c <= w; ++c) {
        border_extend(work + (h + 1) * s + c, (uint32_t)s, BORDER_BOTTOM);
        border_extend(work + (h + 2) * s + c, (uint32_t)s, BORDER_BOTTOM);
    }
    border_extend(work + (h + 1) * s, (uint32_t)s, BORDER_BOTTOM_LEFT);
    border_extend(work + (h + 2) * s, (uint32_t)s, BORDER_BOTTOM_LEFT);
    border_extend(work + (h + 1) * s + w + 1, (uint32_t)s, BORDER_BOTTOM_RIGHT);
    border_extend(work + (h + 1) * s + w + 2, (uint32_t)s, BORDER_BOTTOM_RIGHT);
    border_extend(work + (h + 2) * s + w + 1, (uint32_t)s, BORDER_BOTTOM_RIGHT);
    border_extend(work + (h + 2) * s + w + 2, (uint32_t)s, BORDER_BOTTOM_RIGHT);
}

/* The three members differ only in the source cell type. */
#define PAD_PLANE_BODY(src, work, width, height)                                    \
    do {                                                                            \
        const size_t w_ = (width), h_ = (height), s_ = w_ + 3;                      \
        for (size_t y_ = 0; y_ < h_; ++y_) {                                        \
            float* row_ = (work) + (y_ + 1) * s_;                                   \
            for (size_t x_ = 0; x_ < w_; ++x_)                                      \
                row_[x_ + 1] = (float)(src)[y_ * w_ + x_];                          \
            extend_row(row_, w_, s_);                                               \
        }                                                                           \
        extend_top_bottom((work), w_, h_);                                          \
    } while (0)

void pad_plane_u8(const uint8_t* src, float* work, uint16_t width, uint16_t height)
{
    PAD_PLANE_BODY(src, work, width, height);
}

void pad_plane_u16(const uint16_t* src, float* work, uint16_t width, uint16_t height)
{
    PAD_PLANE_BODY(src, work, width, height);
}

void pad_plane_float(const float* src, float* work, uint16_t width, uint16_t height)
{
    PAD_PLANE_BODY(src, work, width, height);
}
