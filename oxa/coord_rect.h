#ifndef QV_OXA_COORD_RECT_H
#define QV_OXA_COORD_RECT_H

/* Mapping of rectangles between two coordinate frames. Frames are {top, left, bottom, right},
 * rectangles {left, top, right, bottom}. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Identical frames copy the rectangle; otherwise each coordinate is mapped linearly (signed,
 * truncating division). A source frame of zero extent along an axis maps that axis onto the
 * target's origin. */
void coord_rect_convert(const uint32_t* source_frame, const uint32_t* rect, const uint32_t* target_frame,
                        uint32_t* out);

#ifdef __cplusplus
}
#endif

#endif
