/* Linear resampling of a u16 curve (the tone curve) into floats scaled by 1/256.
 *
 * Positions step in 10-bit fixed point, and the last output is the last point itself, so
 * the curve's end survives any rounding of the step. An optional second curve is blended
 * in by w / 1024 and an optional gain g / 1024 applied. Products with the gain are formed
 * in 64 bits: in 32 bits a blended value (up to 2^26) times any g above 64 would wrap. */

#include "oxa/maths/grid_resize.h"

#include <stddef.h>

enum { CURVE_SHIFT = 10, CURVE_ONE = 1 << CURVE_SHIFT, CURVE_HALF = CURVE_ONE / 2 };

/* Nearest single-precision value to 3.81469e-6, just under 2^-18. */
static const float k_blend_scale = 3.81469e-6f;
static const float k_unit_scale = 0.00390625f; /* 2^-8 */

/* n * 1024 must stay a signed 32-bit value. */
static const int32_t k_max_points = INT32_MAX / CURVE_ONE;

static uint32_t lerp(const uint16_t* c, uint32_t x0, uint32_t f)
{
    return ((uint32_t)c[x0] * (CURVE_ONE - f) + (uint32_t)c[x0 + 1] * f + CURVE_HALF) >>
           CURVE_SHIFT;
}

qv_err resize_1d_array_uint16_to_float(const uint16_t* a, int32_t n, const uint16_t* b,
                                       int32_t w, uint32_t g, float* out, int32_t m)
{
    if (a == NULL || out == NULL || n < 2 || m < 2 || n > k_max_points)
        return QV_ERR_ARGUMENT;
    const int blend = b != NULL && w >= 1;
    const uint32_t wb = w > CURVE_ONE ? CURVE_ONE : (uint32_t)w;
    const int32_t step = (n * CURVE_ONE - CURVE_ONE) / (m - 1);
    int32_t p = 0;
    for (int32_t k = 0; k < m; ++k, p += step) {
        uint32_t va;
        uint32_t vb = 0;
        if (k == m - 1) {
            va = a[n - 1];
            if (blend)
                vb = b[n - 1];
        } else {
            const uint32_t x0 = p > 0 ? (uint32_t)(p - 1) >> CURVE_SHIFT : 0;
            const uint32_t f = (uint32_t)p - x0 * CURVE_ONE;
            va = lerp(a, x0, f);
            if (blend)
                vb = lerp(b, x0, f);
        }
        float v;
        if (!blend) {
            if (g == 0)
                v = (float)va * k_unit_scale;
            else
                v = (float)((uint64_t)va * g) * k_blend_scale;
        } else {
            /* The last output is the blend of the last points, unrounded like the others. */
            const uint32_t mix = va * (CURVE_ONE - wb) + vb * wb;
            if (g == 0 || g == CURVE_ONE)
                v = (float)mix * k_blend_scale;
            else
                v = (float)((uint64_t)mix * g) * k_blend_scale / 1024.0f;
        }
        out[k] = v;
    }
    return QV_ERR_NONE;
}
