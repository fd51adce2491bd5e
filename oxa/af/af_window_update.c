/* The sweep statistics of the windows and the scene kind.
 *
 * The scene kind sums up the window classes of the frame: 0 when all windows are of the
 * lowest classes, rising to 5 when the top classes dominate. */

#include "oxa/af/af_internal.h"

int32_t af_classify_scene(oxa_af_state* s, uint32_t n)
{
    const uint32_t* c = s->eval.class_count;
    uint64_t total = 0;
    for (int i = 0; i < AF_CLASSES; ++i)
        total += c[i];
    if (total != n)
        return QV_ERR_ARGUMENT;
    const uint64_t four_fifths = (4ull * n) / 5u, third = n / 3u, quarter = n >> 2;
    const uint64_t low = (uint64_t)c[0] + c[1], high = (uint64_t)c[4] + c[5];
    uint8_t kind;
    if (c[0] == n)
        kind = 0;
    else if (low == n)
        kind = c[0] > four_fifths ? 0 : 1;
    else if (low > four_fifths)
        kind = 1;
    else if (low + c[2] > four_fifths && c[4] == 0 && c[5] == 0)
        kind = 2;
    else if (high > quarter && c[0] == 0 && c[1] == 0)
        kind = 5;
    else if (low < third && high != 0)
        kind = 4;
    else
        kind = 3;
    s->search.scene_kind = kind;
    return 0;
}
