#ifndef QV_OXA_MATHS_PLANE_FILL_H
#define QV_OXA_MATHS_PLANE_FILL_H

/* Rectangle fill of a mask plane and 4-connected scanline flood fills that label regions of
 * statistics grids. The fills stay inside the rectangle (clipped to the plane; null means
 * the whole plane) and do nothing for a seed outside it. Planes of one fill share width and
 * height. */

#include <stdint.h>

#include "oxa/maths/plane_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Seed-stack entries that always suffice for a fill over `cells` cells. */
#define FILL_SEED_CAPACITY(cells) (2u * (uint64_t)(cells) + 1u)

/* Sets the rectangle's cells (all cells without one) to `value`. */
void plane_mask_fill(const u8_plane* mask, const plane_rect* rect, uint8_t value);

/* Fills with `fill` the region of cells whose value lies in [low, high] on the test plane
 * (the mask itself when `test_mask` is set, else `source`) connected to the seed. With
 * `stats`, the filled cells' count and mean source value, x and y; the result is the mean
 * y (0 without stats or when nothing was filled). */
uint32_t plane_flood_fill_range(fill_seed_stack* stack, const uint8_t* source,
                                const u8_plane* mask, int32_t test_mask, uint16_t x, uint16_t y,
                                uint8_t low, uint8_t high, uint8_t fill, const plane_rect* rect,
                                fill_stats* stats);

/* The same over float triples (3 per cell): a cell qualifies when each of its values lies in
 * the matching closed range. */
void plane_flood_fill_rgb(fill_seed_stack* stack, const float* colours, const u8_plane* mask,
                          uint16_t x, uint16_t y, const float* low, const float* high,
                          uint8_t fill, const plane_rect* rect);

/* A fill of patch centres: a position qualifies when plane_patch_in_range holds for the
 * patch centred on it. Accepted centres are marked 1 in `visited`; the output cells under
 * each accepted patch's selected cells that are still 0 take `fill` and, with `stats`, are
 * counted with their source values. */
void plane_flood_fill_patch(fill_seed_stack* stack, uint8_t* visited, const uint8_t* source,
                            const u8_plane* output, uint16_t x, uint16_t y, uint8_t low,
                            uint8_t high, uint8_t fill, const uint8_t* patch, uint16_t n,
                            const plane_rect* rect, fill_stats* stats);

#ifdef __cplusplus
}
#endif

#endif
