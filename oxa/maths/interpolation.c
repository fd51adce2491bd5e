#include "oxa/maths/interpolation.h"

#include <stddef.h>

static void set_weights(table_interp_weights* w, int32_t lower, int32_t upper, float lw, float uw)
{
    if (w == NULL)
        return;
    w->lower = lower;
    w->upper = upper;
    w->lower_weight = lw;
    w->upper_weight = uw;
}

int64_t table_interpolate(const int32_t* xs, const int32_t* ys, int32_t n, int32_t x,
                          table_interp_weights* weights)
{
    if (n <= 0 || xs == NULL || ys == NULL)
        return 0;
    if (x <= xs[0] || n == 1) {
        set_weights(weights, 0, 0, 1.0f, 0.0f);
        return ys[0];
    }
    if (x < xs[n - 1]) {
        for (int32_t i = 1; i < n; ++i) {
            if (xs[i] >= x && xs[i] > xs[i - 1]) {
                /* Differences in 64 bits: the table may span more than half the i32 range. */
                int64_t span = (int64_t)xs[i] - xs[i - 1];
                int64_t above = (int64_t)xs[i] - x;
                int64_t below = (int64_t)x - xs[i - 1];
                set_weights(weights, i - 1, i, (float)above / (float)span,
                            (float)below / (float)span);
                return ((int64_t)ys[i] * below + (int64_t)ys[i - 1] * above) / span;
            }
        }
    }
    set_weights(weights, n - 1, n - 1, 0.0f, 1.0f);
    return ys[n - 1];
}

float ramp_up(float x, float a, float b)
{
    if (x <= a)
        return 0.0f;
    if (x >= b)
        return 1.0f;
    return (x - a) / (b - a);
}

float ramp_down(float x, float a, float b)
{
    if (x <= a)
        return 1.0f;
    if (x >= b)
        return 0.0f;
    return 1.0f - (x - a) / (b - a);
}

float trapezoid(float x, float a, float b, float c, float d)
{
    if (x <= a)
        return 0.0f;
    if (x < b)
        return (x - a) / (b - a);
    if (x <= c)
        return 1.0f;
    if (x >= d)
        return 0.0f;
    return 1.0f - (x - c) / (d - c);
}
