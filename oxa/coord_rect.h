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

/* Face records of the 3A library: 100 bytes (25 u32 words), the rectangle in words 0 to 3. */
#define COORD_RECT_ENTRY_WORDS 25

typedef struct coord_rect_list {
    int32_t count;
    uint32_t* entries; /* count records of COORD_RECT_ENTRY_WORDS words */
} coord_rect_list;

/* Maps the rectangle of every record in place, as coord_rect_convert does; a count of 0 or less
 * maps nothing. */
void coord_rect_list_convert(coord_rect_list* list, const uint32_t* source_frame, const uint32_t* target_frame);

#ifdef __cplusplus
}
#endif

#endif
