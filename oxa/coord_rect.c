/* Rectangle mapping between coordinate frames (for instance the ROI space of 0 to 8192 and a
 * statistics grid). The products are formed in 64 bits so that large frames cannot overflow;
 * the quotient is the signed 32-bit truncating one. */

#include "oxa/coord_rect.h"

#include <string.h>

static uint32_t map(uint32_t v, uint32_t from0, uint32_t from1, uint32_t to0, uint32_t to1)
{
    const int64_t extent = (int64_t)(int32_t)from1 - (int32_t)from0;
    if (extent == 0)
        return to0;
    const int64_t scaled = ((int64_t)(int32_t)v - (int32_t)from0) * ((int64_t)(int32_t)to1 - (int32_t)to0) / extent;
    return (uint32_t)(int32_t)((int64_t)(int32_t)to0 + scaled);
}

void coord_rect_convert(const uint32_t* s, const uint32_t* r, const uint32_t* d, uint32_t* out)
{
    if (s == NULL || r == NULL || d == NULL || out == NULL)
        return;
    if (memcmp(s, d, 4 * sizeof(uint32_t)) == 0) {
        memmove(out, r, 4 * sizeof(uint32_t));
        return;
    }
    const uint32_t left = map(r[0], s[1], s[3], d[1], d[3]);
    const uint32_t top = map(r[1], s[0], s[2], d[0], d[2]);
    const uint32_t right = map(r[2], s[1], s[3], d[1], d[3]);
    const uint32_t bottom = map(r[3], s[0], s[2], d[0], d[2]);
    out[0] = left;
    out[1] = top;
    out[2] = right;
    out[3] = bottom;
}

void coord_rect_list_convert(coord_rect_list* list, const uint32_t* s, const uint32_t* d)
{
    if (list == NULL || list->entries == NULL || s == NULL || d == NULL)
        return;
    for (int32_t i = 0; i < list->count; ++i) {
        uint32_t* rect = list->entries + (size_t)i * COORD_RECT_ENTRY_WORDS;
        coord_rect_convert(s, rect, d, rect);
    }
}
