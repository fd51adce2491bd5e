#ifndef QV_TUNING_EXC_SATURATE_H
#define QV_TUNING_EXC_SATURATE_H

/* Conversions of the exposure code that saturate. Gains, clocks and coefficients come from the
 * camera module and the sensor, so a product or quotient can leave the range of its target
 * type (or be NaN); C leaves such a conversion undefined. These truncate toward zero as a cast
 * does inside the range, give the nearest end outside it, and 0 for NaN. */

#include <stdint.h>

static inline int64_t exc_f32_to_i64(float v)
{
    if (v != v)
        return 0;
    if (v >= 9223372036854775808.0f)
        return INT64_MAX;
    if (v < -9223372036854775808.0f)
        return INT64_MIN;
    return (int64_t)v;
}

static inline uint32_t exc_f32_to_u32(float v)
{
    if (!(v > -1.0f))
        return 0;
    if (v >= 4294967296.0f)
        return UINT32_MAX;
    return (uint32_t)v;
}

static inline int32_t exc_f32_to_i32(float v)
{
    if (v != v)
        return 0;
    if (v >= 2147483648.0f)
        return INT32_MAX;
    if (v < -2147483648.0f)
        return INT32_MIN;
    return (int32_t)v;
}

static inline uint16_t exc_i64_to_u16(int64_t v)
{
    return v < 0 ? 0 : v > UINT16_MAX ? UINT16_MAX : (uint16_t)v;
}

#endif
