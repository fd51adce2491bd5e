/* Pieces of the sweep's peak estimate: the ratio test of its curve checks and the walk that
 * moves the chosen window to a neighbour whose peak agrees. */

#include "oxa/af/af_internal.h"

int af_ratio_exceeds(const int32_t* a, const int32_t* b, uint32_t i, int32_t base, int32_t limit)
{
    if (a == NULL || b == NULL || b[i] == 0)
        return 1;
    /* INT32_MIN / -1 is the one quotient that does not fit. */
    const int64_t q = b[i] == -1 ? -(int64_t)a[i] : (int64_t)(a[i] / b[i]);
    return q - base > limit;
}

int32_t af_follow_peak_neighbour(oxa_af_state* s, int32_t window, uint32_t n, int32_t limit)
{
    const af_peak_track* tr = &s->track;
    const uint32_t* candidates = s->windows.masks[AF_MASK_CANDIDATE];
    const uint32_t* peaks = tr->masks[AF_TRACK_PEAK];
    if (n > s->grid.window_count)
        n = s->grid.window_count;
    int32_t current = window;
    /* Every move drops a window, so the walk ends within n moves. */
    while (current >= 0 && (uint32_t)current < n) {
        int32_t best = -1;
        int64_t best_diff = 255;
        for (uint32_t i = 0; i < n; ++i) {
            if ((int32_t)i == current || !af_bit_test(candidates, i) || !af_bit_test(peaks, i))
                continue;
            const int64_t diff = (int64_t)tr->peak_position[current] - tr->peak_position[i];
            if (diff >= 0 && diff < best_diff) {
                best_diff = diff;
                best = (int32_t)i;
            }
        }
        if (best < 0 || best_diff <= limit)
            break;
        if (af_bit_test(candidates, (uint32_t)current))
            af_window_drop(s, (uint8_t)(current / 32), (uint8_t)(current % 32));
        else
            break; /* a window outside the candidates cannot pay for a move */
        current = best;
    }
    return current;
}
