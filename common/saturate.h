#ifndef QV_COMMON_SATURATE_H
#define QV_COMMON_SATURATE_H

/* Conversions and size arithmetic that saturate instead of wrapping or being undefined.
 *
 * Gains, clocks, coefficients, counts and sizes come from the camera module, the sensor or files,
 * so a product or quotient can leave the range of its target type (or be NaN); C leaves such a
 * conversion undefined. Float conversions truncate toward zero as a cast does inside the range,
 * give the nearest end outside it (infinities included), and 0 for NaN. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

static inline int64_t qv_sat_f32_to_i64(float v)
{
    if (v != v)
        return 0;
    if (v >= 9223372036854775808.0f)
        return INT64_MAX;
    if (v < -9223372036854775808.0f)
        return INT64_MIN;
    return (int64_t)v;
}

static inline int32_t qv_sat_f32_to_i32(float v)
{
    if (v != v)
        return 0;
    if (v >= 2147483648.0f)
        return INT32_MAX;
    if (v < -2147483648.0f)
        return INT32_MIN;
    return (int32_t)v;
}

static inline uint32_t qv_sat_f32_to_u32(float v)
{
    if (!(v > -1.0f))
        return 0;
    if (v >= 4294967296.0f)
        return UINT32_MAX;
    return (uint32_t)v;
}

static inline uint16_t qv_sat_f32_to_u16(float v)
{
    if (!(v > -1.0f))
        return 0;
    if (v >= 65535.0f)
        return UINT16_MAX;
    return (uint16_t)v;
}

static inline int32_t qv_sat_f64_to_i32(double v)
{
    if (v != v)
        return 0;
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return (int32_t)v;
}

static inline uint32_t qv_sat_f64_to_u32(double v)
{
    if (!(v > -1.0))
        return 0;
    if (v >= 4294967295.0)
        return UINT32_MAX;
    return (uint32_t)v;
}

static inline int32_t qv_sat_i64_to_i32(int64_t v)
{
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int32_t)v;
}

static inline uint32_t qv_sat_i64_to_u32(int64_t v)
{
    return v < 0 ? 0 : v > (int64_t)UINT32_MAX ? UINT32_MAX : (uint32_t)v;
}

static inline uint16_t qv_sat_i64_to_u16(int64_t v)
{
    return v < 0 ? 0 : v > UINT16_MAX ? UINT16_MAX : (uint16_t)v;
}

static inline uint64_t qv_sat_add_u64(uint64_t a, uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

static inline uint64_t qv_sat_mul_u64(uint64_t a, uint64_t b)
{
    return (a != 0 && b > UINT64_MAX / a) ? UINT64_MAX : a * b;
}

#ifdef __cplusplus
}
#endif

#endif
