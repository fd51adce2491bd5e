#ifndef QV_OXA_MATHS_PLANE_TYPES_H
#define QV_OXA_MATHS_PLANE_TYPES_H

/* 8-bit planes of statistics grids, their rectangles and the flood fills' seed stack. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Cell (x, y) at y * width + x. */
typedef struct u8_plane {
    uint8_t* cells;
    uint16_t width;
    uint16_t height;
} u8_plane;

/* Right and bottom are exclusive. */
typedef struct plane_rect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} plane_rect;

typedef struct fill_seed {
    uint16_t x;
    uint16_t y;
} fill_seed;

/* The seed stack a fill works on: `seeds` with room for `capacity` entries. A fill over a
 * rectangle of A cells needs at most 2A + 1 (fill_seed_capacity); given less, it works on a
 * stack of its own for that call. `seeds` may be null with capacity 0. */
typedef struct fill_seed_stack {
    fill_seed* seeds;
    uint32_t capacity;
} fill_seed_stack;

/* Means of the filled cells; an empty fill gives 0, 0 and the seed as mean x and y. */
typedef struct fill_stats {
    float mean_value;
    uint32_t count;
    uint16_t mean_x;
    uint16_t mean_y;
} fill_stats;

#ifdef __cplusplus
}
#endif

#endif
