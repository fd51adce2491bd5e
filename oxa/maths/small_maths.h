#ifndef QV_OXA_MATHS_SMALL_MATHS_H
#define QV_OXA_MATHS_SMALL_MATHS_H

/* A guarded 3 x 3 inverse and an order-statistic selection. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Row-major inverse; a determinant of magnitude below 1e-6 is taken as +-1e-6, so a singular
 * matrix gives a large but finite result. `out` may be `m`. */
void mat3_inverse(const float* m, float* out);

/* The value of rank k (0-based, ascending, compared as signed 32-bit) of the n values from
 * src[first]; they are copied into work[first .. first + n) and partly ordered there. The
 * median is rank n / 2. k >= n (or n = 0) gives 0 and leaves work alone. */
uint32_t median_select(const uint32_t* src, uint32_t* work, uint32_t first, uint32_t n,
                       uint32_t k);

#ifdef __cplusplus
}
#endif

#endif
