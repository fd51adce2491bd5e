/* The three-point peak fit of a window's focus curve.
 *
 * Once a window's focus value falls, its peak lies near the middle one of its last three
 * samples. A parabola through the three (value, lens position) samples places the peak between
 * the lens steps; the fit is taken only when the middle sample is the highest and the three
 * positions follow the search direction strictly, so the vertex is a maximum between them. */

#include <math.h>

#include "oxa/af/af_internal.h"

/* The ring slot k frames before frame t; slot 0 while the ring does not reach back that far. */
static uint32_t ring_slot(int32_t t, int32_t k)
{
    return t >= k ? (uint32_t)((t - k) % AF_HISTORY_ROWS) : 0u;
}

int32_t af_fit_peak(const af_fit_input* in, int32_t default_position, uint32_t n, uint32_t window, af_fit_result* out)
{
    if ((in->search_flags & AF_SEARCH_FLAG_FIRST_PASS) != 0 && in->previous_direction == 0) {
        if (in->start_mask != NULL) {
            af_bit_set(in->start_mask, window);
            ++*in->start_count;
        }
        return default_position;
    }
    float y[3];
    int64_t x[3];
    for (int32_t k = 0; k < 3; ++k) {
        const uint32_t i = ring_slot(in->frame_count, k) * n + window;
        y[k] = (float)in->value_ring[i];
        x[k] = in->position_ring[i];
    }
    if (!(y[1] > y[0] && y[1] > y[2]) || in->peak_seen)
        return default_position;
    /* Points in ascending lens position. */
    int64_t X0, X1 = x[1], X2;
    float Y0, Y1 = y[1], Y2;
    if (in->direction == -1) {
        if (!(x[2] < x[1] && x[1] < x[0]))
            return default_position;
        X0 = x[2], Y0 = y[2], X2 = x[0], Y2 = y[0];
    } else {
        if (!(x[0] < x[1] && x[1] < x[2]))
            return default_position;
        X0 = x[0], Y0 = y[0], X2 = x[2], Y2 = y[2];
    }
    if (X0 == 0 || X1 == 0 || X2 == 0)
        return default_position;
    const float d0 = (float)((X0 - X1) * (X0 - X2));
    const float d1 = (float)((X1 - X0) * (X1 - X2));
    const float d2 = (float)((X2 - X0) * (X2 - X1));
    const float a = Y0 / d0 + Y1 / d1 + Y2 / d2;
    const float b = -(Y0 * (float)(X1 + X2) / d0 + Y1 * (float)(X0 + X2) / d1 + Y2 * (float)(X0 + X1) / d2);
    if (Y0 == 0.0f && Y1 == 0.0f && Y2 == 0.0f)
        return (int32_t)X1;
    /* Three points on a line have no vertex. */
    const double vertex = -(double)b / (2.0 * (double)a);
    if (a == 0.0f || !isfinite(vertex))
        return default_position;
    if (out != NULL) {
        out->a = a;
        out->b = b;
        out->c = Y0 * (float)(X1 * X2) / d0 + Y1 * (float)(X0 * X2) / d1 + Y2 * (float)(X0 * X1) / d2;
        out->valid = 1;
    }
    return af_round((float)vertex);
}
