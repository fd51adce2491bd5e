/* Routines the focus stages share: a null guard, the lens-position weight that trusts far
 * positions less, the centre-cross and corner tests of the window grid, the removal of a window
 * from the search, and the rounding and arctangent fall-off every step count goes through. */

#include <math.h>

#include "oxa/af/af_internal.h"

uint8_t af_is_null(const void* p) { return p == NULL ? 1u : 0u; }

float af_lens_position_weight(oxa_lens_table table, int32_t position, float w)
{
    int64_t d = (int64_t)position - table.position[1];
    if (d < 0)
        d = 0;
    const int64_t span = (int64_t)table.position[9] - table.position[1];
    /* A table without a span weighs every position fully. */
    if (span == 0)
        return 1.0f;
    float t = (float)d / (float)span;
    if (t > 1.0f)
        t = 1.0f;
    return 1.0f - w * t;
}

int af_window_is_centre_cross(uint32_t window, const oxa_af_state* s)
{
    return window == (uint32_t)(int32_t)s->centre_window || window == s->centre_windows[1] ||
           window == s->centre_windows[2] || window == s->centre_windows[0] || window == s->centre_windows[3];
}

int af_window_is_corner(uint32_t window, const oxa_af_state* s)
{
    for (int i = 0; i < 4; ++i)
        if (s->corner_windows[i] >= 0 && window == (uint32_t)s->corner_windows[i])
            return 1;
    return 0;
}

void af_window_drop(oxa_af_state* s, uint8_t word, uint8_t bit)
{
    s->windows.masks[AF_MASK_CANDIDATE][word] &= ~(1u << bit);
    --s->windows.candidate_count;
    if (((s->windows.masks[AF_MASK_MARKED][word] >> bit) & 1u) == 0)
        --s->windows.unmarked_candidate_count;
}

int32_t af_round(float x)
{
    const double d = (double)x;
    const double r = d >= 0.0 ? d + 0.5 : d - 0.5;
    if (!(r > -2147483649.0))
        return r != r ? 0 : INT32_MIN;
    if (r >= 2147483648.0)
        return INT32_MAX;
    return (int32_t)r;
}

float af_atan_falloff(int32_t i, float a, float b)
{
    const float t = atanf((float)i * b);
    return (float)((double)a * (1.57079 - (double)t) + 1.0);
}
