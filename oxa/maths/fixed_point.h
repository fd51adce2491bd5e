#ifndef QV_OXA_MATHS_FIXED_POINT_H
#define QV_OXA_MATHS_FIXED_POINT_H

/* Conversions shared by the resize routines. */

#include <stdint.h>

/* The low 16 bits of v truncated toward zero. Values outside the 32-bit range and NaN give
 * 0, the low bits of the x86 "integer indefinite" value, so that the result is defined and
 * the same in both builds. */
static inline uint16_t trunc_low16(float v)
{
    if (v > -2147483648.0f && v < 2147483648.0f)
        return (uint16_t)(uint32_t)(int32_t)v;
    return 0;
}

#endif
